// SPDX-License-Identifier: GPL-2.0-or-later
#include "tape_blocks.h"

#include <gtest/gtest.h>

#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace {

// Checks the byte layout of tape blocks by building them in memory and comparing them with
// hand-computed bytes, then reads blocks back from whole, truncated and malformed areas. The
// checksum comes first, because the header, data and read-back tests rely on it for their expected
// values. The append functions add to the end of a vector, so one vector can stand for a stretch
// of tape, and the reader gets that vector with a start offset. No state is shared between tests.
std::vector<uint8_t> Pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    // The i / 256 term makes each run of 256 bytes differ from the one before. Since 7 * 256 is a
    // multiple of 256, i * 7 alone would repeat exactly, and a chunk copied from the wrong place
    // could pass.
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + i / 256);
    return bytes;
}

std::vector<uint8_t> Text(const std::string& text) { return {text.begin(), text.end()}; }

// The checksum a bit at a time, as the original deck computes it: each bit
// from the least significant enters the top, the register rotates left.
uint16_t BitByBitChecksum(const std::vector<uint8_t>& bytes) {
    uint16_t crc = 0;
    for (size_t i = 0; i < std::min(bytes.size(), kChunkRoom); ++i) {
        for (int bit = 0; bit < 8; ++bit) {
            // Traced for the byte 0x01 from a zero register: the set bit gives 0x8000, the next
            // line makes it 0x8810, and the rotation yields 0x1021. The top bit must be tested
            // after the data bit has entered it.
            if ((bytes[i] >> bit) & 1) crc ^= 0x8000;
            if (crc & 0x8000) crc ^= 0x0810;
            crc = static_cast<uint16_t>((crc << 1) | (crc >> 15));
        }
    }
    return crc;
}

struct ChecksumCase {
    // Becomes the suffix of the generated test's name, so it must be unique and hold just letters,
    // digits and underscores.
    const char* name;
    std::vector<uint8_t> bytes;
    uint16_t expected;
};

class ChecksumTest : public testing::TestWithParam<ChecksumCase> {};

TEST_P(ChecksumTest, MatchesKnownValue) {
    EXPECT_EQ(ChunkChecksum(GetParam().bytes), GetParam().expected);
}

// The header bytes are written as two adjacent literals because a hex escape takes in every hex
// digit after it: joined, \x05 would swallow the A of A.BIN. The 0xF91F expected here is the sum
// that ends the block in HeaderBlock.NamedABin.
INSTANTIATE_TEST_SUITE_P(Values, ChecksumTest,
                         testing::Values(ChecksumCase{"abc", Text("abc"), 0x971A},
                                         ChecksumCase{"single_zero", {0x00}, 0x0000},
                                         ChecksumCase{"check_string", Text("123456789"), 0x9184},
                                         ChecksumCase{"header_A_BIN",
                                                      Text("\xFF\x05"
                                                           "A.BIN"),
                                                      0xF91F}),
                         [](const auto& info) { return std::string(info.param.name); });

// The table-driven form gives the bit-by-bit checksum for every length, and
// covers no byte past a chunk's room.
TEST(ChunkChecksum, GivesTheBitByBitChecksumOverAChunksRoomAtMost) {
    // The fixed seed gives the same bytes on each run, so a failing length can be reproduced.
    std::mt19937 random(11);
    // Length 0 checks the empty sum, and the last length is one byte over the room, where both
    // forms must ignore the extra byte.
    for (size_t length = 0; length <= kChunkRoom + 1; ++length) {
        std::vector<uint8_t> data(length);
        for (auto& byte : data) byte = static_cast<uint8_t>(random());
        EXPECT_EQ(ChunkChecksum(data), BitByBitChecksum(data)) << length;
    }
    std::vector<uint8_t> long_data(100000, 0x55);
    EXPECT_EQ(ChunkChecksum(long_data), ChunkChecksum(std::vector<uint8_t>(kChunkRoom, 0x55)));
}

TEST(HeaderBlock, NamedABin) {
    std::vector<uint8_t> block;
    AppendHeaderBlock(block, "A.BIN");
    // After the two identifier bytes, 0xFF marks a header and 0x07 is the chunk length: the inner
    // 0xFF, the name length 5 and five letters. The checksum covers those seven bytes, not the
    // length before them, and is stored low byte first.
    const std::vector<uint8_t> expected = {0x00, 0x6A, 0xFF, 0x07, 0xFF, 0x05, 'A',
                                           '.',  'B',  'I',  'N',  0x1F, 0xF9};
    EXPECT_EQ(block, expected);
}

TEST(DataBlock, EmptyIsIdentifierAndZeroCount) {
    std::vector<uint8_t> block;
    AppendDataBlock(block, {});
    EXPECT_EQ(block, (std::vector<uint8_t>{0x00, 0x6A, 0x00}));
}

TEST(DataBlock, OfExactly256BytesIsOneChunkWithLengthZero) {
    const auto data = Pattern(256);
    std::vector<uint8_t> block;
    AppendDataBlock(block, data);
    // Three bytes of identifier and chunk count, then one chunk of 1 length byte, 256 data bytes
    // and 2 checksum bytes.
    ASSERT_EQ(block.size(), 3u + 259u);
    EXPECT_EQ(block[2], 1);
    // A length of 256 does not fit in a byte and is stored as 0. An empty block has no chunk at
    // all, so 0 is not ambiguous.
    EXPECT_EQ(block[3], 0);
    EXPECT_TRUE(std::equal(data.begin(), data.end(), block.begin() + 4));
    const uint16_t sum = ChunkChecksum(data);
    EXPECT_EQ(block[260], sum & 0xFF);
    EXPECT_EQ(block[261], sum >> 8);
}

TEST(DataBlock, Of300BytesIsAFullChunkAndOneOf44) {
    const auto data = Pattern(300);
    std::vector<uint8_t> block;
    AppendDataBlock(block, data);
    ASSERT_EQ(block.size(), 3u + 259u + 47u);
    EXPECT_EQ(block[2], 2);
    EXPECT_EQ(block[3], 0);
    // The second chunk starts right after the first one's 259 bytes. Its length is 300 - 256 = 44,
    // or 0x2C, and its checksum covers those 44 bytes alone.
    EXPECT_EQ(block[3 + 259], 0x2C);
    EXPECT_TRUE(std::equal(data.begin() + 256, data.end(), block.begin() + 3 + 259 + 1));
    const uint16_t sum = ChunkChecksum({data.begin() + 256, data.end()});
    EXPECT_EQ(block[block.size() - 2], sum & 0xFF);
    EXPECT_EQ(block[block.size() - 1], sum >> 8);
}

TEST(DataBlock, OfFullRoomIs16ChunksIn4147Bytes) {
    std::vector<uint8_t> block;
    AppendDataBlock(block, Pattern(4096));
    // 3 + 16 * 259 = 4147.
    ASSERT_EQ(block.size(), 4147u);
    EXPECT_EQ(block[2], 16);
    for (size_t i = 0; i < 16; ++i) EXPECT_EQ(block[3 + 259 * i], 0) << "chunk " << i;
}

struct SizeCase {
    uint64_t size;
    size_t blocks;
};

TEST(BlocksForFile, IsHeaderPlusSizeOver4096PlusOne) {
    // A size that is a multiple of 4096 still gets a closing data block, an empty one: 4096 gives
    // 1 + 1 + 1 = 3. The last size is 30 * 4096 - 1, the largest that stays at 31 blocks.
    for (const auto& [size, blocks] : {SizeCase{0, 2}, SizeCase{1, 2}, SizeCase{4095, 2},
                                       SizeCase{4096, 3}, SizeCase{122879, 31}}) {
        EXPECT_EQ(BlocksForFile(size), blocks) << "size " << size;
    }
}

TEST(ReadBlock, ReadsBackWhatWasWritten) {
    std::vector<uint8_t> area;
    AppendHeaderBlock(area, "GAME.BAS");
    const size_t data_start = area.size();
    const auto data = Pattern(1000);
    AppendDataBlock(area, data);

    const BlockView header = ReadBlock(area, 0);
    EXPECT_TRUE(header.id_ok);
    EXPECT_TRUE(header.IsHeader());
    EXPECT_TRUE(header.TagOk());
    EXPECT_FALSE(header.cut_short);
    EXPECT_EQ(header.name, "GAME.BAS");
    EXPECT_EQ(header.End(), data_start);

    const BlockView block = ReadBlock(area, static_cast<int64_t>(data_start));
    EXPECT_TRUE(block.id_ok);
    EXPECT_FALSE(block.IsHeader());
    EXPECT_FALSE(block.cut_short);
    // 1000 bytes are three chunks of 256 and one of 232.
    ASSERT_EQ(block.chunks.size(), 4u);
    std::vector<uint8_t> joined;
    for (const auto& chunk : block.chunks) {
        joined.insert(joined.end(), chunk.data.begin(), chunk.data.end());
        EXPECT_EQ(chunk.stored, ChunkChecksum({chunk.data.begin(), chunk.data.end()}));
    }
    EXPECT_EQ(joined, data);
    EXPECT_EQ(block.End(), area.size());
}

TEST(ReadBlock, StopsAtTheEndOfTheDataAreaWherever) {
    std::vector<uint8_t> full;
    AppendDataBlock(full, Pattern(600));
    for (size_t size = 0; size < full.size(); ++size) {
        const std::vector<uint8_t> area(full.begin(), full.begin() + size);
        const BlockView block = ReadBlock(area, 0);
        EXPECT_TRUE(block.cut_short) << "size " << size;
        for (const auto& chunk : block.chunks) {
            // The offset is that of the chunk's length byte, so its data starts one byte later and
            // must end inside the shortened area.
            EXPECT_LE(chunk.offset + 1 + chunk.data.size(), size) << "size " << size;
        }
    }
    EXPECT_FALSE(ReadBlock(full, 0).cut_short);
}

TEST(ReadBlock, HeaderCutInsideTheNameHasNoName) {
    std::vector<uint8_t> area;
    AppendHeaderBlock(area, "LONGNAME");
    // Six bytes come before the name, so nine leave three of its eight letters. The kind is still
    // readable, but a partial name must not be reported.
    area.resize(9);
    const BlockView block = ReadBlock(area, 0);
    EXPECT_TRUE(block.IsHeader());
    EXPECT_TRUE(block.cut_short);
    EXPECT_FALSE(block.name);
}

TEST(ReadBlock, StartOutsideTheAreaReadsNothing) {
    const std::vector<uint8_t> area = {0x00, 0x6A, 0x00};
    // 3 is the first offset past the area. The last start, 2^40, would become 0 if narrowed to 32
    // bits and would then find a valid block.
    for (const int64_t start : {int64_t{-1}, int64_t{3}, int64_t{4}, int64_t{1} << 40}) {
        const BlockView block = ReadBlock(area, start);
        EXPECT_FALSE(block.id_ok) << start;
        EXPECT_TRUE(block.cut_short) << start;
        EXPECT_FALSE(block.kind) << start;
    }
}

TEST(ReadBlock, WrongIdentifierIsStillInterpreted) {
    const std::vector<uint8_t> area = {0x01, 0x6A, 0x01, 0x01, 0x41, 0x00, 0x00};
    const BlockView block = ReadBlock(area, 0);
    EXPECT_FALSE(block.id_ok);
    ASSERT_EQ(block.chunks.size(), 1u);
    EXPECT_EQ(block.chunks[0].data[0], 0x41);
}

struct TagCase {
    const char* name;
    uint8_t chunk_length;
    uint8_t name_length;
    bool ok;
};

TEST(ReadBlock, HeaderTagComparesLengthsWithoutWrapping) {
    // The chunk length has to be the name length plus 2. With a name length of 255 that is 257,
    // which equals 1 if cut to a byte, so the sum must be compared in a wider type.
    for (const auto& [label, chunk_length, name_length, ok] :
         {TagCase{"agrees", 7, 5, true}, TagCase{"one_short", 6, 5, false},
          TagCase{"wraps_as_a_byte", 1, 255, false}}) {
        std::vector<uint8_t> area = {0x00, 0x6A, 0xFF, chunk_length, 0xFF, name_length};
        // Enough filler for the longest name and more, so that the answer depends on the two
        // lengths and not on the area ending early.
        area.resize(area.size() + name_length + 2 + 256, 'X');
        EXPECT_EQ(ReadBlock(area, 0).TagOk(), ok) << label;
    }
}

}  // namespace
