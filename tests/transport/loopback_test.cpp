#include <gtest/gtest.h>

#include <random>

#include "audio_steps.h"
#include "audio_test_support.h"
#include "media_player.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The end to end proof: a tape's audio, played into the null sink while its
// monitor is recorded, decodes into the tape's own blocks.
TEST(LoopBack, APlayedTapeRecordsAndDecodesIntoTheSameBlocks) {
    if (!AudioServerGiven())
        GTEST_SKIP() << "needs the private audio server (scripts/audio-server.sh)";
    std::mt19937 random(11);
    std::vector<Bytes> blocks = {Bytes(700), Bytes(1500)};
    for (auto& block : blocks) {
        for (auto& byte : block) byte = static_cast<uint8_t>(random());
    }
    TestDeck deck;
    const std::string tape = deck.Folder("in.tap");
    WriteBytes(tape, TapeImageBytes(blocks));
    BuildAudio(tape, Speed::kNormal, deck.WavePath(), deck);
    ASSERT_EQ(deck.LogLines().back(), "Process complete");

    MediaPlayer recorder;
    recorder.file_name = deck.Folder("recording.wav");
    WriteWave(recorder.file_name, {});
    recorder.Open();
    recorder.StartRecording();

    MediaPlayer player;
    player.file_name = deck.WavePath();
    player.Open();
    bool ended = false;
    player.on_notify = [&] { ended = player.Mode() == PlayerMode::kStopped; };
    player.Play();
    ASSERT_TRUE(WaitUntil([&] { return ended; }, 60000));
    RunEventsFor(300);  // the silence after the closing pulse ends the last block
    recorder.Stop();
    recorder.Save();
    recorder.Close();

    deck.save_answer = deck.Folder("out.tap");
    DecodeRecording(recorder.file_name, deck.temp_dir, deck, deck, kExactDecoding);
    EXPECT_EQ(deck.LogLines().back(), "Process complete");
    EXPECT_EQ(ReadBytes(*deck.save_answer), TapeImageBytes(blocks));
}

}  // namespace
