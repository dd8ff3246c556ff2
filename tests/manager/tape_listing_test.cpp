// SPDX-License-Identifier: GPL-2.0-or-later
#include "tape_listing.h"

#include <gtest/gtest.h>

#include <functional>

#include "manager_deck.h"

namespace {

using Lines = std::vector<std::string>;
using Blocks = std::vector<std::vector<uint8_t>>;

// Writes the image to a file on the test deck, so the listing starts from what OpenTapeImage
// reads. If no tape comes back, the failure is recorded and an empty listing returned, because
// ASSERT macros cannot be used in a function that returns a value.
TapeListing ListBytes(const std::vector<uint8_t>& image) {
    TestDeck deck;
    WriteBytes(deck.Folder("T.TAP"), image);
    const auto tape = OpenTapeImage(deck.Folder("T.TAP"), "T.TAP", deck);
    EXPECT_TRUE(tape);
    return tape ? CheckTape(*tape) : TapeListing();
}

// Gives five blocks, which the tests index from 0 and the listing numbers from 1: at 0 the header
// of A.BIN, at 1 its 300 bytes, at 2 the header of B, at 3 its first 4096 bytes and at 4 the other
// 904.
Blocks TwoFiles() {
    Blocks blocks = FileBlocks("A.BIN", Pattern(300));
    for (auto& block : FileBlocks("B", Pattern(5000, 4))) blocks.push_back(block);
    return blocks;
}

TEST(TapeListingTest, ShowsEveryBlockAndFileOfASoundImage) {
    const TapeListing listing = ListBytes(TapeImageBytes(TwoFiles(), "Side A"));
    EXPECT_TRUE(listing.Ok());
    // A data block has 3 bytes in front and 3 more for each chunk's length and checksum, so 300
    // bytes in 2 chunks take 3 + 6 + 300 = 309. An offset is the sum of the lengths before it: 13
    // + 309 = 322. Each chunk has one checksum: 1 + 2 + 1 + 16 + 4 = 24.
    EXPECT_EQ(ListingLines(listing, "T.TAP"),
              (Lines{
                  "tape         T.TAP",
                  "type         EP TAPE",
                  "description  \"Side A\"",
                  "data area    5397 bytes in 5 blocks",
                  "block  1  at      0  length    13  header  \"A.BIN\"",
                  "block  2  at     13  length   309  data     2 chunks   300 bytes",
                  "block  3  at    322  length     9  header  \"B\"",
                  "block  4  at    331  length  4147  data    16 chunks  4096 bytes",
                  "block  5  at   4478  length   919  data     4 chunks   904 bytes",
                  "file   1  \"A.BIN\"  300 bytes  ok",
                  "file   1  type  no header, not protected",
                  "file   2  \"B\"  5000 bytes  ok",
                  "file   2  type  no header, not protected",
                  "result ok: 2 files, 5 blocks, 24 checksums verified",
              }));
}

struct DamageCase {
    const char* label;
    // Runs on the blocks before the image is laid out, so the table still fits their sizes. Byte 0
    // of a block is its identifier, byte 2 its number of chunks and byte 3 the length byte of its
    // first chunk.
    std::function<void(Blocks&)> damage;
    // Runs on the finished file, for damage that no block holds. Each row sets one of the two
    // functions and leaves the other null, which the test skips.
    std::function<void(std::vector<uint8_t>&)> damage_image;
    std::string block_line;  // the end of the damaged block's line, or of the area line
    // Empty for bytes after the last block: they belong to no file, though the listing as a whole
    // is still bad.
    Lines file_faults;       // of A.BIN
    // Counts the chunks whose checksum does not hold. A wrong identifier or a byte too many leaves
    // the chunks readable, so those rows expect 0.
    size_t bad_checksums;
};

void PrintTo(const DamageCase& row, std::ostream* out) { *out << row.label; }

class TapeDamageTest : public testing::TestWithParam<DamageCase> {};

TEST_P(TapeDamageTest, IsFoundAndNamed) {
    Blocks blocks = TwoFiles();
    if (GetParam().damage) GetParam().damage(blocks);
    auto image = TapeImageBytes(blocks);
    if (GetParam().damage_image) GetParam().damage_image(image);
    const TapeListing listing = ListBytes(image);
    EXPECT_FALSE(listing.Ok());
    EXPECT_EQ(listing.bad_checksums, GetParam().bad_checksums);
    const Lines lines = ListingLines(listing, "T.TAP");
    // Matches a line by its end, so a row need not repeat offsets and lengths. GetParam is static,
    // so the lambda captures nothing.
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.ends_with(GetParam().block_line);
    })) << testing::PrintToString(lines);
    ASSERT_FALSE(listing.files.empty());
    EXPECT_EQ(listing.files[0].faults, GetParam().file_faults);
    EXPECT_TRUE(lines.back().starts_with("result BAD: "));
}

// Chunks are looked for every 259 bytes, even after a short one. With chunk 1 cut to 100 bytes,
// chunk 2 is still read at byte 262 and its checksum holds: 100 + 44 = 144 bytes. With a count of
// 3, chunk 3 is looked for at byte 521, which is 212 past the end of the 309-byte block, and the
// 120 bytes it takes there end 332 past it.
INSTANTIATE_TEST_SUITE_P(
    Damages, TapeDamageTest,
    testing::Values(DamageCase{"data_byte",
                               [](Blocks& b) { b[1][3 + 259 + 5] ^= 0x10; },
                               nullptr,
                               "300 bytes  BAD: checksum of chunk 2",
                               {"block 2 chunk 2"},
                               1},
                    DamageCase{"header_checksum",
                               [](Blocks& b) { b[0][12] ^= 1; },
                               nullptr,
                               "header  \"A.BIN\"  BAD: checksum",
                               {"header checksum"},
                               1},
                    DamageCase{"identifier",
                               [](Blocks& b) { b[1][0] = 0x01; },
                               nullptr,
                               "BAD: no block identifier",
                               {"block 2 structure"},
                               0},
                    DamageCase{"tag",
                               [](Blocks& b) { b[0][3] = 8; },
                               nullptr,
                               "BAD: tag mismatch, chunks run 1 byte into the next block, checksum",
                               {"header checksum", "block 1 structure"},
                               1},
                    DamageCase{"short_middle_chunk",
                               [](Blocks& b) { b[1][3] = 100; },
                               nullptr,
                               "144 bytes  BAD: chunk 1 short of 256 bytes, checksum of chunk 1",
                               {"block 2 chunk 1", "block 2 structure"},
                               1},
                    DamageCase{"junk_after_chunks",
                               [](Blocks& b) { b[1].push_back(0xAA); },
                               nullptr,
                               "300 bytes  BAD: 1 byte after its chunks",
                               {"block 2 structure"},
                               0},
                    DamageCase{"count_too_high",
                               [](Blocks& b) { b[1][2] = 3; },
                               nullptr,
                               "BAD: chunk 2 short of 256 bytes, chunks run 332 bytes into the "
                               "next block, checksum of chunk 3",
                               {"block 2 chunk 3", "block 2 structure"},
                               1},
                    DamageCase{"bytes_after_the_last_block",
                               nullptr,
                               [](std::vector<uint8_t>& image) { image.insert(image.end(), 5, 0); },
                               "area   BAD: 5 bytes after the last block",
                               {},
                               0}),
    [](const auto& info) { return std::string(info.param.label); });

struct FileEndCase {
    const char* label;
    size_t removed;  // the block of TwoFiles left out, from 0
    std::string header_line;
    Lines faults;  // of the file that lost it
};

// A header block is not fine when its file's data did not all come through.
TEST(TapeListingTest, AHeaderWhoseFileLostItsEndIsFlagged) {
    // The last data block of a file is never a full one. With index 1 left out, A.BIN's header is
    // followed at once by B's. With index 4 left out, B ends in a full block of 4096 bytes, so
    // more should have come.
    const FileEndCase cases[] = {
        {"no data block at all",
         1,
         "header  \"A.BIN\"  BAD: its file's last data block is missing",
         {"last data block missing"}},
        {"the last data block lost after a full one",
         4,
         "header  \"B\"  BAD: its file's last data block is missing",
         {"last data block missing"}},
    };
    for (const auto& row : cases) {
        Blocks blocks = TwoFiles();
        blocks.erase(blocks.begin() + static_cast<ptrdiff_t>(row.removed));
        const TapeListing listing = ListBytes(TapeImageBytes(blocks));
        EXPECT_FALSE(listing.Ok()) << row.label;
        const Lines lines = ListingLines(listing, "T.TAP");
        EXPECT_TRUE(
            std::any_of(lines.begin(), lines.end(),
                        [&](const std::string& line) { return line.ends_with(row.header_line); }))
            << row.label << testing::PrintToString(lines);
        const FileCheck& file = row.removed == 1 ? listing.files[0] : listing.files[1];
        EXPECT_EQ(file.faults, row.faults) << row.label;
    }
}

TEST(TapeListingTest, AHeaderWhoseFilesDataIsDamagedSaysSo) {
    Blocks blocks = TwoFiles();
    // Byte 8 is in the data of B's first chunk. The header block is untouched, and its line is
    // flagged only because of the data that follows it.
    blocks[3][3 + 5] ^= 0x01;
    const Lines lines = ListingLines(ListBytes(TapeImageBytes(blocks)), "T.TAP");
    // Four lines come before the blocks even when there is no description, so block 3 is at index
    // 6 and block 1 at index 4.
    EXPECT_EQ(lines[6],
              "block  3  at    322  length     9  header  \"B\"  BAD: its file's data is damaged");
    EXPECT_EQ(lines[4], "block  1  at      0  length    13  header  \"A.BIN\"");
}

TEST(TapeListingTest, DataBeforeTheFirstHeaderBelongsToNoFile) {
    Blocks blocks = {DataBlock(Pattern(5))};
    for (auto& block : FileBlocks("X", {})) blocks.push_back(block);
    const TapeListing listing = ListBytes(TapeImageBytes(blocks));
    EXPECT_FALSE(listing.Ok());
    EXPECT_EQ(listing.blocks[0].problems, Lines{"data before the first header block"});
    ASSERT_EQ(listing.files.size(), 1u);
    // X has a header and an empty data block, so its size is 0. The 5 bytes before its header are
    // not counted towards it.
    EXPECT_EQ(listing.files[0].size, 0u);
}

TEST(TapeListingTest, LastBlockCutByTheEndOfTheImage) {
    Blocks blocks = FileBlocks("X", Pattern(600));
    // The whole block has 612 bytes. Cut to 300, it keeps chunk 1, which ends at byte 262, and
    // loses part of chunk 2 and all of chunk 3, so 256 bytes are left to count.
    blocks[1].resize(300);
    const TapeListing listing = ListBytes(TapeImageBytes(blocks));
    EXPECT_FALSE(listing.Ok());
    EXPECT_EQ(listing.blocks[1].problems, Lines{"runs past the end of the data area"});
    EXPECT_EQ(listing.files[0].size, 256u);
}

TEST(TapeListingTest, NamesCannotReachTheTerminalRaw) {
    const TapeListing listing = ListBytes(TapeImageBytes(FileBlocks("a\"b\\c\x1B[2J\x81\xE9", {})));
    // Quotes and backslashes get a backslash, so the end of the name stays clear. 0x1B is a
    // control byte and 0x81 no Windows-1252 character, so both become hex, while 0xE9 is a letter
    // and passes. The length of 19 is 8 plus the name's 11 raw bytes, not its escaped text.
    EXPECT_EQ(ListingLines(listing, "T.TAP")[4],
              "block  1  at      0  length    19  header  \"a\\\"b\\\\c\\x1B[2J\\x81\xE9\"");
}

TEST(TapeListingTest, OtherFileIsOneUnknownBlock) {
    // Opening such a file succeeds, which ListBytes checks; it is the listing that says it is no
    // tape image.
    const TapeListing listing = ListBytes(Pattern(40, 'h'));
    EXPECT_FALSE(listing.tape_image);
    EXPECT_FALSE(listing.Ok());
    EXPECT_EQ(ListingLines(listing, "T.TAP")[1], "type         UNKNOWN (read whole as one block)");
}

}  // namespace
