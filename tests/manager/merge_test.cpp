// SPDX-License-Identifier: GPL-2.0-or-later
#include "merge.h"

#include <gtest/gtest.h>

#include "manager_deck.h"

namespace {

using Blocks = std::vector<std::vector<uint8_t>>;

TapeImage ImageOf(const Blocks& blocks) {
    TapeImage image;
    for (size_t k = 0; k < blocks.size(); ++k) {
        image.data.insert(image.data.end(), blocks[k].begin(), blocks[k].end());
        image.table[k + 1] = static_cast<int32_t>(image.data.size());
    }
    return image;
}

// A file of two data blocks: 4096 bytes in 16 chunks, then 904 bytes.
Blocks Tape() { return FileBlocks("GAME", Pattern(5000)); }

// Flips a byte inside chunk n (from 1) of a data block.
Blocks Damaged(Blocks blocks, size_t block, size_t chunk) {
    blocks[block][3 + (chunk - 1) * 259 + 10] ^= 0x40;
    return blocks;
}

struct MergeCase {
    const char* name;
    std::vector<Blocks> copies;
    Blocks expected;
    std::vector<std::pair<int32_t, std::vector<int32_t>>> still_damaged;
};

TEST(MergeTest, TakesEveryChunkFromACopyWhereItVerifies) {
    const Blocks tape = Tape();
    Blocks short_copy = Damaged(tape, 1, 2);
    short_copy.pop_back();
    const MergeCase cases[] = {
        {"one whole copy", {tape}, tape, {}},
        {"damaged in different chunks",
         {Damaged(tape, 1, 3), Damaged(Damaged(tape, 1, 7), 2, 1)},
         tape,
         {}},
        {"the whole copy second", {Damaged(tape, 1, 16), tape}, tape, {}},
        {"a copy that lost its last block", {short_copy, Damaged(tape, 1, 5)}, tape, {}},
        {"the same chunk damaged in every copy",
         {Damaged(Damaged(tape, 1, 4), 1, 9), Damaged(tape, 1, 4)},
         Damaged(tape, 1, 4),
         {{2, {4}}}},
    };
    for (const auto& row : cases) {
        std::vector<TapeImage> copies;
        for (const Blocks& copy : row.copies) copies.push_back(ImageOf(copy));
        const MergedTape merged = MergeCopies(copies);
        EXPECT_EQ(merged.image.EncodeHeader(), ImageOf(row.expected).EncodeHeader()) << row.name;
        EXPECT_EQ(merged.image.data, ImageOf(row.expected).data) << row.name;
        ASSERT_EQ(merged.still_damaged.size(), row.still_damaged.size()) << row.name;
        for (size_t i = 0; i < row.still_damaged.size(); ++i) {
            EXPECT_EQ(merged.still_damaged[i].block, row.still_damaged[i].first) << row.name;
            EXPECT_EQ(merged.still_damaged[i].health.bad_chunks, row.still_damaged[i].second)
                << row.name;
        }
    }
}

}  // namespace
