// SPDX-License-Identifier: GPL-2.0-or-later
#include "level_meter.h"

#include <QPainter>
#include <algorithm>
#include <cstdlib>

void SignalLevel::Add(std::span<const uint8_t> samples) {
    for (const uint8_t sample : samples) {
        gathering_peak_ = std::max(gathering_peak_, std::abs(sample - 128));
        gathering_clipped_ += sample == 0 || sample == 255;
        if (++counted_ < window_) continue;
        peak_ = gathering_peak_;
        clipped_ = gathering_clipped_;
        heard_ = true;
        counted_ = gathering_peak_ = 0;
        gathering_clipped_ = 0;
    }
    // Until a whole window has been heard, what there is tells.
    if (!heard_) {
        peak_ = gathering_peak_;
        clipped_ = gathering_clipped_;
    }
}

void SignalLevel::Reset() { *this = SignalLevel(static_cast<int>(window_ * 2)); }

std::string SignalLevel::Hint() const {
    // A few rail samples are a spike; one in two hundred is a clipped signal.
    if (clipped_ * 200 > std::max<int64_t>(window_, 1)) return "Signal clipped";
    if (peak_ < kQuietPeak) return "Signal too quiet";
    return {};
}

LevelMeter::LevelMeter(QWidget* owner) : QWidget(owner) {
    setFixedSize(40, 8);
    setToolTip("Input level");
}

void LevelMeter::Show(int peak, bool clipped) {
    peak_ = std::clamp(peak, 0, 128);
    clipped_ = clipped;
    update();
}

void LevelMeter::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.fillRect(rect(), QColor(40, 40, 40));
    const int filled = (width() - 2) * peak_ / 128;
    const QColor colour = clipped_                          ? Qt::red
                          : peak_ < SignalLevel::kQuietPeak ? QColor(128, 128, 0)
                                                            : QColor(0, 192, 0);
    painter.fillRect(1, 1, filled, height() - 2, colour);
}
