// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>
#include <QStringList>
#include <QWidget>
#include <string>

class LevelMeter;
class QLabel;
class QPlainTextEdit;

// The output box: a small tool window, white on black, into which every
// operation writes its lines, one to a row (a long one scrolls sideways), and
// a status line under them. Its close button only hides it; it can be enlarged.
class OutputBox : public QWidget {
public:
    explicit OutputBox(QWidget* owner);

    // line is Windows-1252.
    void AddLine(const std::string& line);
    void Clear();
    // Paints the lines now, while a long operation holds the event loop.
    void RepaintNow();
    QStringList Lines() const;
    // The status line under the lines: where the tape is, or how loud the
    // recording is. An empty text hides it.
    void ShowStatus(const QString& status);
    // The level meter beside it, while recording; a negative peak hides it.
    void ShowLevel(int peak, bool clipped);

    static constexpr int kClientWidth = 142;
    static constexpr int kClientHeight = 211;

private:
    // Found by their object names "text", "status" and "meter".
    QPlainTextEdit* text_;
    QLabel* status_;
    LevelMeter* meter_;
};

// Where the output box (its frame box_size) docks beside a deck standing at deck:
// flush against its right edge, tops aligned; against its left edge when the
// right side has no room on screen; moved up, or down, as far as the screen asks.
QPoint DockedPlace(const QRect& deck, const QSize& box_size, const QRect& screen);
