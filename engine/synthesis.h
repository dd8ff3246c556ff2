// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <vector>

#include "progress.h"
#include "tape_image.h"
#include "tape_signal.h"
#include "timing.h"
#include "wave_file.h"

// Writing a tape signal out: block by block into a sink, each block told as written.

// Appends one pulse: period / 2 high samples, then the rest low.
void AppendPulse(std::vector<uint8_t>& samples, int32_t period);

// Whether the tape's signal fits one wave file: a large file that is not a
// tape image would otherwise make gigabytes for nothing.
bool SignalFitsWaveFile(const TapeImage& tape, Speed speed);

// Writes the signal from its first sample into sink, telling each block
// written (BlockSynthesized). False when the sink failed.
bool Synthesize(TapeSignal& signal, SampleSink& sink, Progress& progress);

// Tells each block of the signal as Synthesize does, without making a sample:
// PLAY's lines for a signal the device pulls as it plays.
void TellBlocks(const TapeSignal& signal, Progress& progress);
