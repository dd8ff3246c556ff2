// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "failure.h"
#include "tape_blocks.h"
#include "tape_image.h"

// Lays blocks out as Build writes a new image: back to back from the start of
// the data area, kept by the rule every image's blocks are (AppendBlock).
// Build and every edit of an image go through it, so an edited image is laid
// out exactly as a new one.
class TapeLayout {
public:
    // No blocks yet, under the signature and description of header.
    explicit TapeLayout(const TapeImage& header = TapeImage());

    int32_t Blocks() const { return image_.BlockCount(); }
    // Appends one block's bytes as they are; false, with nothing added, when the
    // table is full. An empty block at the very start is left out: its zero
    // entry would end the table.
    bool AddBlock(ByteSpan block);
    // Appends a file as its header block and data blocks; false, with nothing
    // added, when they do not all fit the table.
    bool AddFile(const std::string& name, ByteSpan bytes);
    // The image laid out: table, signature, description and data area.
    TapeImage Finish() &&;

private:
    TapeImage image_;
};

// The blocks files need on a tape after those already there, counted before
// anything is written: Build's check and every edit's that adds files.
class BlockBudget {
public:
    explicit BlockBudget(uint64_t blocks_there = 0) : needed_(blocks_there) {}

    void Add(const std::string& name, uint64_t size);
    // What refuses the files: all they need, and the first that does not fit.
    std::optional<Failure> Refusal() const;

private:
    uint64_t needed_;
    std::optional<std::string> first_over_;
};
