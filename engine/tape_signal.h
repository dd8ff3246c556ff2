// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "tape_image.h"
#include "timing.h"
#include "wave_file.h"

// The tape signal of an image at a speed, pulled: for every block the gap (all
// but the first), leader, sync, its bytes LSB first, trailer and closing pulse,
// handed out a piece at a time from where it stands. Where each block and file
// lies is known from the image alone, without making a sample. Unsigned 8-bit
// mono at kSamplesPerSecond; positions are in samples from the first.

inline constexpr int32_t kGapSamples = 100000;  // about 2.27 s of high level between blocks

// One block's stretch of the signal.
struct BlockTiming {
    int32_t block;          // from 1
    int64_t start_sample;   // where its gap begins (its leader, for the first block)
    int64_t leader_sample;  // where its leader begins
    int64_t end_sample;     // one past its closing pulse
    int64_t Samples() const { return end_sample - start_sample; }
    int64_t GapSamples() const { return leader_sample - start_sample; }
};

// One file's stretch: its header block and the blocks up to the next header.
struct FileTiming {
    int32_t header_block;
    int32_t last_block;
    int64_t start_sample;
    int64_t end_sample;
};

class TapeSignal final : public SampleSource {
public:
    TapeSignal(TapeImage tape, Speed speed);

    Speed speed() const { return speed_; }
    const std::vector<BlockTiming>& Blocks() const { return timing_->blocks; }
    const std::vector<FileTiming>& Files() const { return timing_->files; }

    int64_t LengthInSamples() const override;
    int64_t PositionInSamples() const override { return position_samples_; }
    void SeekToSample(int64_t sample) override;
    size_t Read(std::span<uint8_t> samples) override;

private:
    // What every copy of one signal shares: the image, its pieces and its timing.
    struct Shared;
    struct Timing {
        std::vector<BlockTiming> blocks;
        std::vector<FileTiming> files;
    };
    // The signal of piece `piece` of the current block: gap, leader, sync, one per byte, ending.
    std::span<const uint8_t> Piece(size_t piece) const;
    size_t PieceCount() const { return block_bytes_.size() + 4; }
    // Makes the block at that index (past the last: none) the current one, from its start.
    void EnterBlock(size_t index);

    Speed speed_;
    std::shared_ptr<const Shared> shared_;
    std::shared_ptr<const Timing> timing_;
    int64_t position_samples_ = 0;
    // The piece the position lies in, within the current block, and how far into it.
    size_t block_index_ = 0;
    std::span<const uint8_t> block_bytes_;
    size_t piece_ = 0;
    size_t into_piece_ = 0;
};
