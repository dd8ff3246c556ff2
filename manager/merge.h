// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "progress.h"
#include "tape_image.h"

// One tape from several copies of it (recordings decoded, or images), each
// copy a cassette side's images: block by block over the side, a copy whose
// block is whole, else the block of the copy least damaged with each damaged
// chunk taken from a copy where it verifies. The blocks are kept as a
// decoding keeps them (TapeSide): a side longer than an image gives several.
struct MergedTape {
    std::vector<TapeImage> images;
    std::vector<event::StillDamaged> still_damaged;
    std::vector<event::ImageBegun> begun;
    std::vector<IncompleteFile> incomplete;
};

MergedTape MergeCopies(const std::vector<std::vector<TapeImage>>& copies);

// `vori-tape merge`: reads every input (an image as it is, a recording decoded),
// merges the copies and writes the images to output and beside it (OUT-2.tap,
// ...). Complete only when every block came through whole in some copy and no
// file misses a block. Recordings are decoded with repair unless told not to.
Outcome MergeTapes(const std::vector<std::string>& inputs, const std::string& output,
                   Progress& progress, bool repair = true);
