// SPDX-License-Identifier: GPL-2.0-or-later
#include "tape_signal.h"

#include <algorithm>
#include <cstring>

#include "synthesis.h"
#include "tape_blocks.h"
#include "wave_file.h"

namespace {

void AppendLevel(std::vector<uint8_t>& samples, uint8_t level, int32_t count) {
    // A count of zero or less adds nothing; cast to size_t, a negative one would become a huge
    // length.
    if (count > 0) samples.insert(samples.end(), static_cast<size_t>(count), level);
}

// Pieces of a block: its gap, leader, sync pulse, one per data byte, and its ending.
constexpr size_t kGapPiece = 0;
constexpr size_t kLeaderPiece = 1;
constexpr size_t kSyncPiece = 2;
// The ending has no constant, since its number follows the last byte's: in a block of 3 bytes the
// bytes are pieces 3 to 5 and the ending is 6, 7 pieces in all.
constexpr size_t kFirstBytePiece = 3;

}  // namespace

// The pieces that every block repeats, at one speed, made once by the same
// AppendPulse, so that a data byte costs one copy.
struct TapeSignal::Shared {
    // block_bytes_ is a view of a block in this image, so the image has to live as long as any
    // signal sharing it.
    TapeImage tape;
    std::vector<uint8_t> gap;
    std::vector<uint8_t> leader;  // the leader's 5000 pulses
    std::vector<uint8_t> sync;
    std::array<std::vector<uint8_t>, 256> bytes;  // each value's 8 pulses, LSB first
    std::vector<uint8_t> ending;                  // trailer and closing pulse

    Shared(TapeImage image, const PulseTiming& timing) : tape(std::move(image)) {
        AppendLevel(gap, kHighLevel, kGapSamples);
        for (int32_t i = 0; i < kLeaderPulses; ++i) AppendPulse(leader, timing.leader);
        AppendPulse(sync, timing.sync);
        BitByte bits;
        for (int value = 0; value < 256; ++value) {
            bits.value = value;
            bits.Split();
            auto& samples = bytes[static_cast<size_t>(value)];
            for (int bit = 7; bit >= 0; --bit) {
                AppendPulse(samples, bits.bit[bit] ? timing.bit1 : timing.bit0);
            }
        }
        for (int32_t i = 0; i < kTrailerPulses; ++i) AppendPulse(ending, timing.leader);
        AppendLevel(ending, kHighLevel, timing.leader / 2);
        // An odd sync gives its larger half here: at Max the closing pulse is 15 / 2 = 7 high and
        // 23 - 11 = 12 low samples.
        AppendLevel(ending, kLowLevel, timing.sync - timing.sync / 2);
    }
};

TapeSignal::TapeSignal(TapeImage tape, Speed speed)
    : speed_(speed), shared_(std::make_shared<const Shared>(std::move(tape), TimingOf(speed))) {
    auto timing = std::make_shared<Timing>();
    int64_t at = 0;
    const TapeImage& image = shared_->tape;
    for (int32_t n = 1; n <= image.BlockCount(); ++n) {
        const int64_t start = at;
        if (n > 1) at += kGapSamples;
        const int64_t leader = at;
        // Lengths are summed from the very pieces Read copies, so the timing cannot drift from the
        // signal handed out.
        at += static_cast<int64_t>(shared_->leader.size() + shared_->sync.size() +
                                   shared_->ending.size());
        for (const uint8_t byte : image.Block(n)) {
            at += static_cast<int64_t>(shared_->bytes[byte].size());
        }
        timing->blocks.push_back({n, start, leader, at});
        if (ReadBlock(image.Block(n), 0).IsHeader()) {
            timing->files.push_back({n, n, start, at});
        } else if (!timing->files.empty()) {
            timing->files.back().last_block = n;
            timing->files.back().end_sample = at;
        }
    }
    timing_ = std::move(timing);
    // Only after timing_ is set, as EnterBlock looks at Blocks().
    EnterBlock(0);
}

int64_t TapeSignal::LengthInSamples() const {
    return Blocks().empty() ? 0 : Blocks().back().end_sample;
}

void TapeSignal::EnterBlock(size_t index) {
    block_index_ = index;
    piece_ = 0;
    into_piece_ = 0;
    block_bytes_ = index < Blocks().size() ? shared_->tape.Block(Blocks()[index].block)
                                           : std::span<const uint8_t>();
}

std::span<const uint8_t> TapeSignal::Piece(size_t piece) const {
    if (piece >= kFirstBytePiece && piece - kFirstBytePiece < block_bytes_.size()) {
        return shared_->bytes[block_bytes_[piece - kFirstBytePiece]];
    }
    switch (piece) {
        case kGapPiece:
            // The first block's gap is an empty piece rather than a missing one, which keeps the
            // piece numbers alike in all blocks.
            return block_index_ > 0 ? std::span<const uint8_t>(shared_->gap)
                                    : std::span<const uint8_t>();
        case kLeaderPiece:
            return shared_->leader;
        case kSyncPiece:
            return shared_->sync;
        default:
            break;
    }
    return shared_->ending;
}

void TapeSignal::SeekToSample(int64_t sample) {
    position_samples_ = std::clamp<int64_t>(sample, 0, LengthInSamples());
    // The first block that ends after the position: one exactly at a block's end belongs to the
    // next block.
    const auto block = std::upper_bound(
        Blocks().begin(), Blocks().end(), position_samples_,
        [](int64_t at, const BlockTiming& timing) { return at < timing.end_sample; });
    EnterBlock(static_cast<size_t>(block - Blocks().begin()));
    if (block == Blocks().end()) return;
    auto left = static_cast<size_t>(position_samples_ - block->start_sample);
    // Steps over whole pieces, an empty gap included. 100005 samples into the second block, the
    // gap takes 100000 and 5 are left in the leader. It stops within the block because the
    // position lies before end_sample.
    for (size_t size; left >= (size = Piece(piece_).size()); ++piece_) left -= size;
    into_piece_ = left;
}

size_t TapeSignal::Read(std::span<uint8_t> samples) {
    size_t done = 0;
    while (done < samples.size() && block_index_ < Blocks().size()) {
        const std::span<const uint8_t> piece = Piece(piece_);
        const size_t count = std::min(piece.size() - into_piece_, samples.size() - done);
        if (count > 0) std::memcpy(samples.data() + done, piece.data() + into_piece_, count);
        done += count;
        into_piece_ += count;
        // A piece not used up means the buffer is full; into_piece_ keeps the place for the next
        // call.
        if (into_piece_ < piece.size()) break;
        into_piece_ = 0;
        if (++piece_ == PieceCount()) EnterBlock(block_index_ + 1);
    }
    // Fewer samples than asked for are returned only when the last block has run out.
    position_samples_ += static_cast<int64_t>(done);
    return done;
}
