// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

// A recording's level over time, in windows of equal length: each window's
// peak and RMS. It is fed the samples the decoder hears, as they come, and
// keeps at most kMaxWindows: when they are full, each two neighbours become
// one twice as long, so that a trace of hours weighs what one of minutes does.
class LevelTrace {
public:
    static constexpr size_t kMaxWindows = 4096;
    static constexpr int64_t kFirstWindowSamples = 64;

    struct Window {
        double peak = 0;  // of |sample|, 0 to 1
        double rms = 0;
    };

    LevelTrace() = default;
    explicit LevelTrace(double samples_per_second) : rate_(samples_per_second) {}

    // One channel, about -1 to 1.
    void Push(std::span<const float> samples);

    double samples_per_second() const { return rate_; }
    double seconds_per_window() const;
    // The recording's length heard so far.
    double seconds() const;
    // The windows from the start, the last one perhaps not full.
    std::vector<Window> Windows() const;

private:
    struct Sums {
        float peak = 0;
        double squares = 0;
        int64_t samples = 0;
    };
    void Halve();

    double rate_ = 0;
    int64_t window_samples_ = kFirstWindowSamples;
    std::vector<Sums> windows_;  // the last one is being filled
};
