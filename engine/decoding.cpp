// SPDX-License-Identifier: GPL-2.0-or-later
#include "decoding.h"

#include <algorithm>

#include "timing.h"
#include "wave_file.h"

namespace {

constexpr int kStartDrop = 6;          // a fall of at least this between two samples starts a block
constexpr int32_t kLeaderSkip = 5000;  // samples passed over once a block has started

}  // namespace

// A recording may arrive cut at any sample: the skip, the period so far, the last sample and the
// state all carry over to the next call.
void ExactDecoder::Push(std::span<const uint8_t> samples) {
    size_t i = 0;
    while (i < samples.size()) {
        if (skip_ > 0) {
            const size_t passed = std::min<size_t>(static_cast<size_t>(skip_), samples.size() - i);
            skip_ -= static_cast<int32_t>(passed);
            Advance(samples, i, passed);
            continue;
        }
        if (state_ != State::kIdle) {
            // Only a rising crossing changes anything outside Idle.
            const size_t crossing = NextRisingCrossing(samples, i);
            // The samples jumped over still count towards the period, as if each had been
            // examined.
            period_ += static_cast<int64_t>(crossing - i);
            Advance(samples, i, crossing - i);
            if (i == samples.size()) break;
        }
        const uint8_t sample = samples[i];
        // Worked out before Advance, which overwrites last_; the very first sample has none before
        // it to rise from.
        const bool rising = position_ > 0 && last_ < kMidLevel && sample >= kMidLevel;
        Advance(samples, i, 1);
        Examine(sample, rising);
    }
}

size_t ExactDecoder::NextRisingCrossing(std::span<const uint8_t> samples, size_t from) const {
    if (from == samples.size()) return from;
    // The sample before this one may belong to the previous call's span, so last_ stands in for
    // it.
    if (last_ < kMidLevel && samples[from] >= kMidLevel) return from;
    for (size_t j = from + 1; j < samples.size(); ++j) {
        if (samples[j - 1] < kMidLevel && samples[j] >= kMidLevel) return j;
    }
    return samples.size();
}

void ExactDecoder::Advance(std::span<const uint8_t> samples, size_t& at, size_t count) {
    // With nothing passed, at may be 0 and samples[at - 1] would read before the span.
    if (count == 0) return;
    at += count;
    position_ += static_cast<int64_t>(count);
    last_ = samples[at - 1];
}

void ExactDecoder::Examine(uint8_t sample, bool rising) {
    // A fall from 131 to 125 is -6 and just starts a block; one to 126 does not.
    if (state_ == State::kIdle && sample - previous_ <= -kStartDrop) {
        StartBlock();
        return;
    }
    if (rising) {
        AtCrossing(period_);
        period_ = 0;
    }
    // The crossing's own sample opens the new period, so crossings at samples 10 and 20 give a
    // period of 10.
    ++period_;
    previous_ = sample;
}

void ExactDecoder::StartBlock() {
    block_.clear();
    block_.reserve(kBlockRoom);
    cut_ = 0;
    state_ = State::kInLeader;
    // The starting sample and the rest of the leader's first part are passed over.
    skip_ = kLeaderSkip - 1;
    // Advance has already stepped past the starting sample, hence the 1 taken off.
    sink_.Started(position_ - 1);
}

// What a period means depends on the state; one that fits no case is ignored and the block goes
// on.
void ExactDecoder::AtCrossing(int64_t period) {
    if (kLeaderWindow.Holds(period)) {
        if (state_ == State::kInData) {
            // The first leader-length period after the data is itself the trailer's first pulse,
            // so the count starts at 1.
            state_ = State::kInTrailer;
            trailer_ = 1;
        } else if (state_ == State::kInTrailer) {
            ++trailer_;
        }
    } else if (kBit1Window.Holds(period) && state_ == State::kInData) {
        TakeBit(1);
    } else if (kBit0OrEndWindow.Holds(period) && state_ == State::kInData) {
        // The same window serves twice: a 0 within the data, the block's end after exactly
        // kTrailerPulses trailer pulses.
        TakeBit(0);
    } else if (kBit0OrEndWindow.Holds(period) && state_ == State::kInTrailer &&
               trailer_ == kTrailerPulses) {
        FinishBlock();
    } else if (kSyncWindow.Holds(period) && state_ == State::kInLeader) {
        state_ = State::kInData;
    }
}

// Bits left over at the end of one block count towards the next block's first byte.
void ExactDecoder::TakeBit(int32_t bit) {
    bits_.bit[bit_count_++] = bit;
    if (bit_count_ < 8) return;
    bit_count_ = 0;
    bits_.Join();
    if (block_.size() < static_cast<size_t>(kBlockRoom)) {
        block_.push_back(static_cast<uint8_t>(bits_.value));
    } else {
        // Bytes past the room are only counted, so the decoder still follows the block to its
        // trailer.
        ++cut_;
    }
}

void ExactDecoder::FinishBlock() {
    state_ = State::kIdle;
    HeardBlock heard;
    heard.number = ++found_;
    heard.end_sample = position_;
    heard.bytes = std::move(block_);
    heard.bytes_cut = cut_;
    sink_.Heard(std::move(heard));
    // A moved-from vector's contents are unspecified, so it is emptied explicitly.
    block_.clear();
}
