// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "progress.h"
#include "tape_image.h"

// One image from several copies of the same tape (recordings decoded, or
// images): block by block, a copy whose block is whole, else the block of the
// copy least damaged with each damaged chunk taken from a copy where it verifies.
struct MergedTape {
    TapeImage image;
    std::vector<event::StillDamaged> still_damaged;
};

MergedTape MergeCopies(const std::vector<TapeImage>& copies);

// `vori-tape merge`: reads every input (an image as it is, a recording decoded),
// merges the copies and writes the image to output. Complete only when every
// block came through whole in some copy.
Outcome MergeTapes(const std::vector<std::string>& inputs, const std::string& output,
                   Progress& progress);
