// SPDX-License-Identifier: GPL-2.0-or-later
#include "level_trace.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace {

// A sine of the amplitude, a whole number of cycles per 64 samples.
std::vector<float> Tone(size_t samples, double amplitude) {
    // The wave repeats every 16 samples and reaches full amplitude at samples 4 and 12 of each
    // cycle, so a window of whole cycles has exactly this peak and an rms of amplitude / sqrt(2).
    std::vector<float> tone(samples);
    for (size_t i = 0; i < samples; ++i)
        tone[i] = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * i / 16.0));
    return tone;
}

TEST(LevelTraceTest, GivesEachWindowsPeakAndRms) {
    LevelTrace trace(1000);
    // At 1000 samples a second, 640 silent samples and 640 of tone make 1.28 seconds, or 20
    // windows of 64 samples: windows 0 to 9 are silent, 10 to 19 hold the tone.
    trace.Push(std::vector<float>(640, 0.0f));
    const std::vector<float> tone = Tone(640, 0.5);
    // In pieces that cross the windows' ends.
    for (size_t at = 0; at < tone.size(); at += 100)
        trace.Push(std::span(tone).subspan(at, std::min<size_t>(100, tone.size() - at)));
    const auto windows = trace.Windows();
    ASSERT_EQ(windows.size(), 20u);
    EXPECT_DOUBLE_EQ(trace.seconds(), 1.28);
    EXPECT_DOUBLE_EQ(trace.seconds_per_window(), 0.064);
    EXPECT_EQ(windows[9].peak, 0);
    EXPECT_NEAR(windows[10].peak, 0.5, 1e-6);
    EXPECT_NEAR(windows[19].rms, 0.5 / std::sqrt(2.0), 1e-6);
}

TEST(LevelTraceTest, KeepsItsWindowsBoundedOverALongRecording) {
    LevelTrace trace(44100);
    // The two halves together are five times what kMaxWindows windows of the first width can hold,
    // so the trace has to merge windows to stay within its bound.
    const size_t first_half = LevelTrace::kMaxWindows * LevelTrace::kFirstWindowSamples * 5 / 2;
    trace.Push(Tone(first_half, 0.25));
    trace.Push(Tone(first_half, 1.0));
    const auto windows = trace.Windows();
    EXPECT_LE(windows.size(), LevelTrace::kMaxWindows);
    EXPECT_GT(windows.size(), LevelTrace::kMaxWindows / 2);
    EXPECT_DOUBLE_EQ(trace.seconds(), 2.0 * first_half / 44100);
    // Merged windows keep the loudest peak and the power of both.
    EXPECT_NEAR(windows.front().peak, 0.25, 1e-6);
    EXPECT_NEAR(windows.front().rms, 0.25 / std::sqrt(2.0), 1e-6);
    EXPECT_NEAR(windows.back().peak, 1.0, 1e-6);
    // The change of loudness may fall inside a window, which then holds both tones, so the checks
    // look one window to either side of it.
    const double half_way = trace.seconds() / 2 / trace.seconds_per_window();
    EXPECT_NEAR(windows[static_cast<size_t>(half_way) - 1].peak, 0.25, 1e-6);
    EXPECT_NEAR(windows[static_cast<size_t>(half_way) + 1].peak, 1.0, 1e-6);
}

}  // namespace
