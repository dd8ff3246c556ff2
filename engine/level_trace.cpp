// SPDX-License-Identifier: GPL-2.0-or-later
#include "level_trace.h"

#include <algorithm>
#include <cmath>

// Folds the samples into windows of sums, so that peak and RMS can be told at any moment though no
// sample is kept. Push fills the last window and opens the next one. When the table is full, Halve
// pairs the windows and doubles window_samples_, the length by which the time readers reckon.
void LevelTrace::Push(std::span<const float> samples) {
    while (!samples.empty()) {
        if (windows_.empty() || windows_.back().samples == window_samples_) {
            // With 4096 full windows of 64 samples, sample 262,145 brings them to 2048 of 128.
            if (windows_.size() == kMaxWindows) Halve();
            if (windows_.empty() || windows_.back().samples == window_samples_)
                windows_.emplace_back();
        }
        Sums& window = windows_.back();
        const auto room = static_cast<size_t>(window_samples_ - window.samples);
        const size_t taken = std::min(room, samples.size());
        for (const float sample : samples.first(taken)) {
            window.peak = std::max(window.peak, std::fabs(sample));
            window.squares += static_cast<double>(sample) * sample;
        }
        window.samples += static_cast<int64_t>(taken);
        samples = samples.subspan(taken);
    }
}

void LevelTrace::Halve() {
    for (size_t i = 0; i < windows_.size(); i += 2) {
        Sums merged = windows_[i];
        if (i + 1 < windows_.size()) {
            merged.peak = std::max(merged.peak, windows_[i + 1].peak);
            merged.squares += windows_[i + 1].squares;
            merged.samples += windows_[i + 1].samples;
        }
        // i / 2 is never past i, so merging in place overwrites only windows already read.
        windows_[i / 2] = merged;
    }
    windows_.resize((windows_.size() + 1) / 2);
    window_samples_ *= 2;
}

double LevelTrace::seconds_per_window() const {
    return rate_ > 0 ? static_cast<double>(window_samples_) / rate_ : 0;
}

double LevelTrace::seconds() const {
    if (rate_ <= 0 || windows_.empty()) return 0;
    // Only the last window can be partly filled, so the others count at full length.
    const auto full = static_cast<int64_t>(windows_.size() - 1) * window_samples_;
    return static_cast<double>(full + windows_.back().samples) / rate_;
}

std::vector<LevelTrace::Window> LevelTrace::Windows() const {
    std::vector<Window> out;
    out.reserve(windows_.size());
    for (const Sums& sums : windows_) {
        const double mean = sums.samples ? sums.squares / static_cast<double>(sums.samples) : 0;
        out.push_back({sums.peak, std::sqrt(mean)});
    }
    return out;
}
