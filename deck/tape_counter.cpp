// SPDX-License-Identifier: GPL-2.0-or-later
#include "tape_counter.h"

#include <QImage>
#include <QPainter>

namespace {

// The built-in picture's counter: three windows of 12 x 13, 16 apart, each
// with a 5 x 7 digit 3 pixels in (resources/draw_artwork.py).
constexpr int kFirstLeft = 39;
constexpr int kTop = 64;
constexpr int kStride = 16;
constexpr int kWindowWidth = 12;
constexpr int kWindowHeight = 13;
constexpr int kInset = 3;

// 5 x 7 digits, one row a byte, the leftmost pixel in bit 4.
constexpr unsigned char kDigits[10][7] = {
    {0x0E, 0x11, 0x13, 0x15, 0x19, 0x11, 0x0E}, {0x04, 0x0C, 0x04, 0x04, 0x04, 0x04, 0x0E},
    {0x0E, 0x11, 0x01, 0x02, 0x04, 0x08, 0x1F}, {0x1F, 0x02, 0x04, 0x02, 0x01, 0x11, 0x0E},
    {0x02, 0x06, 0x0A, 0x12, 0x1F, 0x02, 0x02}, {0x1F, 0x10, 0x1E, 0x01, 0x01, 0x11, 0x0E},
    {0x06, 0x08, 0x10, 0x1E, 0x11, 0x11, 0x0E}, {0x1F, 0x01, 0x02, 0x04, 0x08, 0x08, 0x08},
    {0x0E, 0x11, 0x11, 0x0E, 0x11, 0x11, 0x0E}, {0x0E, 0x11, 0x11, 0x0F, 0x01, 0x02, 0x0C},
};

QColor PixelOr(const QImage& image, QPoint at, QColor fallback) {
    return image.valid(at) ? image.pixelColor(at) : fallback;
}

}  // namespace

TapeCounter::TapeCounter(QWidget* deck, const QPixmap& picture) : QWidget(deck) {
    const QRect all = DigitWindow(0).united(DigitWindow(2));
    setGeometry(all);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The picture's own "0" in each window gives its paper and its ink: the
    // window's corner, and the digit's top stroke.
    const QImage image = picture.toImage();
    for (int digit = 0; digit < 3; ++digit) {
        const QRect window = DigitWindow(digit);
        paper_[digit] = PixelOr(image, window.topLeft(), Qt::darkBlue);
        ink_[digit] = PixelOr(image, window.topLeft() + QPoint(kInset + 1, kInset), Qt::white);
        if (ink_[digit] == paper_[digit]) ink_[digit] = Qt::white;
    }
}

QRect TapeCounter::DigitWindow(int digit) {
    return QRect(kFirstLeft + digit * kStride, kTop, kWindowWidth, kWindowHeight);
}

void TapeCounter::SetValue(int value) {
    value = ((value % 1000) + 1000) % 1000;
    if (value == value_) return;
    value_ = value;
    update();
}

void TapeCounter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const int digits[3] = {value_ / 100, value_ / 10 % 10, value_ % 10};
    for (int digit = 0; digit < 3; ++digit) {
        const QRect window = DigitWindow(digit).translated(-pos());
        painter.fillRect(window, paper_[digit]);
        for (int row = 0; row < 7; ++row) {
            for (int column = 0; column < 5; ++column) {
                if (kDigits[digits[digit]][row] & (0x10 >> column)) {
                    painter.fillRect(window.left() + kInset + column, window.top() + kInset + row,
                                     1, 1, ink_[digit]);
                }
            }
        }
    }
}
