// SPDX-License-Identifier: GPL-2.0-or-later
// A recording with pulses misread where the decoder was unsure: the decoding
// mends them by the checksum and ends whole, or, without repair, names the
// damage where it lies.
#include <gtest/gtest.h>

#include <random>

#include "degraded_signal.h"
#include "gathering.h"
#include "tape_blocks.h"
#include "test_deck.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

constexpr int32_t kBlock = 2;

// A header block and a data block of three chunks.
TapeImage ThreeChunks() {
    std::mt19937 random(21);
    Bytes header, data(700), block;
    std::generate(data.begin(), data.end(), [&] { return static_cast<uint8_t>(random()); });
    AppendHeaderBlock(header, "REPAIR.BIN");
    AppendDataBlock(block, data);
    TapeImage tape;
    AppendBlock(tape, header);
    AppendBlock(tape, block);
    return tape;
}

struct Misread {
    size_t byte;  // in the data block
    int bit;
};

degraded::Recording WithPulses(const TapeImage& tape, const std::vector<Misread>& misreads,
                               int32_t one_as, int32_t zero_as) {
    degraded::Recording r = degraded::Synthesized(tape, Speed::kNormal);
    const auto places = degraded::PlaceBlocks(tape, Speed::kNormal);
    for (auto m = misreads.rbegin(); m != misreads.rend(); ++m) {
        const bool one = (tape.Block(kBlock)[m->byte] >> m->bit) & 1;
        degraded::BendPulse(r, tape, places, kBlock, m->byte, m->bit, one ? one_as : zero_as,
                            Speed::kNormal);
    }
    degraded::Pad(r, 0.2);
    return r;
}

// A pulse a sample past where a 1 and a 0 meet: read wrong, but with doubt.
// One in the first chunk, two in the second.
const std::vector<Misread> kMisreads = {{132, 4}, {270, 6}, {362, 2}};
constexpr int32_t kOneAs = 19, kZeroAs = 17;

struct Decoded {
    Lines lines;
    DecodedRecording heard;
    Outcome outcome;
};

Decoded Decode(const degraded::Recording& r, bool repair) {
    TestDeck deck;
    deck.save_answer = deck.Folder("out.tap");
    LiveDecoding live(deck.temp_dir, r.rate, deck, repair);
    EXPECT_TRUE(live.Start());
    live.Push(r.samples);
    const Outcome outcome = live.Finish(&deck);
    return {deck.LogLines(), live.Heard(), outcome};
}

bool Told(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(RepairDecodingTest, MisreadBitsAreMendedAndTheRunEndsWhole) {
    const TapeImage tape = ThreeChunks();
    const degraded::Recording r = WithPulses(tape, kMisreads, kOneAs, kZeroAs);
    const Decoded whole = Decode(r, true);
    EXPECT_TRUE(Told(whole.lines, "....Block 2 chunk 1 repaired: 1 bit"));
    EXPECT_TRUE(Told(whole.lines, "....Block 2 chunk 2 repaired: 2 bits"));
    EXPECT_EQ(whole.lines.back(), "Process complete");
    EXPECT_EQ(whole.outcome, Outcome::kComplete);
    EXPECT_EQ(whole.heard.repaired, std::vector<int32_t>{kBlock});
    EXPECT_TRUE(whole.heard.damaged.empty());
    ASSERT_EQ(whole.heard.images.size(), 1u);
    EXPECT_EQ(whole.heard.images[0].data, tape.data);

    // Without repair the same bits are the damage, told where it lies.
    const Decoded kept = Decode(r, false);
    const auto places = degraded::PlaceBlocks(tape, Speed::kNormal);
    const auto at = [&](size_t chunk) {
        const size_t first = kBlockPrefix + kChunkStride * (chunk - 1);
        return RecordingTime(static_cast<double>(places[kBlock - 1].byte_starts[first]) /
                             degraded::kSynthesisRate);
    };
    EXPECT_TRUE(
        Told(kept.lines, "....Block 2 damaged: chunk 1 at " + at(1) + ", chunk 2 at " + at(2)))
        << testing::PrintToString(kept.lines);
    EXPECT_EQ(kept.lines.back(), "Process TERMINATED");
    EXPECT_EQ(kept.heard.damaged, std::vector<int32_t>{kBlock});
    EXPECT_TRUE(kept.heard.repaired.empty());
    EXPECT_NE(kept.heard.images[0].data, tape.data);
}

}  // namespace
