// SPDX-License-Identifier: GPL-2.0-or-later
#include "chunk_repair.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "tape_blocks.h"

namespace {

std::vector<uint8_t> Chunk(size_t size) {
    std::vector<uint8_t> chunk = {static_cast<uint8_t>(size)};
    for (size_t i = 0; i < size; ++i) chunk.push_back(static_cast<uint8_t>(i * 37 + 11));
    const uint16_t checksum = ChunkChecksum(ByteSpan(chunk).subspan(1));
    chunk.push_back(static_cast<uint8_t>(checksum & 0xFF));
    chunk.push_back(static_cast<uint8_t>(checksum >> 8));
    return chunk;
}

void Flip(std::vector<uint8_t>& chunk, size_t bit) {
    chunk[bit / 8] ^= static_cast<uint8_t>(1 << (bit % 8));
}

// Leans as a decoder gives them for the bits as heard: each backs its bit by
// 0.9, or by what backing gives (below 0 where it leans the other way).
std::vector<float> Leans(const std::vector<uint8_t>& heard, const std::map<size_t, float>& backing,
                         float others = 0.9f) {
    std::vector<float> leans;
    for (size_t bit = 0; bit < 8 * heard.size(); ++bit) {
        const auto given = backing.find(bit);
        const float back = given == backing.end() ? others : given->second;
        leans.push_back((heard[bit / 8] >> (bit % 8)) & 1 ? back : -back);
    }
    return leans;
}

struct RepairCase {
    const char* name;
    size_t size;                     // the chunk's data bytes
    std::vector<size_t> damage;      // bits flipped in it, from its length byte's first
    std::map<size_t, float> unsure;  // bits the decoder backed less than 0.9
    std::optional<int32_t> mended;   // bits changed back, or refused
    float others = 0.9f;
};

class RepairTest : public testing::TestWithParam<RepairCase> {};

TEST_P(RepairTest, MendsTheDamageOrLeavesTheChunkAsHeard) {
    const RepairCase& c = GetParam();
    const std::vector<uint8_t> original = Chunk(c.size);
    std::vector<uint8_t> heard = original;
    for (const size_t bit : c.damage) Flip(heard, bit);
    const std::vector<float> leans = Leans(heard, c.unsure, c.others);
    std::vector<uint8_t> chunk = heard;
    EXPECT_EQ(RepairChunk(chunk, leans), c.mended);
    EXPECT_EQ(chunk, c.mended ? original : heard);
}

constexpr size_t kLast = 8 * (1 + 256 + 2) - 1;  // a full chunk's checksum's top bit

INSTANTIATE_TEST_SUITE_P(
    Cases, RepairTest,
    testing::Values(
        RepairCase{"whole", 256, {}, {}, 0},
        RepairCase{"one_data_bit", 256, {100}, {{100, 0.1f}, {200, 0.3f}, {300, 0.35f}}, 1},
        RepairCase{"one_checksum_bit", 256, {kLast}, {{kLast, 0.2f}, {900, 0.3f}}, 1},
        RepairCase{"two_bits_data_and_checksum",
                   256,
                   {600, kLast - 4},
                   {{600, 0.05f}, {kLast - 4, 0.2f}, {510, 0.1f}},
                   2},
        // The same where each unsure bit's next one is unlike it: the swaps
        // are cheaper than the pair and fill the tries before it.
        RepairCase{"pair_behind_cheaper_swaps",
                   256,
                   {40, kLast - 9},
                   {{40, 0.05f}, {kLast - 9, 0.2f}, {500, 0.1f}},
                   std::nullopt},
        RepairCase{"two_bits_of_a_short_last_chunk", 10, {20, 75}, {{20, 0.1f}, {75, 0.15f}}, 2},
        // In a noisy chunk a bit stands out only against the chunk's median.
        RepairCase{"noisy_chunk_one_bit_clearly_less_sure", 256, {333}, {{333, 0.05f}}, 1, 0.7f},
        RepairCase{"noisy_chunk_no_bit_stands_out", 256, {333}, {{333, 0.45f}}, std::nullopt, 0.7f},
        // The damage lies where the decoder was sure: elsewhere than in these bits.
        RepairCase{"clean_looking_chunk", 256, {100}, {}, std::nullopt},
        RepairCase{
            "unsure_bit_not_clearly_below_the_median", 256, {100}, {{100, 0.81f}}, std::nullopt},
        // Six less sure bits fill the tries before the wrong one is reached.
        RepairCase{
            "wrong_bit_seventh_least_sure",
            256,
            {100},
            {{100, 0.4f}, {10, 0.1f}, {20, 0.1f}, {30, 0.1f}, {40, 0.1f}, {50, 0.1f}, {60, 0.1f}},
            std::nullopt},
        // The right pair would be the tenth try: past the bound.
        RepairCase{"pair_past_the_sixth_try",
                   256,
                   {30, 40},
                   {{10, 0.01f}, {20, 0.02f}, {30, 0.03f}, {40, 0.04f}},
                   std::nullopt},
        // A 1 and a 0 read the wrong way round: the second pulse was weighed
        // from where the wrong first one ended, so only the first is unsure.
        RepairCase{"swapped_pair", 256, {100, 101}, {{100, 0.2f}}, 2},
        RepairCase{"swapped_pair_across_a_byte", 256, {111, 112}, {{111, 0.1f}}, 2},
        // Two like bits flipped change the timing: no swap.
        RepairCase{"like_bits_are_no_swap", 256, {99, 100}, {{99, 0.2f}}, std::nullopt},
        RepairCase{"three_bits",
                   256,
                   {100, 200, 300},
                   {{100, 0.1f}, {200, 0.1f}, {300, 0.1f}},
                   std::nullopt},
        // A length byte's change would move the checksum.
        RepairCase{"length_byte_unsure", 256, {100}, {{100, 0.1f}, {3, 0.2f}}, std::nullopt},
        RepairCase{"length_byte_wrong", 256, {2}, {{2, 0.1f}}, std::nullopt},
        // A length bit a little unsure, where the bits tried are far less so.
        RepairCase{"length_byte_surer_than_the_bits_tried",
                   256,
                   {100},
                   {{100, 0.1f}, {200, 0.2f}, {300, 0.25f}, {400, 0.3f}, {3, 0.94f}},
                   1,
                   1.0f}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RepairChunk, RefusesWhatItCannotRead) {
    std::vector<uint8_t> chunk = Chunk(256);
    Flip(chunk, 100);
    const std::vector<uint8_t> heard = chunk;
    const std::vector<float> leans = Leans(heard, {{100, 0.1f}});
    EXPECT_EQ(RepairChunk(chunk, std::span(leans).first(leans.size() - 1)), std::nullopt);
    EXPECT_EQ(RepairChunk(std::span(chunk).first(3), leans), std::nullopt);
    EXPECT_EQ(chunk, heard);
}

}  // namespace
