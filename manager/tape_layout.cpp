// SPDX-License-Identifier: GPL-2.0-or-later
#include "tape_layout.h"

#include <algorithm>
#include <vector>

// Builds an image in memory by appending blocks, and counts beforehand whether files will fit. The
// layout starts from a header image's signature and description, takes blocks or whole files, and
// gives up its image in Finish.
TapeLayout::TapeLayout(const TapeImage& header) {
    image_.signature = header.signature;
    image_.description = header.description;
}

bool TapeLayout::AddBlock(ByteSpan block) {
    return AppendBlock(image_, block) != LeftOut::kTableFull;
}

bool TapeLayout::AddFile(const std::string& name, ByteSpan bytes) {
    // Checked for the whole file first, so the AddBlock results below need no test.
    if (static_cast<uint64_t>(Blocks()) + BlocksForFile(bytes.size()) >
        static_cast<uint64_t>(kMaxBlocks))
        return false;
    std::vector<uint8_t> block;
    AppendHeaderBlock(block, name);
    AddBlock(block);
    // A file whose size is a multiple of a block's room ends with an empty data block.
    for (size_t at = 0;; at += kBlockDataRoom) {
        const ByteSpan piece = bytes.subspan(at, std::min(kBlockDataRoom, bytes.size() - at));
        block.clear();
        AppendDataBlock(block, piece);
        AddBlock(block);
        if (piece.size() < kBlockDataRoom) return true;
    }
}

TapeImage TapeLayout::Finish() && { return std::move(image_); }

void BlockBudget::Add(const std::string& name, uint64_t size) {
    needed_ += BlocksForFile(size);
    // Starting three blocks below the limit, files needing 2, 2 and 1 make the second first_over_,
    // while needed_ goes on to two above the limit.
    if (needed_ > static_cast<uint64_t>(kMaxBlocks) && !first_over_) first_over_ = name;
}

std::optional<Failure> BlockBudget::Refusal() const {
    if (!first_over_) return std::nullopt;
    return Failure::TooManyBlocks(*first_over_, needed_);
}
