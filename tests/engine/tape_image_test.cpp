// SPDX-License-Identifier: GPL-2.0-or-later
#include "tape_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "test_deck.h"

namespace {

using Lines = std::vector<std::string>;

// Checks how a tape image is recognised, decoded, refused and encoded, along with the bit order
// helper. Tests of opening write a file into a test deck's folder, open it with that deck as the
// log, and compare both the result and the complete list of log lines, so an extra line fails as
// surely as a missing one. The others fill in a TapeImage directly. The block table ties them
// together: entry k is where block k ends in the data, and the entry before it is where the block
// starts.
TEST(BitByteTest, SplitPutsMostSignificantBitFirstAndConsumesTheValue) {
    BitByte bits;
    bits.value = 0x96;
    bits.Split();
    EXPECT_EQ(std::vector<int32_t>(bits.bit, bits.bit + 8),
              (std::vector<int32_t>{1, 0, 0, 1, 0, 1, 1, 0}));
    EXPECT_EQ(bits.value, 0);
    bits.Join();
    // Join takes bit[0] as the least significant bit, the opposite of Split. The bits 1 0 0 1 0 1
    // 1 0 therefore weigh 1 + 8 + 32 + 64 = 0x69.
    EXPECT_EQ(bits.value, 0x69);
}

TEST(BitByteTest, JoinAfterSplitReversesTheBitOrder) {
    for (int value = 0; value < 256; ++value) {
        BitByte bits;
        bits.value = value;
        bits.Split();
        bits.Join();
        int reversed = 0;
        // Bit i moves to place 7 - i, so 0x01 becomes 0x80.
        for (int i = 0; i < 8; ++i) reversed |= ((value >> i) & 1) << (7 - i);
        ASSERT_EQ(bits.value, reversed) << value;
    }
}

struct SignatureCase {
    const char* name;
    // A std::string, because one case holds zero bytes, at which a plain C string would end.
    std::string signature;
    const char* type_line;
};

TEST(TapeImageTest, RecognisesOnlyTheExactSignature) {
    const SignatureCase cases[] = {
        {"exact", "ENTERPRISE 128K TAPE FILE       ", "..File type: EP TAPE"},
        {"lower-case k", "ENTERPRISE 128k TAPE FILE       ", "..File type: UNKNOWN"},
        {"zeros for blanks", std::string("ENTERPRISE 128K TAPE FILE") + std::string(7, '\0'),
         "..File type: UNKNOWN"},
    };
    for (const auto& row : cases) {
        TestDeck deck;
        // 512 header bytes and 88 of data. The first 128 bytes are cleared to give an all-zero
        // table, the 32-byte signature goes at 128, and zeros up to 512 leave the description
        // empty, so no description line is logged.
        std::vector<uint8_t> bytes(600, 0x5A);
        std::fill(bytes.begin(), bytes.begin() + 128, 0);
        std::copy(row.signature.begin(), row.signature.end(), bytes.begin() + 128);
        std::fill(bytes.begin() + 160, bytes.begin() + 512, 0);
        const std::string path = deck.Folder("image.tap");
        WriteBytes(path, bytes);
        const auto tape = OpenTapeImage(path, path, deck);
        // An unrecognised signature is not an error: the file still opens, and just the type line
        // differs.
        EXPECT_TRUE(tape.has_value()) << row.name;
        EXPECT_EQ(deck.LogLines(), (Lines{"Processing file:", path, row.type_line})) << row.name;
    }
}

TEST(TapeImageTest, ReadsAnImageWithItsBlocksAndTranslatedDescription) {
    TestDeck deck;
    const std::string path = deck.Folder("image.tap");
    // The table entries are 0, 3, 3, 5. The empty second block repeats the end of the first, which
    // is how it keeps its number.
    WriteBytes(path, TapeImageBytes({{1, 2, 3}, {}, {4, 5}}, "\x81\x41\xA0"));
    const auto tape = OpenTapeImage(path, path, deck);
    ASSERT_TRUE(tape.has_value());
    EXPECT_EQ(deck.LogLines(),
              (Lines{"Processing file:", path, "\xFC\x41\xE1", "..File type: EP TAPE"}));
    EXPECT_EQ(tape->BlockCount(), 3) << "an empty block keeps its place in the list";
    EXPECT_EQ(tape->data.size(), 5u);
    EXPECT_EQ(std::vector<uint8_t>(tape->Block(1).begin(), tape->Block(1).end()),
              (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(tape->Block(2).empty());
    EXPECT_EQ(tape->Block(3).size(), 2u);
    // Asking for a block past the last one gives an empty span, not an error.
    EXPECT_TRUE(tape->Block(4).empty());
}

TEST(TapeImageTest, TranslatesTheDescriptionOnlyUpToItsFirstZero) {
    TapeImage tape;
    // 0x82 and 0xA0 both become 0xE1, so the translation cannot be undone. 0x41 has no replacement
    // and stays as it is.
    const uint8_t description[] = {0x81, 0x82, 0x93, 0x94, 0x96, 0xA0,
                                   0xA1, 0xA2, 0xA3, 0x41, 0,    0x81};
    std::memcpy(tape.description.data(), description, sizeof(description));
    tape.TranslateDescription();
    // The final 0x81 lies behind the zero and must be left alone, though the same value at the
    // front became 0xFC.
    const uint8_t shown[] = {0xFC, 0xE1, 0xF4, 0xF6, 0xFB, 0xE1, 0xCD, 0xF3, 0xFA, 0x41, 0, 0x81};
    EXPECT_EQ(std::memcmp(tape.description.data(), shown, sizeof(shown)), 0);
}

TEST(TapeImageTest, AnImageWithoutDescriptionReportsNoDescriptionLine) {
    TestDeck deck;
    const std::string path = deck.Folder("image.tap");
    WriteBytes(path, TapeImageBytes({{7}}));
    const auto tape = OpenTapeImage(path, path, deck);
    EXPECT_EQ(deck.LogLines(), (Lines{"Processing file:", path, "..File type: EP TAPE"}));
}

TEST(TapeImageTest, AnyOtherFileIsOneBlockHoldingTheWholeFile) {
    TestDeck deck;
    const std::string path = deck.Folder("program.bin");
    const std::vector<uint8_t> bytes = {9, 8, 7, 6, 5};
    WriteBytes(path, bytes);
    const auto tape = OpenTapeImage(path, path, deck);
    ASSERT_TRUE(tape.has_value());
    EXPECT_EQ(deck.LogLines(), (Lines{"Processing file:", path, "..File type: UNKNOWN"}));
    EXPECT_EQ(tape->BlockCount(), 1);
    // The whole file is block 1, so its end is the file size.
    EXPECT_EQ(tape->table[1], 5);
    EXPECT_EQ(std::vector<uint8_t>(tape->Block(1).begin(), tape->Block(1).end()), bytes);
    EXPECT_EQ(tape->DescriptionText(), "");
}

TEST(TapeImageTest, AnEmptyOtherFileHoldsNoBlock) {
    TestDeck deck;
    const std::string path = deck.Folder("empty");
    WriteBytes(path, {});
    const auto tape = OpenTapeImage(path, path, deck);
    EXPECT_TRUE(tape.has_value());
    // With zero bytes the end of block 1 would be 0, which counts as no block. Opening still
    // succeeds.
    EXPECT_EQ(tape->BlockCount(), 0);
}

TEST(TapeImageTest, AFullTableCountsThirtyOneBlocks) {
    TapeImage tape;
    // Fills every usable entry, so that counting has no zero to stop at and must end with the
    // table itself.
    for (int32_t k = 1; k <= kMaxBlocks; ++k) tape.table[k] = k;
    EXPECT_EQ(tape.BlockCount(), 31);
}

TEST(TapeImageTest, AMissingFileCannotBeRead) {
    TestDeck deck;
    const std::string path = deck.Folder("missing.tap");
    const auto tape = OpenTapeImage(path, path, deck);
    EXPECT_FALSE(tape.has_value());
    EXPECT_EQ(deck.LogLines(),
              (Lines{"Processing file:", path, "Can't read TAPE", "Process TERMINATED"}));
}

struct DamageCase {
    const char* name;
    // A plain function pointer, which works because the lambdas below capture nothing.
    void (*damage)(std::vector<uint8_t>& image);
};

TEST(TapeImageTest, RefusesDamagedImages) {
    // The undamaged table is 0, 4, 10 over 10 bytes of data, and entry k lies at byte 4 * k.
    // Writing 11 at byte 8 thus puts the end of block 2 one byte past the data, and writing 2
    // there puts it before its start at 4. 0xFFFFFFF0 and 0xFFFFFFFF read as -16 and -1.
    const DamageCase cases[] = {
        {"shorter than its header", [](std::vector<uint8_t>& image) { image.resize(300); }},
        {"block beyond the data area", [](std::vector<uint8_t>& image) { PutLe32(image, 8, 11); }},
        {"first block starts beyond the data area",
         [](std::vector<uint8_t>& image) { PutLe32(image, 0, 11); }},
        {"negative start", [](std::vector<uint8_t>& image) { PutLe32(image, 0, 0xFFFFFFF0); }},
        {"negative end", [](std::vector<uint8_t>& image) { PutLe32(image, 8, 0xFFFFFFFF); }},
        {"running backwards", [](std::vector<uint8_t>& image) { PutLe32(image, 8, 2); }},
    };
    for (const auto& row : cases) {
        TestDeck deck;
        const std::string path = deck.Folder("damaged.tap");
        auto image = TapeImageBytes({{1, 2, 3, 4}, {5, 6, 7, 8, 9, 10}});
        row.damage(image);
        WriteBytes(path, image);
        const auto tape = OpenTapeImage(path, path, deck);
        EXPECT_FALSE(tape.has_value()) << row.name;
        EXPECT_EQ(deck.LogLines(),
                  (Lines{"Processing file:", path, "Invalid TAPE file", "Process TERMINATED"}))
            << row.name;
    }
}

TEST(TapeImageTest, BlockStaysWithinTheDataWhateverTheTableSays) {
    TapeImage tape;
    tape.data = {1, 2, 3};
    // Block 1 is bytes 0 to 2 and valid. Block 2 would run from 2 to 9, past the three bytes, and
    // block 3 from 9 back to 1. Both come out empty rather than shortened.
    tape.table[1] = 2;
    tape.table[2] = 9;
    tape.table[3] = 1;
    EXPECT_EQ(tape.Block(1).size(), 2u);
    EXPECT_TRUE(tape.Block(2).empty());
    EXPECT_TRUE(tape.Block(3).empty());
}

TEST(TapeImageTest, TheEmptyImageHeaderIsTheSignatureAloneLittleEndianTable) {
    TapeImage tape;
    // Four different bytes, so that any wrong byte order shows. Entry 1 occupies bytes 4 to 7 of
    // the header.
    tape.table[1] = 0x01020304;
    const auto bytes = tape.EncodeHeader();
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 4, bytes.begin() + 8),
              (std::vector<uint8_t>{4, 3, 2, 1}));
    EXPECT_EQ(std::string(bytes.begin() + 128, bytes.begin() + 160), kTapeSignature);
    EXPECT_TRUE(std::all_of(bytes.begin() + 160, bytes.end(), [](uint8_t b) { return b == 0; }));
    TapeImage copy;
    copy.DecodeHeader(bytes);
    EXPECT_EQ(copy.table[1], 0x01020304);
    EXPECT_TRUE(tape.data.empty());
}

}  // namespace
