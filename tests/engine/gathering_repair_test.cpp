// SPDX-License-Identifier: GPL-2.0-or-later
// A gathering mends the damaged chunks of a block heard with its leans before
// the block is kept, tells each repair apart from the damage, and tells where
// in the recording each chunk left damaged lies.
#include <gtest/gtest.h>

#include <random>

#include "gathering.h"
#include "progress_log.h"
#include "tape_blocks.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

constexpr double kByteSeconds = 0.01;
constexpr size_t kChunk2 = kBlockPrefix + kChunkStride;  // its length byte
constexpr size_t kChunk3 = kBlockPrefix + 2 * kChunkStride;

size_t DataBit(size_t chunk, size_t byte, size_t bit) { return 8 * (chunk + 1 + byte) + bit; }

struct GatheringCase {
    const char* name;
    std::vector<size_t> damage;  // bits of the data block flipped, each heard unsure
    bool leans = true;           // as the tolerant decoder hears; the exact one gives none
    bool repair = true;
    double start = 5;  // the data block's first byte, in seconds
    Lines lines;       // after the block's own
    std::vector<int32_t> damaged;
    std::vector<int32_t> repaired;
};

// The header block whole, then a data block of three chunks damaged as the case says.
class GatheringRepairTest : public testing::TestWithParam<GatheringCase> {
protected:
    GatheringRepairTest() {
        std::mt19937 random(5);
        Bytes data(700);
        for (auto& byte : data) byte = static_cast<uint8_t>(random());
        AppendHeaderBlock(header_, "MENDED.BIN");
        AppendDataBlock(block_, data);
    }

    HeardBlock Heard(int32_t number, const Bytes& original, const GatheringCase& c,
                     double start) const {
        HeardBlock heard;
        heard.number = number;
        heard.end_sample = 1000 * number;
        heard.bytes = original;
        for (const size_t bit : c.damage)
            heard.bytes[bit / 8] ^= static_cast<uint8_t>(1 << bit % 8);
        if (BlockHealth health = CheckBlockHealth(heard.bytes); !health.Whole())
            heard.damage = health;
        for (size_t at = 0; at < heard.bytes.size(); ++at) {
            heard.byte_times.push_back(start + kByteSeconds * static_cast<double>(at));
        }
        if (!c.leans) return heard;
        for (size_t bit = 0; bit < 8 * heard.bytes.size(); ++bit) {
            const bool unsure = std::find(c.damage.begin(), c.damage.end(), bit) != c.damage.end();
            const float backing = unsure ? 0.1f : 0.9f;
            heard.leans.push_back((heard.bytes[bit / 8] >> bit % 8) & 1 ? backing : -backing);
        }
        return heard;
    }

    Bytes header_, block_;
};

TEST_P(GatheringRepairTest, MendsWhatTheLeansPointAtAndTellsTheRest) {
    const GatheringCase& c = GetParam();
    ProgressLog log;
    Gathering gathering(log, nullptr, true, c.repair);
    gathering.Heard(Heard(1, header_, {}, 0));
    gathering.Heard(Heard(2, block_, c, c.start));
    const Lines expected = [&] {
        Lines lines = {"....1. block found", "....2. block found"};
        lines.insert(lines.end(), c.lines.begin(), c.lines.end());
        return lines;
    }();
    EXPECT_EQ(log.Lines(), expected);
    const DecodedRecording heard = gathering.Heard();
    EXPECT_EQ(heard.damaged, c.damaged);
    EXPECT_EQ(heard.repaired, c.repaired);
    // The image keeps the mended bytes: as sent when every chunk was mended.
    const bool whole = c.damaged.empty();
    EXPECT_EQ(
        Bytes(heard.images.at(0).Block(2).begin(), heard.images.at(0).Block(2).end()) == block_,
        whole);
    EXPECT_EQ(heard.blocks.at(1).damage.has_value(), !c.damage.empty());
    if (heard.blocks.at(1).damage) {
        EXPECT_EQ(heard.blocks.at(1).damage->Whole(), whole);
    }
}

const size_t kOneBit = DataBit(kChunk2, 10, 3);
const std::vector<size_t> kTwoBits = {DataBit(kChunk3, 0, 0), DataBit(kChunk3, 180, 7)};
const std::vector<size_t> kThreeBits = {DataBit(kChunk2, 1, 1), DataBit(kChunk2, 2, 2),
                                        DataBit(kChunk2, 3, 3)};

INSTANTIATE_TEST_SUITE_P(
    Cases, GatheringRepairTest,
    testing::Values(
        GatheringCase{"whole", {}, true, true, 5, {}, {}, {}},
        GatheringCase{
            "one_bit", {kOneBit}, true, true, 5, {"....Block 2 chunk 2 repaired: 1 bit"}, {}, {2}},
        GatheringCase{
            "two_bits", kTwoBits, true, true, 5, {"....Block 2 chunk 3 repaired: 2 bits"}, {}, {2}},
        GatheringCase{"three_bits_stay_damaged",
                      kThreeBits,
                      true,
                      true,
                      5,
                      {"....Block 2 damaged: chunk 2 at 0:07.620"},
                      {2},
                      {}},
        GatheringCase{
            "one_chunk_mended_one_not",
            {kThreeBits[0], kThreeBits[1], kThreeBits[2], kTwoBits[0], kTwoBits[1]},
            true,
            true,
            83.456 - kByteSeconds* kChunk2,
            {"....Block 2 chunk 3 repaired: 2 bits", "....Block 2 damaged: chunk 2 at 1:23.456"},
            {2},
            {2}},
        GatheringCase{"past_an_hour",
                      kThreeBits,
                      true,
                      true,
                      3723.5 - kByteSeconds* kChunk2,
                      {"....Block 2 damaged: chunk 2 at 1:02:03.500"},
                      {2},
                      {}},
        GatheringCase{"repair_off",
                      {kOneBit, kTwoBits[0], kTwoBits[1]},
                      true,
                      false,
                      5,
                      {"....Block 2 damaged: chunk 2 at 0:07.620, chunk 3 at 0:10.210"},
                      {2},
                      {}},
        GatheringCase{"no_leans",
                      {kOneBit},
                      false,
                      true,
                      5,
                      {"....Block 2 damaged: chunk 2 at 0:07.620"},
                      {2},
                      {}}),
    [](const auto& info) { return std::string(info.param.name); });

// Blocks as the exact decoder hands them, with neither leans nor times: the damage is told as it
// was.
TEST(GatheringRepair, AChunkWithoutItsTimeIsToldByNumberOnly) {
    ProgressLog log;
    Gathering gathering(log, nullptr, false);
    Bytes block;
    AppendDataBlock(block, Bytes(300, 7));
    block[10] ^= 1;
    HeardBlock heard;
    heard.number = 1;
    heard.bytes = block;
    heard.damage = CheckBlockHealth(block);
    gathering.Heard(heard);
    EXPECT_EQ(log.Lines(), (Lines{"....1. block found", "....Block 1 damaged: chunk 1"}));
}

}  // namespace
