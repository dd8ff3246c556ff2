// SPDX-License-Identifier: GPL-2.0-or-later
#include "tape_signal.h"

#include <gtest/gtest.h>

#include "audio_steps.h"
#include "file_io.h"
#include "tape_blocks.h"
#include "test_deck.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A tape as Build lays it out: a file of two data blocks, then one of one,
// with a stray data block before the first header.
std::vector<Bytes> TwoFiles() {
    std::vector<Bytes> blocks(6);
    AppendDataBlock(blocks[0], Bytes(30, 1));
    AppendHeaderBlock(blocks[1], "ONE");
    AppendDataBlock(blocks[2], Bytes(300, 2));
    AppendDataBlock(blocks[3], Bytes(20, 0xFF));
    AppendHeaderBlock(blocks[4], "TWO");
    AppendDataBlock(blocks[5], Bytes(7, 0));
    return blocks;
}

TapeImage ImageOf(const std::vector<Bytes>& blocks) {
    return std::get<TapeImage>(ReadTapeImage(TapeImageBytes(blocks)));
}

// The signal synth writes, from the wave file it makes.
Bytes SynthesizedSamples(const std::vector<Bytes>& blocks, Speed speed) {
    TestDeck deck;
    WriteBytes(deck.Folder("tape.tap"), TapeImageBytes(blocks));
    EXPECT_EQ(BuildAudio(deck.Folder("tape.tap"), speed, deck.WavePath(), deck),
              Outcome::kComplete);
    const Bytes wave = ReadBytes(deck.WavePath());
    return Bytes(wave.begin() + 44, wave.end());
}

// Pulled in pieces of any size, the signal is the wave file's, sample for
// sample, and it ends where its last block does.
TEST(TapeSignal, PulledInAnyPiecesIsTheSynthesizedSignal) {
    for (const Speed speed : {Speed::kHalf, Speed::kNormal, Speed::kMax}) {
        SCOPED_TRACE(SpeedName(speed));
        const Bytes expected = SynthesizedSamples(TwoFiles(), speed);
        for (const size_t piece : {size_t{1}, size_t{7}, size_t{4410}, size_t{1} << 20}) {
            TapeSignal signal(ImageOf(TwoFiles()), speed);
            ASSERT_EQ(signal.LengthInSamples(), static_cast<int64_t>(expected.size()));
            Bytes pulled;
            Bytes buffer(piece);
            while (const size_t count = signal.Read(buffer)) {
                pulled.insert(pulled.end(), buffer.begin(), buffer.begin() + count);
                if (count < piece) break;
            }
            EXPECT_TRUE(pulled == expected) << "pieces of " << piece;
            EXPECT_EQ(signal.PositionInSamples(), signal.LengthInSamples());
            EXPECT_EQ(signal.Read(buffer), 0u);
        }
    }
}

// Where every block and file lies is known before a sample is made, and it is
// where the synthesized signal has them: each block's gap, leader and end.
TEST(TapeSignal, KnowsWhereEveryBlockAndFileLies) {
    const std::vector<Bytes> blocks = TwoFiles();
    const Bytes samples = SynthesizedSamples(blocks, Speed::kNormal);
    const TapeSignal signal(ImageOf(blocks), Speed::kNormal);
    ASSERT_EQ(signal.Blocks().size(), blocks.size());
    int64_t end = 0;
    for (const BlockTiming& block : signal.Blocks()) {
        SCOPED_TRACE(block.block);
        EXPECT_EQ(block.start_sample, end);
        EXPECT_EQ(block.GapSamples(), block.block == 1 ? 0 : kGapSamples);
        // The gap is high throughout; the leader starts with a high half, the block ends low.
        EXPECT_EQ(samples[static_cast<size_t>(block.leader_sample)], kHighLevel);
        if (block.block > 1) {
            EXPECT_EQ(samples[static_cast<size_t>(block.leader_sample - 1)], kHighLevel);
        }
        EXPECT_EQ(samples[static_cast<size_t>(block.end_sample - 1)], kLowLevel);
        end = block.end_sample;
    }
    EXPECT_EQ(end, static_cast<int64_t>(samples.size()));
    const std::vector<BlockTiming>& at = signal.Blocks();
    ASSERT_EQ(signal.Files().size(), 2u);
    EXPECT_EQ(signal.Files()[0].header_block, 2);
    EXPECT_EQ(signal.Files()[0].last_block, 4);
    EXPECT_EQ(signal.Files()[0].start_sample, at[1].start_sample);
    EXPECT_EQ(signal.Files()[0].end_sample, at[3].end_sample);
    EXPECT_EQ(signal.Files()[1].header_block, 5);
    EXPECT_EQ(signal.Files()[1].last_block, 6);
    EXPECT_EQ(signal.Files()[1].end_sample, signal.LengthInSamples());
}

struct SeekCase {
    const char* name;
    int64_t (*sample)(const TapeSignal&);
};

// Played from anywhere (a block's leader, inside its gap, in the middle of a
// data byte's pulses, its last sample), the signal goes on as from its start.
TEST(TapeSignal, PlaysOnFromWhereverItIsSought) {
    const Bytes samples = SynthesizedSamples(TwoFiles(), Speed::kMax);
    const SeekCase cases[] = {
        {"start", [](const TapeSignal&) { return int64_t{0}; }},
        {"leader", [](const TapeSignal& s) { return s.Blocks()[2].leader_sample; }},
        {"gap", [](const TapeSignal& s) { return s.Blocks()[4].start_sample + 1234; }},
        {"data byte",
         [](const TapeSignal& s) { return s.Blocks()[2].leader_sample + 75000 + 23 + 40; }},
        {"last sample", [](const TapeSignal& s) { return s.LengthInSamples() - 1; }},
    };
    for (const SeekCase& row : cases) {
        SCOPED_TRACE(row.name);
        TapeSignal signal(ImageOf(TwoFiles()), Speed::kMax);
        const int64_t from = row.sample(signal);
        signal.SeekToSample(from);
        EXPECT_EQ(signal.PositionInSamples(), from);
        Bytes pulled(samples.size());
        pulled.resize(signal.Read(pulled));
        EXPECT_TRUE(pulled == Bytes(samples.begin() + from, samples.end()));
    }
    TapeSignal signal(ImageOf(TwoFiles()), Speed::kMax);
    signal.SeekToSample(signal.LengthInSamples() + 10);
    EXPECT_EQ(signal.PositionInSamples(), signal.LengthInSamples());
    Bytes buffer(10);
    EXPECT_EQ(signal.Read(buffer), 0u);
    signal.SeekToSample(-5);
    EXPECT_EQ(signal.PositionInSamples(), 0);
}

TEST(TapeSignal, ATapeWithoutBlocksHasNoSignal) {
    TapeSignal signal(ImageOf({}), Speed::kNormal);
    EXPECT_EQ(signal.LengthInSamples(), 0);
    EXPECT_TRUE(signal.Blocks().empty() && signal.Files().empty());
    Bytes buffer(10);
    EXPECT_EQ(signal.Read(buffer), 0u);
}

// PLAY's lines for a signal are synth's, told at once.
TEST(TapeSignal, LoadingTellsTheLinesOfABuild) {
    TestDeck built;
    WriteBytes(built.Folder("tape.tap"), TapeImageBytes({{1, 2}, {3}}, "Two blocks"));
    BuildAudio(built.Folder("tape.tap"), Speed::kHalf, built.WavePath(), built, "TAPE.TAP");
    TestDeck loaded;
    const std::optional<TapeSignal> signal =
        LoadSignal(built.Folder("tape.tap"), Speed::kHalf, loaded, "TAPE.TAP");
    ASSERT_TRUE(signal);
    EXPECT_EQ(loaded.LogLines(), built.LogLines());
    EXPECT_FALSE(FileExists(loaded.WavePath()));
    TestDeck missing;
    EXPECT_FALSE(LoadSignal(missing.Folder("none.tap"), Speed::kNormal, missing));
    EXPECT_EQ(missing.LogLines().back(), "Process TERMINATED");
}

}  // namespace
