// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "level_trace.h"
#include "recording_report.h"

// A picture of a recording: its level over time (peak and RMS, in dBFS), each
// block as a span coloured by its verdict behind it (a band along its top that
// the level never covers), the speed each block ran
// at as a line, a time axis in m:ss and a legend above. One renderer for the
// tool's PNG and the deck's strip.

// Colours as 0xRRGGBB.
inline constexpr uint32_t kPictureBackground = 0xFFFFFF;
inline constexpr uint32_t kWholeSpan = 0xBFE6B4;
inline constexpr uint32_t kRepairedSpan = 0xF7D98C;
inline constexpr uint32_t kDamagedSpan = 0xF2A3A3;
inline constexpr uint32_t kPeakLevel = 0x8E9AAB;
inline constexpr uint32_t kRmsLevel = 0x404B5C;
inline constexpr uint32_t kSpeedLine = 0x1F4FBF;

// Where the picture puts things, in pixels from its top left.
struct PictureLayout {
    int width = 0, height = 0;
    double plot_left = 0, plot_top = 0, plot_right = 0, plot_bottom = 0;
    double level_top = 0;  // above it, a band where only the spans show
    double legend_top = 0, legend_bottom = 0;
    double seconds = 1;                   // the time the plot spans, from 0
    double slowest = 0.9, fastest = 1.1;  // the speed axis

    double XOf(double at_seconds) const;
    double YOfLevel(double dbfs) const;
    double YOfSpeed(double speed) const;
};

PictureLayout LayoutPicture(const RecordingReport& report, const LevelTrace& levels, int width,
                            int height);

// Pixels as 32-bit ARGB words (alpha in the top byte, every pixel opaque),
// row after row: the form Qt's ARGB32 images take.
struct RecordingPicture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;

    uint32_t At(int x, int y) const {
        return pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
    }
};

RecordingPicture DrawRecording(const RecordingReport& report, const LevelTrace& levels, int width,
                               int height);

// The picture as a PNG file's bytes.
std::string PictureAsPng(const RecordingPicture& picture);
