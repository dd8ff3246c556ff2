// SPDX-License-Identifier: GPL-2.0-or-later
#include "level_meter.h"

#include <QPainter>
#include <algorithm>

LevelMeter::LevelMeter(QWidget* owner) : QWidget(owner) {
    setFixedSize(40, 8);
    setToolTip("Input level");
}

void LevelMeter::Show(int peak, bool clipped) {
    // Clamping keeps the bar inside its frame whatever peak the caller passes.
    peak_ = std::clamp(peak, 0, 128);
    clipped_ = clipped;
    update();
}

void LevelMeter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(40, 40, 40));
    // Multiplying first keeps the integer division from losing the fraction: at width 40, peak 64
    // fills 38 * 64 / 128 = 19 pixels. Clipping outranks the quiet colour.
    const int filled = (width() - 2) * peak_ / 128;
    const QColor colour = clipped_                          ? Qt::red
                          : peak_ < SignalLevel::kQuietPeak ? QColor(128, 128, 0)
                                                            : QColor(0, 192, 0);
    painter.fillRect(1, 1, filled, height() - 2, colour);
}
