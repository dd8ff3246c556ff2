#pragma once

#include <QStringList>
#include <QWidget>
#include <string>

class QPlainTextEdit;

// The output box: a small tool window, white on black, into which every
// operation writes its lines. Its close button only hides it.
class OutputBox : public QWidget {
public:
    explicit OutputBox(QWidget* owner);

    // line is Windows-1252.
    void AddLine(const std::string& line);
    void Clear();
    // Paints the lines now, while a long operation holds the event loop.
    void RepaintNow();
    QStringList Lines() const;

    QPlainTextEdit* text;

    static constexpr int kClientWidth = 142;
    static constexpr int kClientHeight = 211;
};
