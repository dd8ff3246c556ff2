// SPDX-License-Identifier: GPL-2.0-or-later
// A cassette side's blocks kept in images of at most 31 blocks: where each
// further image begins, which files are split, and what the blocks say is missing.
#include "tape_side.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The blocks of a file of size bytes: a header block and data blocks of up to
// 4096 bytes, the last shorter.
std::vector<Bytes> File(size_t size, const std::string& name = "F") {
    // The header always has a block of its own, before any data.
    std::vector<Bytes> blocks(1);
    AppendHeaderBlock(blocks[0], name);
    const Bytes data(size, 0x5A);
    for (size_t at = 0;; at += kBlockDataRoom) {
        // For 5000 bytes the pieces are 4096 and 904. For an exact multiple the last piece is 0
        // and an empty block closes the file, so a full data block means that another follows.
        // Returning at the first short piece also keeps at from passing size.
        const size_t piece = std::min(kBlockDataRoom, size - at);
        blocks.emplace_back();
        AppendDataBlock(blocks.back(), ByteSpan(data).subspan(at, piece));
        if (piece < kBlockDataRoom) return blocks;
    }
}

std::vector<Bytes> Files(std::initializer_list<std::vector<Bytes>> files) {
    std::vector<Bytes> blocks;
    for (const auto& file : files) blocks.insert(blocks.end(), file.begin(), file.end());
    return blocks;
}

std::vector<Bytes> Repeat(int times, const std::vector<Bytes>& file) {
    std::vector<Bytes> blocks;
    for (int i = 0; i < times; ++i) blocks.insert(blocks.end(), file.begin(), file.end());
    return blocks;
}

// Takes the blocks by value, so the caller's list stays whole. The position counts from 0, unlike
// the block numbers in the expected results.
std::vector<Bytes> Without(std::vector<Bytes> blocks, size_t at) {
    blocks.erase(blocks.begin() + static_cast<ptrdiff_t>(at));
    return blocks;
}

struct Begun {
    // first_block counts from 1 along the whole side, not within the image. split_file is 0 when
    // no file is divided.
    int32_t image, first_block, split_file;
    bool operator==(const Begun&) const = default;
};
struct Gap {
    int32_t file;
    FileGap gap;
    bool operator==(const Gap&) const = default;
};

struct SideCase {
    const char* name;
    std::vector<Bytes> blocks;
    // The number of blocks in each image, in order.
    std::vector<int32_t> image_blocks;
    std::vector<Begun> begun;
    std::vector<Gap> gaps;
};

// GoogleTest finds these overloads by argument type and uses them to show the values when a
// comparison fails.
void PrintTo(const Begun& b, std::ostream* out) {
    *out << "image " << b.image << " at " << b.first_block << " split " << b.split_file;
}
void PrintTo(const Gap& g, std::ostream* out) {
    *out << "file " << g.file << " gap " << static_cast<int>(g.gap);
}

TEST(TapeSideTest, KeepsEveryBlockInImagesOfAtMost31BeganAtFileBoundaries) {
    const auto two = File(10);      // a header and one data block
    const auto three = File(5000);  // a header, a full data block and a short one
    // In the 17-file case block 31 is a header that still fits, but its data block 32 does not.
    // The header moves along, leaving 30 blocks, and the new image begins at 31. The long file has
    // 37 blocks, more than an image can hold, so it is cut after block 31 instead. A full data
    // block followed by a header, or by the end, shows that a file's last block is missing.
    const SideCase cases[] = {
        {"one image", Repeat(3, two), {6}, {}, {}},
        {"31 blocks exactly, then a header",
         Files({three, Repeat(15, two)}),
         {31, 2},
         {{2, 32, 0}},
         {}},
        {"the file at the end moves whole", Repeat(17, two), {30, 4}, {{2, 31, 0}}, {}},
        {"a file longer than an image is split",
         Files({File(35 * kBlockDataRoom + 1), two}),
         {31, 8},
         {{2, 32, 1}},
         {}},
        {"three images", Repeat(40, two), {30, 30, 20}, {{2, 31, 0}, {3, 61, 0}}, {}},
        {"starts inside a file",
         Without(Repeat(2, three), 0),
         {5},
         {},
         {{1, FileGap::kStartsInside}}},
        {"a header lost between files",
         Without(Repeat(2, two), 2),
         {3},
         {},
         {{2, FileGap::kNoHeader}}},
        {"a file's last block lost",
         Without(Repeat(2, three), 2),
         {5},
         {},
         {{1, FileGap::kNoLastBlock}}},
        {"ends inside a file", Without(three, 2), {2}, {}, {{1, FileGap::kEndsInside}}},
        {"a block no check can read is not judged",
         Files({{three[0], Bytes{1, 2, 3}}, two}),
         {4},
         {},
         {}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        TapeSide side;
        std::vector<Begun> begun;
        std::vector<Gap> gaps;
        for (size_t at = 0; at < row.blocks.size(); ++at) {
            const TapeSide::Kept kept = side.Keep(row.blocks[at]);
            EXPECT_FALSE(kept.left_out);
            const auto n = static_cast<int32_t>(at + 1);
            // n is the block that opened the new image, and moved counts the earlier blocks taken
            // along with it. In the 17-file case that is 32 - 1 = 31.
            if (kept.image_begun)
                begun.push_back({kept.image, n - kept.moved, kept.split ? kept.file : 0});
            if (kept.gap) gaps.push_back({kept.gap->file, kept.gap->gap});
        }
        // Comes after the last Keep, because a file broken off at the end shows just when nothing
        // more follows.
        if (const auto gap = side.End()) gaps.push_back({gap->file, gap->gap});
        EXPECT_EQ(begun, row.begun);
        EXPECT_EQ(gaps, row.gaps);
        // Every block, in order, each image a tape image of its own.
        std::vector<Bytes> kept;
        std::vector<int32_t> counts;
        for (const TapeImage& image : side.Images()) {
            counts.push_back(image.BlockCount());
            // Offsets start again from 0 in each image, and the last entry must equal the data
            // size, so moved blocks leave no bytes behind in the image they came from.
            EXPECT_EQ(image.table[0], 0);
            EXPECT_EQ(static_cast<size_t>(image.table[static_cast<size_t>(image.BlockCount())]),
                      image.data.size());
            for (int32_t k = 1; k <= image.BlockCount(); ++k) {
                const ByteSpan block = image.Block(k);
                kept.emplace_back(block.begin(), block.end());
            }
        }
        EXPECT_EQ(counts, row.image_blocks);
        // Compares contents as well as order, so a block lost, doubled or altered while moving
        // between images fails here.
        EXPECT_EQ(kept, row.blocks);
        EXPECT_EQ(side.Blocks(), static_cast<int32_t>(row.blocks.size()));
    }
}

TEST(TapeSideTest, AnEmptyFirstBlockIsLeftOutAndEmptyBlocksLaterKept) {
    TapeSide side;
    // An image whose first block ends at 0 would count as having no blocks, so a leading empty
    // block cannot be recorded. After a block with data, an empty one repeats a nonzero end and is
    // counted.
    EXPECT_EQ(side.Keep({}).left_out, LeftOut::kEmpty);
    EXPECT_TRUE(side.Images().empty());
    EXPECT_FALSE(side.Keep(Bytes{7}).left_out);
    EXPECT_FALSE(side.Keep({}).left_out);
    ASSERT_EQ(side.Images().size(), 1u);
    EXPECT_EQ(side.Images()[0].BlockCount(), 2);
}

TEST(TapeSideTest, FurtherImagesAreNamedBesideTheFirst) {
    const struct {
        const char* first;
        int32_t image;
        const char* path;
    } cases[] = {
        {"/t/side.tap", 1, "/t/side.tap"},
        {"/t/side.tap", 2, "/t/side-2.tap"},
        {"/t/SIDE.TAP", 12, "/t/SIDE-12.TAP"},
        {"/t.v1/side", 3, "/t.v1/side-3"},
        {"tap", 2, "tap-2"},
    };
    for (const auto& row : cases) EXPECT_EQ(SideImagePath(row.first, row.image), row.path);
}

}  // namespace
