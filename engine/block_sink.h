// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "tape_blocks.h"

// A block as a decoder heard it, before anything decides whether an image keeps it.
struct HeardBlock {
    int32_t number = 0;  // from 1, every block heard
    int64_t end_sample = 0;
    std::vector<uint8_t> bytes;  // at most kBlockRoom
    int32_t bytes_cut = 0;       // read past the block's room and dropped
    // What the decoder found wrong in it; none when whole, or when the decoder does not check.
    std::optional<BlockHealth> damage;
};

// Where a decoder hands what it hears, in the order it hears it.
class BlockSink {
public:
    virtual ~BlockSink() = default;
    // A block's leader was heard from this sample on.
    virtual void Started(int64_t sample) = 0;
    virtual void Heard(HeardBlock block) = 0;
};
