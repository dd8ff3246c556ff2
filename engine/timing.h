// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

// The tape signal's timing: one table of pulse periods per speed, in samples
// at 44100 per second, from which the synthesis and the decoder's period
// windows both derive.

enum class Speed { kHalf, kNormal, kMax };

// The speed's name on the command line and in the settings: "half", "normal", "max".
constexpr const char* SpeedName(Speed speed) {
    switch (speed) {
        case Speed::kHalf:
            return "half";
        case Speed::kMax:
            return "max";
        case Speed::kNormal:
            break;
    }
    return "normal";
}
// The speed of that name; nothing for any other name.
inline std::optional<Speed> SpeedNamed(std::string_view name) {
    for (const Speed speed : {Speed::kHalf, Speed::kNormal, Speed::kMax}) {
        if (name == SpeedName(speed)) return speed;
    }
    return std::nullopt;
}

struct PulseTiming {
    int32_t leader;
    int32_t sync;
    int32_t bit0;
    int32_t bit1;
};

constexpr PulseTiming TimingOf(Speed speed) {
    switch (speed) {
        case Speed::kHalf:
            return {36, 60, 44, 28};
        case Speed::kMax:
            return {15, 23, 17, 11};
        case Speed::kNormal:
            break;
    }
    return {18, 30, 22, 14};
}

inline constexpr int32_t kLeaderPulses = 5000;
inline constexpr int32_t kTrailerPulses = 4;  // leader periods between the data and the end period

// Periods, in samples between two rising crossings, as the exact decoder reads
// them. It knows Normal speed only: the windows lie around Normal's periods.
struct PeriodWindow {
    int32_t shortest;
    int32_t longest;
    constexpr bool Holds(int64_t period) const { return period >= shortest && period <= longest; }
};

inline constexpr PulseTiming kDecodedTiming = TimingOf(Speed::kNormal);
inline constexpr PeriodWindow kBit1Window{kDecodedTiming.bit1, kDecodedTiming.leader - 1};
inline constexpr PeriodWindow kLeaderWindow{kDecodedTiming.leader, kDecodedTiming.bit0 - 1};
inline constexpr PeriodWindow kBit0OrEndWindow{kDecodedTiming.bit0, kDecodedTiming.bit0 + 4};
inline constexpr PeriodWindow kSyncWindow{kDecodedTiming.sync - 2, kDecodedTiming.sync + 2};

// Each Normal pulse falls in its own window, and the windows do not overlap.
static_assert(kBit1Window.Holds(kDecodedTiming.bit1) && !kLeaderWindow.Holds(kDecodedTiming.bit1));
static_assert(kLeaderWindow.Holds(kDecodedTiming.leader));
static_assert(kBit0OrEndWindow.Holds(kDecodedTiming.bit0));
static_assert(kSyncWindow.Holds(kDecodedTiming.sync));
static_assert(kBit0OrEndWindow.longest < kSyncWindow.shortest);
// The closing pulse (half a leader, half a sync) reads as an end period.
static_assert(kBit0OrEndWindow.Holds(kDecodedTiming.leader / 2 + kDecodedTiming.sync -
                                     kDecodedTiming.sync / 2));
// Half and Max signals never reach the data: neither speed's leader is read as a
// leader nor its sync as a sync, so the exact decoder finds no block in them.
static_assert(!kLeaderWindow.Holds(TimingOf(Speed::kHalf).leader) &&
              !kSyncWindow.Holds(TimingOf(Speed::kHalf).sync));
static_assert(!kLeaderWindow.Holds(TimingOf(Speed::kMax).leader) &&
              !kSyncWindow.Holds(TimingOf(Speed::kMax).sync));
