// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include "audio_steps.h"
#include "file_io.h"
#include "file_limit.h"
#include "test_deck.h"

namespace {

using Lines = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;
using RunList = std::vector<SampleRun>;

// Builds the image's audio as PLAY does; the wave file's bytes.
Bytes Synthesize(TestDeck& deck, const std::string& tape_path, Speed speed = Speed::kNormal,
                 Outcome* outcome = nullptr) {
    const Outcome built = BuildAudio(tape_path, speed, deck.WavePath(), deck);
    if (outcome) *outcome = built;
    // Empty when no wave file was left, which is how a test sees that none was made.
    return ReadBytes(deck.TempPath("~vedori.wav"));
}

Bytes SynthesizeBlocks(TestDeck& deck, const std::vector<Bytes>& blocks,
                       Speed speed = Speed::kNormal) {
    const std::string path = deck.Folder("tape.tap");
    WriteBytes(path, TapeImageBytes(blocks));
    return Synthesize(deck, path, speed);
}

// The runs of one pulse repeated.
void AddPulses(RunList& runs, size_t high, size_t low, int count = 1) {
    // High half first. Each pulse adds two runs, so indexes into the runs are twice the pulse
    // counts.
    for (int i = 0; i < count; ++i) {
        runs.push_back({151, high});
        runs.push_back({104, low});
    }
}

TEST(SynthesisTest, ReportsEveryStepOfATwoBlockTape) {
    TestDeck deck;
    const std::string path = deck.Folder("tape.tap");
    WriteBytes(path, TapeImageBytes({{1, 2}, {3}}, "Two blocks"));
    Outcome outcome;
    Synthesize(deck, path, Speed::kNormal, &outcome);
    EXPECT_EQ(
        deck.LogLines(),
        (Lines{"Processing file:", path, "Two blocks", "..File type: EP TAPE", "..Speed: NORMAL",
               "..Building audio...", "....RIFF header written", "....Block 1 written",
               "....Block 2 written", "..Audio built", "Process complete"}));
    EXPECT_EQ(outcome, Outcome::kComplete);
}

TEST(SynthesisTest, OneByteBlockAtNormalSpeedIsLeaderSyncBitsTrailerAndClosingPulse) {
    TestDeck deck;
    const Bytes file = SynthesizeBlocks(deck, {{0x01}});
    RunList expected;
    AddPulses(expected, 9, 9, 5000);
    AddPulses(expected, 15, 15);
    // Bits go lowest first: 0x01 is a 1 of 7 + 7 samples, then seven 0s of 11 + 11.
    AddPulses(expected, 7, 7);
    AddPulses(expected, 11, 11, 7);
    AddPulses(expected, 9, 9, 4);
    AddPulses(expected, 9, 15);
    EXPECT_EQ(Runs(file, 44), expected);
    // The RIFF size counts what follows its own first 8 bytes, the data size what follows the
    // 44-byte header.
    EXPECT_EQ(Le32(file, 4), file.size() - 8);
    EXPECT_EQ(Le32(file, 40), file.size() - 44);
}

TEST(SynthesisTest, EveryBlockButTheFirstFollowsAGapAndAnEmptyBlockStillSounds) {
    TestDeck deck;
    const Bytes file = SynthesizeBlocks(deck, {{5}, {}});
    const auto runs = Runs(file, 44);
    // Leader, sync, trailer and closing pulse: 5006 pulses, and one per bit.
    const size_t first_block = 2 * (5006 + 8);
    ASSERT_EQ(runs.size(), first_block + 2 * 5006);
    EXPECT_EQ(runs[0], (SampleRun{151, 9}));
    // The gap is held at the high level and so joins the leader's first half pulse: 100009 samples
    // in one run, which is why the count above has no run for the gap.
    EXPECT_EQ(runs[first_block], (SampleRun{151, 100000 + 9}));
}

// Highs and lows are samples per half pulse. The closing pulse pairs the leader's high half with
// the sync's low half, as in 9 and 15 at normal speed.
struct SpeedCase {
    const char* name;
    Speed speed;
    const char* message;
    size_t leader_high, leader_low, sync_high, sync_low, one_high, one_low, closing_high,
        closing_low;
};

TEST(SynthesisTest, EachSpeedHasItsPeriodsAndClosingPulse) {
    const SpeedCase cases[] = {
        {"half", Speed::kHalf, "..Speed: HALF", 18, 18, 30, 30, 14, 14, 18, 30},
        {"normal", Speed::kNormal, "..Speed: NORMAL", 9, 9, 15, 15, 7, 7, 9, 15},
        {"max", Speed::kMax, "..Speed: MAX", 7, 8, 11, 12, 5, 6, 7, 12},
    };
    for (const auto& row : cases) {
        TestDeck deck;
        // 0xFF sends eight 1s, so the first bit shows the 1's period whatever the bit order.
        const Bytes file = SynthesizeBlocks(deck, {{0xFF}}, row.speed);
        const auto runs = Runs(file, 44);
        // At two runs per pulse the leader fills 0 to 9999 and the sync 10000 and 10001, so the
        // first bit starts at 10002.
        ASSERT_EQ(runs.size(), 2u * (5000 + 1 + 8 + 4 + 1)) << row.name;
        EXPECT_EQ(runs[0], (SampleRun{151, row.leader_high})) << row.name;
        EXPECT_EQ(runs[1], (SampleRun{104, row.leader_low})) << row.name;
        EXPECT_EQ(runs[10000], (SampleRun{151, row.sync_high})) << row.name;
        EXPECT_EQ(runs[10001], (SampleRun{104, row.sync_low})) << row.name;
        EXPECT_EQ(runs[10002], (SampleRun{151, row.one_high})) << row.name;
        EXPECT_EQ(runs[10003], (SampleRun{104, row.one_low})) << row.name;
        EXPECT_EQ(runs[runs.size() - 2], (SampleRun{151, row.closing_high})) << row.name;
        EXPECT_EQ(runs.back(), (SampleRun{104, row.closing_low})) << row.name;
        // A tape without a title logs no line for it, which puts the speed fourth.
        EXPECT_EQ(deck.LogLines()[3], row.message) << row.name;
    }
}

TEST(SynthesisTest, MaxSpeedZeroBitPutsItsOddSampleLow) {
    TestDeck deck;
    const auto runs = Runs(SynthesizeBlocks(deck, {{0x00}}, Speed::kMax), 44);
    // A 0 lasts 17 samples here, which don't halve evenly: 8 high and 9 low, as the leader's 15
    // split into 7 and 8.
    EXPECT_EQ(runs[10002], (SampleRun{151, 8}));
    EXPECT_EQ(runs[10003], (SampleRun{104, 9}));
}

TEST(SynthesisTest, ATapeWithoutBlocksIsTheHeaderAlone) {
    TestDeck deck;
    const std::string path = deck.Folder("empty.tap");
    WriteBytes(path, TapeImageBytes({}));
    const Bytes file = Synthesize(deck, path);
    ASSERT_EQ(file.size(), 44u);
    // 44 - 8 = 36: the header's remainder with no samples after it.
    EXPECT_EQ(Le32(file, 4), 36u);
    EXPECT_EQ(Le32(file, 40), 0u);
    EXPECT_EQ(Lines(deck.LogLines().begin() + 3, deck.LogLines().end()),
              (Lines{"..Speed: NORMAL", "..Building audio...", "....RIFF header written",
                     "..Audio built", "Process complete"}));
}

TEST(SynthesisTest, AnyOtherFilePlaysAsOneBlock) {
    TestDeck deck;
    const std::string path = deck.Folder("program.bin");
    WriteBytes(path, {0x01});
    const Bytes file = Synthesize(deck, path);
    // The first wave is already in memory, so this synthesis may overwrite its file. The same byte
    // gives the same bits, so the lengths must agree.
    EXPECT_EQ(file.size(), SynthesizeBlocks(deck, {{0x01}}).size());
    EXPECT_EQ(deck.LogLines()[0], "Processing file:");
}

TEST(SynthesisTest, ThirtyOneBlocksFillTheTable) {
    TestDeck deck;
    SynthesizeBlocks(deck, std::vector<Bytes>(31, Bytes{7}));
    const auto& lines = deck.LogLines();
    // Third from the end, as "..Audio built" and "Process complete" come after the last block.
    EXPECT_EQ(lines[lines.size() - 3], "....Block 31 written");
}

TEST(SynthesisTest, AnUnreadableTapeMakesNoFile) {
    TestDeck deck;
    Outcome outcome;
    const Bytes file = Synthesize(deck, deck.Folder("missing.tap"), Speed::kNormal, &outcome);
    EXPECT_TRUE(file.empty());
    EXPECT_EQ(deck.LogLines().back(), "Process TERMINATED");
    // A tape that loads has logged four lines by its speed alone; here the fourth already ends the
    // run.
    EXPECT_EQ(deck.LogLines().size(), 4u);
    EXPECT_EQ(outcome, Outcome::kTerminated);
}

TEST(SynthesisTest, AWaveFileThatCannotBeCreatedStopsBeforeAnyBlock) {
    TestDeck deck;
    const std::string path = deck.Folder("tape.tap");
    WriteBytes(path, TapeImageBytes({{1}}));
    // This folder is never made, so creating the wave fails; the tape was written elsewhere and
    // still loads.
    deck.temp_dir = deck.Folder("no such folder") + "/";
    Outcome outcome;
    Synthesize(deck, path, Speed::kNormal, &outcome);
    EXPECT_EQ(Lines(deck.LogLines().end() - 4, deck.LogLines().end()),
              (Lines{"..Speed: NORMAL", "..Building audio...", "Can't create WAVE",
                     "Process TERMINATED"}));
    EXPECT_EQ(outcome, Outcome::kTerminated);
}

TEST(SynthesisTest, AFailedWriteRemovesThePartialFile) {
    TestDeck deck;
    const std::string path = deck.Folder("tape.tap");
    WriteBytes(path, TapeImageBytes({{1}, {2}}));
    Outcome outcome;
    {
        // Each block takes 90294 samples of one byte, so block 1 ends at 90338 with the header and
        // the gap at 190338; 200000 falls in block 2's leader. The braces end the limit's life
        // before the checks.
        FileSizeLimit limit(200000);
        Synthesize(deck, path, Speed::kNormal, &outcome);
    }
    EXPECT_EQ(Lines(deck.LogLines().end() - 3, deck.LogLines().end()),
              (Lines{"....Block 1 written", "Can't write WAVE", "Process TERMINATED"}));
    EXPECT_FALSE(FileExists(deck.TempPath("~vedori.wav")));
    EXPECT_EQ(outcome, Outcome::kTerminated);
}

}  // namespace
