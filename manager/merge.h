#pragma once

#include <cstdint>
#include <vector>

#include "progress.h"
#include "tape_image.h"

// One image from several copies of the same tape (recordings decoded, or
// images): block by block, a copy whose block is whole, else the block of the
// copy least damaged with each damaged chunk taken from a copy where it verifies.
struct MergedTape {
    TapeImage image;
    std::vector<event::BlockDamaged> still_damaged;  // in every copy
};

MergedTape MergeCopies(const std::vector<TapeImage>& copies);
