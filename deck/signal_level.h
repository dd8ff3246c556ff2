// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <span>
#include <string>

// How loud the recording is: the peak distance from silence over the latest
// half second of unsigned 8-bit samples, and how many of them sat on a rail.
class SignalLevel {
public:
    explicit SignalLevel(int samples_per_second) : window_(samples_per_second / 2) {}

    void Add(std::span<const uint8_t> samples);
    void Reset();
    // 0 to 128.
    int Peak() const { return peak_; }
    // What the user should know of it: "Signal too quiet", "Signal clipped", or nothing.
    std::string Hint() const;

    // Below this peak a tape signal is too weak to be read reliably; the
    // deck's own signal peaks at 24.
    static constexpr int kQuietPeak = 4;

private:
    int64_t window_;
    int64_t counted_ = 0;
    int peak_ = 0;
    int64_t clipped_ = 0;
    // The window being gathered; it replaces the shown figures when full.
    int gathering_peak_ = 0;
    int64_t gathering_clipped_ = 0;
    bool heard_ = false;
};
