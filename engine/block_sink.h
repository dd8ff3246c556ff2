// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tape_blocks.h"

// What the tolerant decoder measured of a block. Times are seconds from the
// recording's start; levels are dB against full scale.
struct BlockMeasures {
    double start = 0;  // its leader's first pulse
    double end = 0;    // its trailer's end
    // The rate of its pulses against Normal speed's: 0.97 is 3 % slow; a block
    // of Half speed played at its own speed reads 0.5, of Max 1.2.
    double speed = 1;
    double peak_dbfs = 0;  // of the samples' magnitude
    double mean_dbfs = 0;  // RMS over the block: a full-scale square wave reads 0
    // Its signal's power against its noise's, per sample, the noise taken as
    // white over the recording's band: what is left of the leader once each
    // period is taken from the next. At most 60.
    double snr_db = 0;
    int32_t pulses_outside = 0;  // pulses whose length lay outside both bits' windows
};

// A block as a decoder heard it, before anything decides whether an image keeps it.
struct HeardBlock {
    int32_t number = 0;  // from 1, every block heard
    int64_t end_sample = 0;
    std::vector<uint8_t> bytes;  // at most kBlockRoom
    int32_t bytes_cut = 0;       // read past the block's room and dropped
    // What the decoder found wrong in it, and what repair then mended (a block
    // whose every bad chunk was repaired is Whole); none when heard whole, or
    // when the decoder does not check.
    std::optional<BlockHealth> damage;
    // The evidence behind the bytes, from the tolerant decoder only (empty from the exact one).
    std::optional<BlockMeasures> measures;
    // Per bit of bytes, in the order heard (byte i's bit b, least significant
    // first, at 8 i + b): how it leaned, from -1 (surely 0) through 0 (a guess) to 1 (surely 1).
    // The tolerant decoder gives tanh of half the log-likelihood ratio of a 1
    // against a 0, and 0 to a bit it filled in where the signal was lost.
    std::vector<float> leans;
    // Per byte of bytes: when its first bit began, in seconds from the
    // recording's start (between the bits heard where it was filled in).
    std::vector<double> byte_times;
};

// Where a decoder hands what it hears, in the order it hears it.
class BlockSink {
public:
    virtual ~BlockSink() = default;
    // A block's leader was heard from this sample on.
    virtual void Started(int64_t sample) = 0;
    virtual void Heard(HeardBlock block) = 0;
};
