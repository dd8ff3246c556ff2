// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <optional>
#include <random>

#include "audio_steps.h"
#include "audio_test_support.h"
#include "media_player.h"
#include "playback.h"
#include "recording.h"
#include "tape_blocks.h"
#include "tape_signal.h"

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

// How the tape's signal reaches the sink.
enum class Played {
    kWaveFile,        // synth's wave file, read by the player
    kSignal,          // the tape signal, pulled by the player as PLAY does
    kSignalPlayback,  // the tape signal, pulled by the tool's playback, without an event loop
};

// How the sink's monitor is recorded.
enum class Heard {
    kPlayer,     // by the player, and saved by it as a wave file
    kRecording,  // by the tool's recording, without an event loop, its samples taken as they come
};

struct LoopBackCase {
    const char* name;
    size_t file_size;
    Played played;
    Heard heard = Heard::kPlayer;
};

void PrintTo(const LoopBackCase& row, std::ostream* out) { *out << row.name; }

class LoopBack : public testing::TestWithParam<LoopBackCase> {};

// Plays the tape at path as the row says, to its end; the failure that ended it early, if any.
std::optional<Failure> PlayToTheEnd(const std::string& path, Played played, TestDeck& deck) {
    std::optional<TapeSignal> signal = LoadSignal(path, Speed::kNormal, deck);
    EXPECT_TRUE(signal);
    if (!signal) return std::nullopt;
    const int64_t length = signal->LengthInSamples();
    if (played == Played::kSignalPlayback) {
        Playback playback = std::get<Playback>(Playback::Connect({}));
        playback.Play(*signal, kTapeFormat);
        EXPECT_TRUE(playback.WaitForEnd(120000));
        EXPECT_EQ(playback.HeardSamples(), length);
        return playback.failure();
    }
    MediaPlayer player;
    if (played == Played::kWaveFile) {
        EXPECT_EQ(BuildAudio(path, Speed::kNormal, deck.WavePath(), deck), Outcome::kComplete);
        EXPECT_EQ(ReadBytes(deck.WavePath()).size(), 44 + static_cast<size_t>(length));
        player.file_name = deck.WavePath();
        EXPECT_FALSE(player.Open());
    } else {
        EXPECT_FALSE(player.Open(std::make_unique<TapeSignal>(std::move(*signal)), kTapeFormat));
    }
    bool ended = false;
    player.on_notify = [&] { ended = player.Mode() == PlayerMode::kStopped; };
    player.Play();
    EXPECT_TRUE(WaitUntil([&] { return ended; }, 120000));
    EXPECT_EQ(player.PositionInSamples(), length);
    return player.TakeFailure();
}

// The end to end proof: a tape's audio, played into the null sink while its
// monitor is recorded, decodes into the tape's own blocks, by either decoder,
// whichever way it is played and heard. The test script runs it under PulseAudio and
// again under PipeWire's pulse service, which once lost every tape's last block.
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

    const std::string wave = deck.Folder("recording.wav");
    if (GetParam().heard == Heard::kRecording) {
        Recording recording = std::get<Recording>(Recording::Connect({}));
        recording.Record(kTapeFormat);
        const std::optional<Failure> failure = PlayToTheEnd(tape, GetParam().played, deck);
        EXPECT_FALSE(failure) << failure->subject();
        std::vector<uint8_t> samples = recording.TakeSamples();
        EXPECT_FALSE(samples.empty());
        EXPECT_FALSE(recording.WaitForEnd(300));  // the silence that ends the last block
        recording.Stop();
        const std::vector<uint8_t> rest = recording.TakeSamples();
        samples.insert(samples.end(), rest.begin(), rest.end());
        EXPECT_EQ(static_cast<int64_t>(samples.size()), recording.HeardSamples());
        EXPECT_FALSE(recording.failure());
        WriteWave(wave, samples);
    } else {
        MediaPlayer recorder;
        recorder.file_name = wave;
        WriteWave(recorder.file_name, {});
        EXPECT_FALSE(recorder.Open());
        recorder.StartRecording();
        const std::optional<Failure> failure = PlayToTheEnd(tape, GetParam().played, deck);
        EXPECT_FALSE(failure) << failure->subject();
        RunEventsFor(300);  // the silence after the closing pulse ends the last block
        recorder.Stop();
        recorder.Save();
        recorder.Close();
    }

    for (const auto& [decoder, options] :
         {std::pair{"exact", kExactDecoding}, std::pair{"tolerant", DecodeOptions{}}}) {
        SCOPED_TRACE(decoder);
        deck.ClearLog();
        deck.save_answer = deck.Folder(std::string(decoder) + ".tap");
        DecodeRecording(wave, deck.temp_dir, deck, deck, options);
        EXPECT_EQ(deck.LogLines().back(), "Process complete");
        EXPECT_EQ(ReadBytes(*deck.save_answer), TapeImageBytes(blocks));
    }
}

INSTANTIATE_TEST_SUITE_P(
    NormalSpeed, LoopBack,
    testing::Values(LoopBackCase{"SmallOneDataBlock", 700, Played::kWaveFile},
                    // A full block of 16 chunks, then a short last one.
                    LoopBackCase{"LargeFullBlockThenAShortOne", 5000, Played::kWaveFile},
                    LoopBackCase{"SignalPulledByThePlayer", 700, Played::kSignal},
                    LoopBackCase{"SignalPulledByThePlayback", 300, Played::kSignalPlayback},
                    LoopBackCase{"PlayedAndRecordedWithoutAnEventLoop", 5000,
                                 Played::kSignalPlayback, Heard::kRecording}),
    [](const testing::TestParamInfo<LoopBackCase>& info) { return info.param.name; });

}  // namespace
