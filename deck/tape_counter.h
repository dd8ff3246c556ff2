// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QPixmap>
#include <QWidget>

// The counter's three digits, drawn over the deck picture where its counter
// shows them, in the colours the picture gives that place, so that a skin's
// own picture keeps its own looks.
class TapeCounter : public QWidget {
public:
    // Placed over the counter of picture, the deck's picture as shown.
    TapeCounter(QWidget* deck, const QPixmap& picture);

    // Shows value modulo 1000.
    void SetValue(int value);
    int Value() const { return value_; }

    // The digit windows within the deck picture, left to right.
    static QRect DigitWindow(int digit);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor paper_[3];
    QColor ink_[3];
    int value_ = 0;
};
