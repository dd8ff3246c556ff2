// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "gathering.h"
#include "progress.h"
#include "tape_image.h"

// One block of a copy of a tape: its bytes, and how sure the copy was of each
// of their bits (as HeardBlock::leans); none for a block read from an image.
struct CopyBlock {
    std::vector<uint8_t> bytes;
    std::vector<float> leans;
};
// A copy of a tape: its blocks in order over the cassette side.
using TapeCopy = std::vector<CopyBlock>;

TapeCopy CopyOfImages(const std::vector<TapeImage>& side);
// The blocks the recording's images keep, each with the decoder's leans.
TapeCopy CopyOfRecording(const DecodedRecording& recording);

// One tape from several copies of it: block by block over the side, a copy
// whose block is whole, else the block of the copy least damaged with each
// damaged chunk taken from a copy where it verifies; where none has it whole,
// the copies' evidence for each of its bits is weighed together, and the
// chunk checked again and else, unless told not to, repaired. The blocks are kept as a decoding
// keeps them (TapeSide): a side longer than an image gives several.
struct MergedTape {
    std::vector<TapeImage> images;
    std::vector<event::ChunkMerged> merged_chunks;
    std::vector<event::StillDamaged> still_damaged;
    std::vector<event::ImageBegun> begun;
    std::vector<IncompleteFile> incomplete;
};

MergedTape MergeCopies(const std::vector<TapeCopy>& copies, bool repair = true);

// `vori-tape merge`: reads every input (an image as it is, a recording decoded),
// merges the copies and writes the images to output and beside it (OUT-2.tap,
// ...). Complete only when every block came through whole in some copy, or
// was mended from them, and no file misses a block. Without repair,
// recordings are decoded and chunks combined with none.
Outcome MergeTapes(const std::vector<std::string>& inputs, const std::string& output,
                   Progress& progress, bool repair = true);
