// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <string>

#include "tape_blocks.h"
#include "tape_image.h"

// Lays blocks out as Build writes a new image: back to back from the start of
// the data area, the table giving each block's start and, after the last, its
// end. Build and every edit of an image go through it, so an edited image is
// laid out exactly as a new one.
class TapeLayout {
public:
    // No blocks yet, under the signature and description of header.
    explicit TapeLayout(const TapeImage& header = TapeImage());

    int32_t Blocks() const { return static_cast<int32_t>(next_); }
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
    void StartBlock();

    TapeImage image_;
    size_t next_ = 0;  // the table entry of the next block's start
    ChunkCrc crc_;
};
