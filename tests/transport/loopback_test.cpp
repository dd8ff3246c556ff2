// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <atomic>
#include <random>

#include "audio_steps.h"
#include "audio_test_support.h"
#include "media_player.h"
#include "pulse_audio.h"
#include "tape_blocks.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A tape of one file of random content, laid out as Build lays it out: its
// header block, then data blocks of up to 4096 bytes.
std::vector<Bytes> FileBlocks(size_t size) {
    std::mt19937 random(static_cast<unsigned>(size));
    Bytes data(size);
    for (auto& byte : data) byte = static_cast<uint8_t>(random());
    std::vector<Bytes> blocks(1);
    AppendHeaderBlock(blocks[0], "LOOPBACK");
    for (size_t at = 0; at < size; at += 4096) {
        blocks.emplace_back();
        AppendDataBlock(blocks.back(),
                        ByteSpan(data).subspan(at, std::min<size_t>(4096, size - at)));
    }
    return blocks;
}

struct LoopBackCase {
    const char* name;
    size_t file_size;
};

void PrintTo(const LoopBackCase& row, std::ostream* out) { *out << row.name; }

class LoopBack : public testing::TestWithParam<LoopBackCase> {};

// The end to end proof: a tape's audio, played into the null sink while its
// monitor is recorded, decodes into the tape's own blocks, by either decoder.
// The test script runs it under PulseAudio and again under PipeWire's pulse
// service, which once lost every tape's last block.
TEST_P(LoopBack, APlayedTapeRecordsAndDecodesIntoTheSameBlocks) {
    if (!AudioServerGiven()) {
        GTEST_SKIP() << "needs the private audio server (scripts/audio-server.sh; under "
                        "VORI_AUDIO_SERVER=pipewire, Debian's pipewire, pipewire-pulse and "
                        "wireplumber as well)";
    }
    const std::vector<Bytes> blocks = FileBlocks(GetParam().file_size);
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
    ASSERT_TRUE(WaitUntil([&] { return ended; }, 120000));
    EXPECT_EQ(player.error_message, "");
    RunEventsFor(300);  // the silence after the closing pulse ends the last block
    recorder.Stop();
    recorder.Save();
    recorder.Close();

    for (const auto& [decoder, options] :
         {std::pair{"exact", kExactDecoding}, std::pair{"tolerant", DecodeOptions{}}}) {
        SCOPED_TRACE(decoder);
        deck.ClearLog();
        deck.save_answer = deck.Folder(std::string(decoder) + ".tap");
        DecodeRecording(recorder.file_name, deck.temp_dir, deck, deck, options);
        EXPECT_EQ(deck.LogLines().back(), "Process complete");
        EXPECT_EQ(ReadBytes(*deck.save_answer), TapeImageBytes(blocks));
    }
}

// A stream fed while it plays, as PLAY would feed it while the synthesis still
// runs: fed in pieces at twice the playing rate, so the server keeps asking for
// samples not yet there, it still carries every block.
TEST(FedStream, FedWhileItPlaysRecordsAndDecodesIntoTheSameBlocks) {
    if (!AudioServerGiven()) GTEST_SKIP() << "needs the private audio server";
    const std::vector<Bytes> blocks = FileBlocks(300);
    TestDeck deck;
    const std::string tape = deck.Folder("in.tap");
    WriteBytes(tape, TapeImageBytes(blocks));
    BuildAudio(tape, Speed::kNormal, deck.WavePath(), deck);
    ASSERT_EQ(deck.LogLines().back(), "Process complete");
    const Bytes wave = ReadBytes(deck.WavePath());
    const ByteSpan samples = ByteSpan(wave).subspan(44);

    MediaPlayer recorder;
    recorder.file_name = deck.Folder("recording.wav");
    WriteWave(recorder.file_name, {});
    recorder.Open();
    recorder.StartRecording();

    PulseContext context("VORI test");
    std::atomic<bool> drained = false;
    std::string error;
    std::string failure;  // under the lock
    std::unique_ptr<PulseStream> stream;
    {
        auto lock = context.Lock();
        stream = PulseStream::PlayFed(context, {PA_SAMPLE_U8, 44'100, 1},
                                      {.drained = [&] { drained = true; },
                                       .failed = [&](const std::string& why) { failure = why; }},
                                      error);
    }
    ASSERT_TRUE(stream) << error;
    constexpr size_t kPiece = 4'410;  // 100 ms, fed every 50 ms
    for (size_t at = 0; at < samples.size(); at += kPiece) {
        {
            auto lock = context.Lock();
            stream->Feed(samples.subspan(at, std::min(kPiece, samples.size() - at)));
        }
        RunEventsFor(50);
    }
    {
        auto lock = context.Lock();
        EXPECT_GT(stream->BytesDone(), 0) << "nothing was heard before the last sample came";
        stream->Finish();
    }
    ASSERT_TRUE(WaitUntil([&] { return drained.load(); }, 60000));
    {
        auto lock = context.Lock();
        EXPECT_EQ(failure, "");
        EXPECT_EQ(stream->BytesDone(), static_cast<int64_t>(samples.size()));
        stream.reset();
    }
    RunEventsFor(300);
    recorder.Stop();
    recorder.Save();
    recorder.Close();

    deck.ClearLog();
    deck.save_answer = deck.Folder("out.tap");
    DecodeRecording(recorder.file_name, deck.temp_dir, deck, deck, kExactDecoding);
    EXPECT_EQ(deck.LogLines().back(), "Process complete");
    EXPECT_EQ(ReadBytes(*deck.save_answer), TapeImageBytes(blocks));
}

// PLAY's own path: the build feeds a player opened to be fed, block by block,
// while it plays; the monitor hears every block, and the wave file written
// beside it holds the same audio.
TEST(FedStream, APlayerFedByTheBuildRecordsAndDecodesIntoTheSameBlocks) {
    if (!AudioServerGiven()) GTEST_SKIP() << "needs the private audio server";
    const std::vector<Bytes> blocks = FileBlocks(700);
    TestDeck deck;
    const std::string tape = deck.Folder("in.tap");
    WriteBytes(tape, TapeImageBytes(blocks));

    MediaPlayer recorder;
    recorder.file_name = deck.Folder("recording.wav");
    WriteWave(recorder.file_name, {});
    recorder.Open();
    recorder.StartRecording();

    MediaPlayer player;
    player.OpenFed({PA_SAMPLE_U8, 44'100, 1});
    bool ended = false;
    player.on_notify = [&] { ended = player.Mode() == PlayerMode::kStopped; };
    player.Play();
    const bool stop = false;
    PlayerFeed feed(player, stop);
    ASSERT_EQ(BuildAudio(tape, Speed::kNormal, deck.WavePath(), deck, {}, &feed),
              Outcome::kComplete);
    player.FinishFeeding();
    const Bytes wave = ReadBytes(deck.WavePath());
    EXPECT_EQ(player.Length(), static_cast<int64_t>(wave.size() - 44) * 1000 / 44100);
    ASSERT_TRUE(WaitUntil([&] { return ended; }, 120000));
    EXPECT_EQ(player.error_message, "");
    EXPECT_EQ(player.Offset(), static_cast<int64_t>(wave.size() - 44));
    RunEventsFor(300);
    recorder.Stop();
    recorder.Save();
    recorder.Close();

    deck.ClearLog();
    deck.save_answer = deck.Folder("out.tap");
    DecodeRecording(recorder.file_name, deck.temp_dir, deck, deck, kExactDecoding);
    EXPECT_EQ(deck.LogLines().back(), "Process complete");
    EXPECT_EQ(ReadBytes(*deck.save_answer), TapeImageBytes(blocks));
}

INSTANTIATE_TEST_SUITE_P(NormalSpeed, LoopBack,
                         testing::Values(LoopBackCase{"SmallOneDataBlock", 700},
                                         // A full block of 16 chunks, then a short last one.
                                         LoopBackCase{"LargeFullBlockThenAShortOne", 5000}),
                         [](const testing::TestParamInfo<LoopBackCase>& info) {
                             return info.param.name;
                         });

}  // namespace
