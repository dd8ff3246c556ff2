// SPDX-License-Identifier: GPL-2.0-or-later
// A recording decoded while it comes in, as the deck's RECORD does: the same
// lines and the same image as decoding the saved recording afterwards.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "audio_steps.h"
#include "synthesis.h"
#include "tape_blocks.h"
#include "test_deck.h"
#include "wave_file.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Lines = std::vector<std::string>;

// A file as the Enterprise writes it, its header block and a data block,
// synthesized at Normal speed.
class LiveDecodingTest : public testing::Test {
protected:
    LiveDecodingTest() {
        std::mt19937 random(13);
        Bytes data(700), header, block;
        for (auto& byte : data) byte = static_cast<uint8_t>(random());
        AppendHeaderBlock(header, "LIVE.BIN");
        AppendDataBlock(block, data);
        blocks_ = {header, block};
        WriteBytes(deck_.Folder("in.tap"), TapeImageBytes(blocks_));
        BuildAudio(deck_.Folder("in.tap"), Speed::kNormal, deck_.Folder("rec.wav"), deck_);
        samples_ = ReadBytes(deck_.Folder("rec.wav"));
        samples_.erase(samples_.begin(), samples_.begin() + kWaveHeaderSize);
        deck_.ClearLog();
    }

    // What the device hands over: 40 ms at a time. The device goes on
    // recording after the tape has ended: a tenth of a second of mid level.
    void PushAll(LiveDecoding& live) {
        Bytes heard = samples_;
        heard.insert(heard.end(), kSamplesPerSecond / 10, 128);
        for (size_t at = 0; at < heard.size(); at += 1764) {
            const size_t count = std::min<size_t>(1764, heard.size() - at);
            live.PushBytes(std::span<const uint8_t>(heard).subspan(at, count));
        }
    }

    TestDeck deck_;
    std::vector<Bytes> blocks_;
    Bytes samples_;
};

TEST_F(LiveDecodingTest, TellsTheLinesOfTheLaterDecodingAsTheBlocksComeIn) {
    deck_.save_answer = deck_.Folder("later.tap");
    EXPECT_EQ(DecodeRecording(deck_.Folder("rec.wav"), deck_.temp_dir, deck_, deck_),
              Outcome::kComplete);
    const Lines later = deck_.LogLines();
    deck_.ClearLog();

    deck_.save_answer = deck_.Folder("live.tap");
    LiveDecoding live(deck_.temp_dir, kSamplesPerSecond, deck_);
    ASSERT_TRUE(live.Start());
    PushAll(live);
    // Heard before the end: only the last gathering lines and the save are left.
    const Lines& heard = deck_.LogLines();
    EXPECT_NE(std::find(heard.begin(), heard.end(), "....2. block found"), heard.end());
    EXPECT_EQ(deck_.save_dialog_runs, 1);
    EXPECT_EQ(live.Finish(&deck_), Outcome::kComplete);
    EXPECT_EQ(deck_.save_dialog_runs, 2);

    Lines live_lines = deck_.LogLines();
    const std::string said = "..File: " + deck_.Folder("live.tap") + " saved";
    std::replace(live_lines.begin(), live_lines.end(), said,
                 "..File: " + deck_.Folder("later.tap") + " saved");
    EXPECT_EQ(live_lines, later);
    EXPECT_EQ(ReadBytes(deck_.Folder("live.tap")), TapeImageBytes(blocks_));
    EXPECT_EQ(live.Heard().images.at(0).BlockCount(), 2);
}

// A recording cut short by the device ends with the device's failure and
// offers no save; what was heard can still be saved afterwards.
TEST_F(LiveDecodingTest, ACutRecordingEndsWithItsFailureAndCanBeSavedLater) {
    LiveDecoding live(deck_.temp_dir, kSamplesPerSecond, deck_);
    ASSERT_TRUE(live.Start());
    PushAll(live);
    EXPECT_EQ(live.Finish(nullptr, Failure::DeviceFailed("Connection terminated")),
              Outcome::kTerminated);
    EXPECT_EQ(deck_.save_dialog_runs, 0);
    const Lines& lines = deck_.LogLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(Lines(lines.end() - 3, lines.end()),
              (Lines{"..Gathering complete", "..Audio device: Connection terminated",
                     "Process TERMINATED"}));

    const DecodedRecording heard = live.Heard();
    deck_.ClearLog();
    deck_.save_answer = deck_.Folder("again.tap");
    EXPECT_EQ(SaveDecodedRecording(heard, deck_.temp_dir, deck_, deck_), Outcome::kComplete);
    EXPECT_EQ(deck_.LogLines(),
              (Lines{"..Saving TEMP file", "..File: " + deck_.Folder("again.tap") + " saved",
                     "Process complete"}));
    EXPECT_EQ(ReadBytes(deck_.Folder("again.tap")), TapeImageBytes(blocks_));
    EXPECT_FALSE(FileExists(deck_.TempPath("~vedori.tap")));
}

// Saving a damaged recording again names its damage again.
TEST_F(LiveDecodingTest, SavingADamagedRecordingAgainNamesTheDamage) {
    DecodedRecording recording;
    recording.images.resize(1);
    AppendBlock(recording.images[0], blocks_[0]);
    recording.damaged = {1};
    deck_.save_answer = deck_.Folder("damaged.tap");
    EXPECT_EQ(SaveDecodedRecording(recording, deck_.temp_dir, deck_, deck_), Outcome::kTerminated);
    EXPECT_EQ(deck_.LogLines().end()[-2], "..Damaged blocks: 1");
    EXPECT_EQ(ReadBytes(deck_.Folder("damaged.tap")), TapeImageBytes({blocks_[0]}));
}

// Each block's place in the signal, as the deck reads the playing block from it.
TEST(SynthesisSpansTest, EachBlockTellsItsStretchAndGap) {
    class Spans : public Progress {
    public:
        void Emit(const Event& event) override {
            if (const auto* block = std::get_if<event::BlockSynthesized>(&event))
                told.push_back(*block);
        }
        std::vector<event::BlockSynthesized> told;
    } spans;
    TestDeck deck;
    WriteBytes(deck.Folder("in.tap"), TapeImageBytes({{1, 2, 3}, {4}, {}}));
    ASSERT_EQ(BuildAudio(deck.Folder("in.tap"), Speed::kNormal, deck.WavePath(), spans),
              Outcome::kComplete);
    ASSERT_EQ(spans.told.size(), 3u);
    int64_t end = 0;
    for (const auto& block : spans.told) {
        EXPECT_EQ(block.end_sample - block.samples, end) << block.block;
        EXPECT_EQ(block.gap, block.block == 1 ? 0 : int64_t{kGapSamples}) << block.block;
        end = block.end_sample;
    }
    EXPECT_EQ(static_cast<int64_t>(ReadBytes(deck.WavePath()).size()) - kWaveHeaderSize, end);
}

}  // namespace
