// SPDX-License-Identifier: GPL-2.0-or-later
#include "merge.h"

#include <gtest/gtest.h>

#include <tuple>

#include "manager_deck.h"
#include "tape_side.h"

namespace {

using Blocks = std::vector<std::vector<uint8_t>>;

// The blocks as a cassette side's images, as a decoding keeps them.
std::vector<TapeImage> SideOf(const Blocks& blocks) {
    // Blocks are kept in tape order, and the side decides how many images they need, so a long
    // list comes back as more than one.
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
        // 40000 bytes make nine full data blocks and a tenth with the rest, plus the header. The
        // seed is the second letter because TWO and THREE share their first, and equal content
        // would hide a mix-up between them.
        const Blocks file = FileBlocks(name, Pattern(40000, static_cast<uint8_t>(name[1])));
        blocks.insert(blocks.end(), file.begin(), file.end());
    }
    return blocks;
}

// Flips a byte inside chunk n (from 1) of a data block.
Blocks Damaged(Blocks blocks, size_t block, size_t chunk) {
    // Skips the block's 3 leading bytes and the chunks before this one, 259 bytes each, then goes
    // 10 bytes in, which is chunk data. For chunk 3 that is 3 + 518 + 10 = 531. Here block counts
    // from 0, unlike the block numbers in the results. Flipping the same chunk twice would restore
    // it.
    blocks[block][3 + (chunk - 1) * 259 + 10] ^= 0x40;
    return blocks;
}

struct MergeCase {
    const char* name;
    std::vector<Blocks> copies;
    Blocks expected;
    // Pairs of a block number and its bad chunks, both counted from 1, so damage made with
    // Damaged(tape, 1, 4) is expected as {2, {4}}.
    std::vector<std::pair<int32_t, std::vector<int32_t>>> still_damaged;
};

TEST(MergeTest, TakesEveryChunkFromACopyWhereItVerifies) {
    const Blocks tape = Tape();
    // This copy lacks its last block and has a bad chunk 2, while its partner has a bad chunk 5.
    // Neither is enough alone, but together they give the whole tape.
    Blocks short_copy = Damaged(tape, 1, 2);
    short_copy.pop_back();
    const Blocks side = LongSide();
    // Where both copies have chunk 4 damaged in the same way, the result keeps that damage and
    // reports it, while chunk 9 is still taken from the second copy. The long side is damaged in
    // its first and its last file, so blocks have to be matched across images.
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
        std::vector<TapeCopy> copies;
        for (const Blocks& copy : row.copies) copies.push_back(CopyOfImages(SideOf(copy)));
        const MergedTape merged = MergeCopies(copies);
        const std::vector<TapeImage> expected = SideOf(row.expected);
        // The count is checked first because the loop below indexes both lists.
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

// Bit b (least significant first) of byte i of chunk n's data, in a data block.
size_t BitIn(size_t n, size_t i, size_t b) { return 8 * (3 + (n - 1) * 259 + 1 + i) + b; }

// How a copy heard one bit: from -1 (surely the wrong value) to 1 (surely the right one).
struct HeardBit {
    // A position counted in bits from the start of the block, as BitIn gives it.
    size_t bit;
    float toward_truth;
};

// A block as a recording heard it: every bit right and sure but those given.
CopyBlock Heard(const std::vector<uint8_t>& block, const std::vector<HeardBit>& bits) {
    constexpr float kSure = 0.9f;
    CopyBlock heard{block, {}};
    // Each bit gets a lean whose sign is its value, positive for 1 and negative for 0, and whose
    // size is how sure the copy is.
    for (size_t i = 0; i < 8 * block.size(); ++i)
        heard.leans.push_back((block[i / 8] >> (i % 8)) & 1 ? kSure : -kSure);
    for (const HeardBit& bit : bits) {
        float& lean = heard.leans[bit.bit];
        // Turns "toward the truth" into a sign. With -0.2, a true 1 gets the lean -0.2 and a true
        // 0 gets +0.2, both weakly wrong.
        lean = lean > 0 ? bit.toward_truth : -bit.toward_truth;
        // A misheard bit must also be flipped in the bytes, so that they agree with the signs of
        // the leans.
        if (bit.toward_truth < 0)
            heard.bytes[bit.bit / 8] ^= static_cast<uint8_t>(1 << bit.bit % 8);
    }
    return heard;
}

// The tape with its second block as heard.
TapeCopy WithSecondBlock(CopyBlock second) {
    TapeCopy copy = CopyOfImages(SideOf(Tape()));
    // Index 1 is block 2, the first data block after the header.
    copy[1] = std::move(second);
    return copy;
}

TapeCopy Recording(const std::vector<HeardBit>& bits) {
    return WithSecondBlock(Heard(Tape()[1], bits));
}

// The tape as an image holds it, with the bits given wrong in its second block.
TapeCopy Image(const std::vector<size_t>& wrong) {
    std::vector<HeardBit> bits;
    for (const size_t bit : wrong) bits.push_back({bit, -1});
    // Only the bytes are kept and the leans are left empty, since an image does not record how
    // sure each bit was. The -1 above serves just to flip the bits.
    return WithSecondBlock({Heard(Tape()[1], bits).bytes, {}});
}

struct CombineCase {
    const char* name;
    std::vector<TapeCopy> copies;
    // Copies are numbered from 1 in the order given.
    std::vector<int32_t> merged_from;  // chunk 5 of block 2; none when it stays damaged
    // Counts the bits the checksum had to correct after the copies were combined. It is 0 when the
    // leans alone gave a valid chunk.
    int32_t bits_repaired = 0;
    bool repair = true;
};

TEST(MergeTest, CombinesTheCopiesEvidenceWhereNoCopyHasAChunkWhole) {
    // Four separate bits, all in chunk 5's data. For a, byte 17 of the chunk is byte 3 + 1036 + 1
    // + 17 = 1057 of the block, so the bit is 8 * 1057 + 3 = 8459.
    const size_t a = BitIn(5, 17, 3), b = BitIn(5, 200, 6), c = BitIn(5, 90, 0),
                 d = BitIn(5, 140, 5);
    // In every row each copy has at least one wrong bit in chunk 5, so no copy can supply it
    // whole. Adding the leans shows the expected winner: -0.3 and 0.8 give +0.5, right, while -0.3
    // and 0.3 give 0, a tie the leans cannot settle. For an image and a recording misheard at
    // -0.4, 0.5 - 0.4 leaves +0.1, just right. Three bits wrong at -0.9 in both copies stay wrong.
    const CombineCase cases[] = {
        {"two copies, each sure where the other misheard",
         {Recording({{a, -0.2f}}), Recording({{b, -0.2f}})},
         {1, 2}},
        {"one sure copy outweighs one unsure",
         {Recording({{a, -0.3f}, {b, 0.6f}}), Recording({{a, 0.8f}, {b, -0.3f}})},
         {1, 2}},
        {"both unsure, the checksum choosing",
         {Recording({{a, -0.3f}, {b, 0.3f}}), Recording({{a, 0.3f}, {b, -0.3f}})},
         {1, 2},
         1},
        {"copies agreeing unsurely on a wrong bit, the checksum mending it",
         {Recording({{a, -0.2f}, {b, -0.2f}}), Recording({{a, -0.2f}})},
         {1, 2},
         1},
        {"copies agreeing surely on wrong bits",
         {Recording({{a, -0.9f}, {b, -0.9f}, {c, -0.9f}}),
          Recording({{a, -0.9f}, {b, -0.9f}, {c, -0.9f}, {d, -0.2f}})},
         {}},
        {"two copies outweigh a surer third",
         {Recording({{a, -0.8f}}), Recording({{a, 0.6f}, {b, -0.3f}}),
          Recording({{a, 0.6f}, {c, -0.3f}})},
         {1, 2, 3}},
        {"an image's bits count half sure", {Image({a}), Recording({{b, -0.4f}})}, {1, 2}},
        {"an image does not outweigh a sure recording",
         {Image({d}), Recording({{a, -0.9f}, {b, -0.9f}, {c, -0.9f}})},
         {}},
        {"two images, the checksum choosing", {Image({a}), Image({b})}, {1, 2}, 1},
        {"without repair, the leans alone settle it",
         {Recording({{a, -0.2f}}), Recording({{b, -0.2f}})},
         {1, 2},
         0,
         false},
        {"without repair, the checksum does not choose",
         {Recording({{a, -0.3f}, {b, 0.3f}}), Recording({{a, 0.3f}, {b, -0.3f}})},
         {},
         0,
         false},
        {"two images wrong in too many bits", {Image({a, b, c}), Image({a + 1, b + 1, c + 1})}, {}},
    };
    const std::vector<TapeImage> tape = SideOf(Tape());
    for (const auto& row : cases) {
        const MergedTape merged = MergeCopies(row.copies, row.repair);
        // For these rows the chunk must be reported as damaged and not as merged, so the image
        // data is not compared.
        if (row.merged_from.empty()) {
            EXPECT_TRUE(merged.merged_chunks.empty()) << row.name;
            ASSERT_EQ(merged.still_damaged.size(), 1u) << row.name;
            EXPECT_EQ(merged.still_damaged[0].health.bad_chunks, std::vector<int32_t>{5})
                << row.name;
            continue;
        }
        EXPECT_TRUE(merged.still_damaged.empty()) << row.name;
        ASSERT_EQ(merged.merged_chunks.size(), 1u) << row.name;
        const event::ChunkMerged& chunk = merged.merged_chunks[0];
        // Comparing tuples checks the place, the contributing copies and the repair count at once.
        // The block and chunk are the same in every row because all the wrong bits lie there.
        EXPECT_EQ(std::tuple(chunk.block, chunk.chunk, chunk.copies, chunk.bits_repaired),
                  std::tuple(2, 5, row.merged_from, row.bits_repaired))
            << row.name;
        ASSERT_EQ(merged.images.size(), 1u) << row.name;
        EXPECT_EQ(merged.images[0].data, tape[0].data) << row.name;
    }
}

}  // namespace
