// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "progress.h"
#include "tape_image.h"
#include "timing.h"
#include "wave_file.h"

// The tape signal of an image: for every block, the gap (all but the first),
// leader, sync, its bytes LSB first, trailer and closing pulse. Each block's
// samples are made whole, then written; the wave is never held whole.

inline constexpr int32_t kGapSamples = 100000;  // about 2.27 s of high level between blocks

// Appends one pulse: period / 2 high samples, then the rest low.
void AppendPulse(std::vector<uint8_t>& samples, int32_t period);

// Whether the tape's signal fits one wave file, and each block's in one buffer:
// a large file that is not a tape image would otherwise need gigabytes for nothing.
bool SignalFitsWaveFile(const TapeImage& tape, Speed speed);

// How many samples Synthesize writes for the tape, known before the first.
int64_t SignalSamples(const TapeImage& tape, Speed speed);

// Writes the signal into sink, telling each block written (BlockSynthesized)
// and letting the host's events run once per data byte. False when the sink failed.
bool Synthesize(const TapeImage& tape, Speed speed, SampleSink& sink, Progress& progress);
