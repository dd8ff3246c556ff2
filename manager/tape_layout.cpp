// SPDX-License-Identifier: GPL-2.0-or-later
#include "tape_layout.h"

#include <algorithm>

TapeLayout::TapeLayout(const TapeImage& header) {
    image_.signature = header.signature;
    image_.description = header.description;
}

void TapeLayout::StartBlock() { image_.table[next_++] = static_cast<int32_t>(image_.data.size()); }

bool TapeLayout::AddBlock(ByteSpan block) {
    if (next_ >= static_cast<size_t>(kMaxBlocks)) return false;
    // An empty block first would read as the table's end: it carries nothing, so it goes.
    if (block.empty() && image_.data.empty()) return true;
    StartBlock();
    image_.data.insert(image_.data.end(), block.begin(), block.end());
    return true;
}

bool TapeLayout::AddFile(const std::string& name, ByteSpan bytes) {
    if (next_ + BlocksForFile(bytes.size()) > static_cast<size_t>(kMaxBlocks)) return false;
    StartBlock();
    AppendHeaderBlock(image_.data, name, crc_);
    // A file whose size is a multiple of a block's room ends with an empty data block.
    for (size_t at = 0;; at += kBlockDataRoom) {
        const ByteSpan piece = bytes.subspan(at, std::min(kBlockDataRoom, bytes.size() - at));
        StartBlock();
        AppendDataBlock(image_.data, piece, crc_);
        if (piece.size() < kBlockDataRoom) return true;
    }
}

TapeImage TapeLayout::Finish() && {
    image_.table[next_] = static_cast<int32_t>(image_.data.size());
    return std::move(image_);
}
