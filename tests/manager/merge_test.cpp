// SPDX-License-Identifier: GPL-2.0-or-later
#include "merge.h"

#include <gtest/gtest.h>

#include "manager_deck.h"
#include "tape_side.h"

namespace {

using Blocks = std::vector<std::vector<uint8_t>>;

// The blocks as a cassette side's images, as a decoding keeps them.
std::vector<TapeImage> SideOf(const Blocks& blocks) {
    TapeSide side;
    for (const auto& block : blocks) side.Keep(block);
    return side.Images();
}

// A file of two data blocks: 4096 bytes in 16 chunks, then 904 bytes.
Blocks Tape() { return FileBlocks("GAME", Pattern(5000)); }

// Three files of 11 blocks each: more than one image holds.
Blocks LongSide() {
    Blocks blocks;
    for (const char* name : {"ONE", "TWO", "THREE"}) {
        const Blocks file = FileBlocks(name, Pattern(40000, static_cast<uint8_t>(name[1])));
        blocks.insert(blocks.end(), file.begin(), file.end());
    }
    return blocks;
}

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
    const Blocks side = LongSide();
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
        {"a side longer than an image", {Damaged(side, 29, 3), Damaged(side, 4, 16)}, side, {}},
    };
    for (const auto& row : cases) {
        std::vector<std::vector<TapeImage>> copies;
        for (const Blocks& copy : row.copies) copies.push_back(SideOf(copy));
        const MergedTape merged = MergeCopies(copies);
        const std::vector<TapeImage> expected = SideOf(row.expected);
        ASSERT_EQ(merged.images.size(), expected.size()) << row.name;
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(merged.images[i].EncodeHeader(), expected[i].EncodeHeader()) << row.name;
            EXPECT_EQ(merged.images[i].data, expected[i].data) << row.name;
        }
        ASSERT_EQ(merged.still_damaged.size(), row.still_damaged.size()) << row.name;
        for (size_t i = 0; i < row.still_damaged.size(); ++i) {
            EXPECT_EQ(merged.still_damaged[i].block, row.still_damaged[i].first) << row.name;
            EXPECT_EQ(merged.still_damaged[i].health.bad_chunks, row.still_damaged[i].second)
                << row.name;
        }
    }
}

}  // namespace
