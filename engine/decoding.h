// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "block_sink.h"
#include "tape_image.h"

// The exact decoder: follows every block of a Normal-speed recording through
// leader, sync, data and trailer, sample by sample, as the original deck
// does. Samples are pushed in pieces as they come; each block is handed to
// the sink as it finishes. A block still open when the samples end is not.
class ExactDecoder {
public:
    explicit ExactDecoder(BlockSink& sink) : sink_(sink) {}

    // The next unsigned 8-bit samples of the recording.
    void Push(std::span<const uint8_t> samples);

private:
    enum class State { kIdle, kInLeader, kInData, kInTrailer };

    size_t NextRisingCrossing(std::span<const uint8_t> samples, size_t from) const;
    void Advance(std::span<const uint8_t> samples, size_t& at, size_t count);
    void Examine(uint8_t sample, bool rising);
    void StartBlock();
    void AtCrossing(int64_t period);
    void TakeBit(int32_t bit);
    void FinishBlock();

    BlockSink& sink_;
    std::vector<uint8_t> block_;
    State state_ = State::kIdle;
    int64_t position_ = 0;  // samples pushed so far
    uint8_t last_ = 0;      // the sample before the next one pushed
    int previous_ = 128;    // the last sample examined
    int64_t period_ = 0;    // samples since the last rising crossing
    int32_t skip_ = 0;      // samples still to pass over uncounted
    BitByte bits_;
    int32_t bit_count_ = 0;
    int32_t trailer_ = 0;
    int32_t found_ = 0;
    int32_t cut_ = 0;
};
