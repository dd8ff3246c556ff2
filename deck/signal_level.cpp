// SPDX-License-Identifier: GPL-2.0-or-later
#include "signal_level.h"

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
