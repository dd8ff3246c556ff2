// SPDX-License-Identifier: GPL-2.0-or-later
#include "recording.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "audio_test_support.h"
#include "playback.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Takes what the recording has heard until it has heard enough, or ended, or
// ten seconds have passed; the pieces taken, in order.
std::vector<Bytes> TakeUntilHeard(Recording& recording, int64_t samples) {
    std::vector<Bytes> pieces;
    for (int waited = 0; recording.HeardSamples() < samples && waited < 10000; waited += 20) {
        if (recording.WaitForEnd(20)) break;
        if (Bytes piece = recording.TakeSamples(); !piece.empty()) pieces.push_back(piece);
    }
    return pieces;
}

size_t TotalSize(const std::vector<Bytes>& pieces) {
    size_t total = 0;
    for (const Bytes& piece : pieces) total += piece.size();
    return total;
}

class RecordingTest : public testing::Test {
protected:
    void SetUp() override {
        if (!AudioServerGiven())
            GTEST_SKIP() << "needs the private audio server (scripts/audio-server.sh)";
    }
};

// While a tone plays into the sink, its monitor's samples come in pieces as
// they are heard, the level shows the tone, and after Stop the rest is taken
// once: every sample heard is taken exactly once.
TEST_F(RecordingTest, SamplesArriveAsTheyAreHeardAndStopKeepsTheRest) {
    PcmSamples tone(kTapeFormat, Tone(3000));
    Playback playback = std::get<Playback>(Playback::Connect({}));
    Recording recording = std::get<Recording>(Recording::Connect({}));
    recording.Record(kTapeFormat);
    playback.Play(tone, kTapeFormat);
    std::vector<Bytes> pieces = TakeUntilHeard(recording, 44100);
    EXPECT_GE(pieces.size(), 3u);
    EXPECT_GT(recording.Level(), 20);  // the tone strays 23 and 24 from the mid level
    EXPECT_LE(recording.Level(), 128);
    recording.Stop();
    const int64_t heard = recording.HeardSamples();
    EXPECT_GE(heard, 44100);
    pieces.push_back(recording.TakeSamples());
    EXPECT_EQ(static_cast<int64_t>(TotalSize(pieces)), heard);
    EXPECT_TRUE(recording.TakeSamples().empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(recording.HeardSamples(), heard);
    EXPECT_TRUE(recording.WaitForEnd(0));
    EXPECT_FALSE(recording.failure());
}

// A server that goes away mid-recording ends it with the device's failure; what
// was heard before stays to be taken.
TEST_F(RecordingTest, AServerThatGoesAwayEndsItWithItsFailureAndKeepsWhatWasHeard) {
    SpareAudioServer server;
    ServerAddress spare(server.Address());
    Recording recording = std::get<Recording>(Recording::Connect({}));
    recording.Record(kTapeFormat);
    std::vector<Bytes> pieces = TakeUntilHeard(recording, 44100 / 5);
    ASSERT_GE(recording.HeardSamples(), 44100 / 5);
    server.Kill();
    ASSERT_TRUE(recording.WaitForEnd(10000));
    const std::optional<Failure> failure = recording.failure();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), Failure::kDeviceFailed);
    EXPECT_NE(failure->subject(), "");
    pieces.push_back(recording.TakeSamples());
    EXPECT_EQ(static_cast<int64_t>(TotalSize(pieces)), recording.HeardSamples());
}

// A source the server does not have ends the recording at once, saying why.
TEST_F(RecordingTest, ASourceThatRefusesEndsItAtOnceWithTheDevicesText) {
    Recording recording = std::get<Recording>(Recording::Connect("no-such-source"));
    recording.Record(kTapeFormat);
    ASSERT_TRUE(recording.WaitForEnd(5000));
    const std::optional<Failure> failure = recording.failure();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), Failure::kDeviceFailed);
    EXPECT_NE(failure->subject(), "");
    EXPECT_EQ(recording.HeardSamples(), 0);
    EXPECT_TRUE(recording.TakeSamples().empty());
}

// Without a server, neither a recording nor a playback connects: each gives
// the server's text, told in the one table's words.
TEST(NoAudioServer, ARecordingOrAPlaybackGivesTheServersText) {
    TempFolder folder;
    ServerAddress dead("unix:" + folder / "no-server");
    const std::variant<Recording, Failure> recording = Recording::Connect({});
    const std::variant<Playback, Failure> playback = Playback::Connect({});
    for (const Failure* failure :
         {std::get_if<Failure>(&recording), std::get_if<Failure>(&playback)}) {
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), Failure::kServerUnreachable);
        EXPECT_EQ(ShellLine(*failure, {}),
                  "The audio server cannot be reached: Connection refused");
    }
}

}  // namespace
