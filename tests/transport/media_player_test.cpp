// SPDX-License-Identifier: GPL-2.0-or-later
#include "media_player.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "audio_test_support.h"
#include "tape_signal.h"

namespace {

// A player on a wave file in a private folder, with every notification's
// mode written down as the handler finds it.
class MediaPlayerTest : public testing::Test {
protected:
    void SetUp() override {
        // GTEST_SKIP returns from SetUp and the test body is then not run, so nothing connects
        // when no server is given.
        if (!AudioServerGiven())
            GTEST_SKIP() << "needs the private audio server (scripts/audio-server.sh)";
        player.file_name = folder / "tape.wav";
        // The mode is read when the notification is delivered, not when its cause happened, so a
        // command given before the events run changes what an earlier notification finds.
        player.on_notify = [this] { found.push_back(player.Mode()); };
    }

    // The file has to be there before Open reads it. Open returns a failure or nothing, so false
    // is success. An empty list makes a wave file without samples, which the recording tests start
    // from.
    void OpenOn(const std::vector<uint8_t>& samples) {
        WriteWave(player.file_name, samples);
        ASSERT_FALSE(player.Open());
    }

    // Returns once count is reached and does not rule out more; comparing found afterwards catches
    // an extra one.
    bool WaitForNotifications(size_t count) {
        return WaitUntil([&] { return found.size() >= count; });
    }

    // 50 ms is 2205 samples. The position shows that sound is moving, while Mode says kPlaying
    // right after the command.
    bool WaitUntilHeard() {
        return WaitUntil([&] { return player.PositionMs() > 50; });
    }

    TempFolder folder;
    MediaPlayer player;
    std::vector<PlayerMode> found;
};

using Modes = std::vector<PlayerMode>;

// Armed before OpenOn, so Open uses the arming up and queues a notification. Play runs before the
// event loop does, so that one finds kPlaying; the second, sent when the 300 ms tone ends, finds
// kStopped.
TEST_F(MediaPlayerTest, PlaysToTheEndAndTheLastNotificationFindsItStopped) {
    player.notify = true;
    OpenOn(Tone(300));
    player.Play();
    EXPECT_EQ(player.Mode(), PlayerMode::kPlaying);
    EXPECT_TRUE(found.empty()) << "a notification ran inside the command";

    ASSERT_TRUE(WaitForNotifications(2));
    EXPECT_EQ(found, (Modes{PlayerMode::kPlaying, PlayerMode::kStopped}));
    RunEventsFor(200);
    EXPECT_EQ(found.size(), 2u);
}

TEST_F(MediaPlayerTest, PauseHoldsThePlaybackAndPauseOrResumeCarriesOn) {
    OpenOn(Tone(5000));
    player.Play();
    ASSERT_TRUE(WaitUntilHeard());
    // Armed after Open and Play, so the notification waited for is Pause's own.
    player.notify = true;
    player.Pause();
    EXPECT_EQ(player.Mode(), PlayerMode::kPaused);
    ASSERT_TRUE(WaitForNotifications(1));
    EXPECT_EQ(found, (Modes{PlayerMode::kPaused}));
    RunEventsFor(400);  // what the sink had taken before the pause
    // Read after the settling time: a playback still running would move on by about 300 ms, far
    // beyond the 20 allowed.
    const int64_t held = player.PositionMs();
    RunEventsFor(300);
    EXPECT_NEAR(player.PositionMs(), held, 20);

    // No events run between these commands, so the notifications of the armed Pause and of Resume
    // are both delivered after Resume and both find kPlaying, although the mode was kPaused in
    // between. With the first kPaused that makes three; the unarmed Pause adds none.
    player.notify = true;
    player.Pause();
    EXPECT_EQ(player.Mode(), PlayerMode::kPlaying);
    player.Pause();  // not armed: pauses without a notification
    EXPECT_EQ(player.Mode(), PlayerMode::kPaused);
    player.Resume();  // notifies though not armed
    EXPECT_EQ(player.Mode(), PlayerMode::kPlaying);
    ASSERT_TRUE(WaitForNotifications(3));
    EXPECT_EQ(found, (Modes{PlayerMode::kPaused, PlayerMode::kPlaying, PlayerMode::kPlaying}));
    EXPECT_TRUE(WaitUntil([&] { return player.PositionMs() > held + 100; }));
    player.Close();
}

// An armed Stop brings two notifications, one for the playback it cuts short and one for the
// command itself. Both are delivered after Stop has returned, so both find kStopped.
TEST_F(MediaPlayerTest, StopCutsThePlaybackShortWithBothNotifications) {
    OpenOn(Tone(5000));
    player.Play();
    ASSERT_TRUE(WaitUntilHeard());
    RunEventsFor(50);
    found.clear();

    player.notify = true;
    player.Stop();
    EXPECT_EQ(player.Mode(), PlayerMode::kStopped);
    ASSERT_TRUE(WaitForNotifications(2));
    EXPECT_EQ(found, (Modes{PlayerMode::kStopped, PlayerMode::kStopped}));
}

// Pause acts on a playback. During a recording it leaves the mode as it is and sends nothing, even
// when armed.
TEST_F(MediaPlayerTest, PauseLeavesARecordingAlone) {
    OpenOn({});
    player.StartRecording();
    ASSERT_TRUE(WaitUntil([&] { return player.PositionMs() > 50; }));
    player.notify = true;
    player.Pause();
    EXPECT_EQ(player.Mode(), PlayerMode::kRecording);
    RunEventsFor(100);
    EXPECT_TRUE(found.empty());
    player.Stop();
}

TEST_F(MediaPlayerTest, RecordingIsSavedAsACanonicalWaveFile) {
    OpenOn({});
    player.StartRecording();
    EXPECT_EQ(player.Mode(), PlayerMode::kRecording);
    ASSERT_TRUE(WaitUntil([&] { return player.PositionMs() >= 300; }));
    player.Stop();
    player.Save();
    player.Close();

    const auto file = ReadBytes(player.file_name);
    // A sample is one byte here, so 300 ms is at least 13230 bytes after the 44 byte header.
    ASSERT_GE(file.size(), 44u + 44100 * 3 / 10);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
    // Both sizes in the header follow from the recorded length: a file of 13274 bytes has 13266
    // here, without the first 8 bytes, and 13230 in the data chunk, without the whole header.
    EXPECT_EQ(Le32(file, 4), file.size() - 8);
    EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(Le32(file, 16), 16u);
    EXPECT_EQ(Le16(file, 20), 1u);
    EXPECT_EQ(Le16(file, 22), 1u);
    EXPECT_EQ(Le32(file, 24), 44100u);
    // Bytes per second: 44100 samples of one channel and one byte. The next field, bytes per
    // sample frame, is 1 for the same reason.
    EXPECT_EQ(Le32(file, 28), 44100u);
    EXPECT_EQ(Le16(file, 32), 1u);
    EXPECT_EQ(Le16(file, 34), 8u);
    EXPECT_EQ(std::string(file.begin() + 36, file.begin() + 40), "data");
    EXPECT_EQ(Le32(file, 40), file.size() - 44);
}

TEST_F(MediaPlayerTest, SaveDuringARecordingWritesWhatWasRecordedSoFar) {
    OpenOn({});
    player.StartRecording();
    ASSERT_TRUE(WaitUntil([&] { return player.PositionMs() >= 200; }));
    player.Save();
    EXPECT_EQ(player.Mode(), PlayerMode::kRecording);
    // 200 ms is 8820 samples; the bound asks for more than half of that, 4410, beyond the header.
    EXPECT_GT(ReadBytes(player.file_name).size(), 44u + 44100 / 10);
    player.Close();
}

TEST_F(MediaPlayerTest, ARecordingCutByTheServerEndsStoppedAndKeepsWhatItGot) {
    SpareAudioServer server;
    {
        // The spare address holds for this block, long enough for Open to connect. The recording
        // below runs over that connection, which is why killing the spare server cuts it.
        ServerAddress spare(server.Address());
        OpenOn({});
    }
    player.StartRecording();
    ASSERT_TRUE(WaitUntil([&] { return player.PositionMs() >= 200; }));
    server.Kill();
    ASSERT_TRUE(WaitForNotifications(1));
    EXPECT_EQ(found, (Modes{PlayerMode::kStopped}));
    EXPECT_TRUE(player.TakeFailure());

    // The loss ends the recording but not the device, so Save still works and writes at least the
    // 8820 samples of the 200 ms waited for.
    player.Save();
    EXPECT_GE(ReadBytes(player.file_name).size(), 44u + 44100 / 5);
}

TEST_F(MediaPlayerTest, APlaybackCutByTheServerEndsStopped) {
    SpareAudioServer server;
    {
        ServerAddress spare(server.Address());
        OpenOn(Tone(5000));
    }
    player.Play();
    ASSERT_TRUE(WaitUntilHeard());
    server.Kill();
    // Nothing was armed: a playback's end notifies by itself, also when the server causes it.
    ASSERT_TRUE(WaitForNotifications(1));
    EXPECT_EQ(found, (Modes{PlayerMode::kStopped}));
}

TEST_F(MediaPlayerTest, OpenAfterTheServerWentAwayFails) {
    // Held by pointer so that the server can be taken down while its address stays set for the
    // second Open.
    auto server = std::make_unique<SpareAudioServer>();
    {
        ServerAddress spare(server->Address());
        OpenOn(Tone(100));
        server.reset();
        RunEventsFor(100);
        const std::optional<Failure> failure = player.Open();
        ASSERT_TRUE(failure);
        EXPECT_EQ(failure->kind(), Failure::kServerUnreachable);
    }
    // The failed Open does not leave the earlier device in place.
    EXPECT_EQ(player.Mode(), PlayerMode::kNotReady);
}

// The cut-short playback and the armed Close bring one notification each. The events run after
// Close has returned, so both find kNotReady, even the one that belongs to the playback.
TEST_F(MediaPlayerTest, NotificationsAfterCloseFindNoDevice) {
    OpenOn(Tone(5000));
    player.Play();
    player.notify = true;
    player.Close();
    ASSERT_TRUE(WaitForNotifications(2));  // the playback's and the Close's
    EXPECT_EQ(found, (Modes{PlayerMode::kNotReady, PlayerMode::kNotReady}));
    const std::optional<Failure> refused = player.Play();
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->kind(), Failure::kNoDeviceOpen);
}

// Open on a playing device cuts the playback short, which notifies without arming. By the time
// that is delivered the new device is open, so it finds kStopped, not kNotReady.
TEST_F(MediaPlayerTest, OpenClosesTheDeviceFirst) {
    OpenOn(Tone(5000));
    player.Play();
    EXPECT_FALSE(player.Open());
    EXPECT_EQ(player.Mode(), PlayerMode::kStopped);
    ASSERT_TRUE(WaitForNotifications(1));  // the cut-short playback's
    EXPECT_EQ(found, (Modes{PlayerMode::kStopped}));
}

using Command = void (*)(MediaPlayer&);

// One row: prepare runs unarmed, then command runs with notify set to armed. The count takes in
// all that is delivered afterwards, including what a playback started by prepare sends.
struct ArmingCase {
    const char* name;
    Command prepare;
    Command command;
    bool armed;
    size_t notifications;
};

// GoogleTest finds this by argument lookup and prints the row's name in place of its raw bytes.
void PrintTo(const ArmingCase& row, std::ostream* out) { *out << row.name; }

// The fixture already derives from testing::Test, so the parameter comes from WithParamInterface;
// TestWithParam would bring in a second Test base.
class ArmingTest : public MediaPlayerTest, public testing::WithParamInterface<ArmingCase> {};

TEST_P(ArmingTest, CommandNotifiesAsArmedAndUsesTheArmingUp) {
    OpenOn(Tone(2000));
    GetParam().prepare(player);
    // Set after prepare, whose commands would otherwise use the arming up.
    player.notify = GetParam().armed;
    GetParam().command(player);
    EXPECT_FALSE(player.notify);
    // Long enough for queued notifications, yet far shorter than the 2000 ms tone, so a playback
    // reaching its own end is not counted.
    RunEventsFor(150);
    EXPECT_EQ(found.size(), GetParam().notifications);
    player.Close();
}

// These wrappers give the commands one plain signature that fits Command, dropping any returned
// failure; Open alone checks its result.
void Nothing(MediaPlayer&) {}
void Open(MediaPlayer& p) { EXPECT_FALSE(p.Open()); }
void Play(MediaPlayer& p) { p.Play(); }
void PlayAndPause(MediaPlayer& p) { p.Play(), p.Pause(); }
void Stop(MediaPlayer& p) { p.Stop(); }
void Pause(MediaPlayer& p) { p.Pause(); }
void Resume(MediaPlayer& p) { p.Resume(); }
void Save(MediaPlayer& p) { p.Save(); }
void Close(MediaPlayer& p) { p.Close(); }

// Counts add up from three rules: an armed command notifies once, a playback cut short notifies
// once, and Resume notifies even unarmed. So StopArmed is 1 + 1 = 2 and StopUnarmed 1. Play itself
// sends nothing at its start, hence 0 within the 150 ms.
const ArmingCase kArmingCases[] = {
    {"OpenArmed", Nothing, Open, true, 1},
    {"OpenUnarmed", Nothing, Open, false, 0},
    {"StopArmed", Play, Stop, true, 2},
    {"StopUnarmed", Play, Stop, false, 1},
    {"SaveArmed", Nothing, Save, true, 1},
    {"SaveUnarmed", Nothing, Save, false, 0},
    {"CloseArmed", Nothing, Close, true, 1},
    {"CloseUnarmed", Nothing, Close, false, 0},
    {"PauseArmed", Play, Pause, true, 1},
    {"PauseUnarmed", Play, Pause, false, 0},
    {"PlayNotifiesOnlyAtItsEnd", Nothing, Play, false, 0},
    {"ResumeUnarmed", PlayAndPause, Resume, false, 1},
    {"ResumeWhilePlayingUnarmed", Play, Resume, false, 1},
};

INSTANTIATE_TEST_SUITE_P(Commands, ArmingTest, testing::ValuesIn(kArmingCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Unlike Command, this pointer type keeps the returned failure, since the refusal is what is
// tested. Lambdas without captures convert to it.
struct CommandCase {
    const char* name;
    std::optional<Failure> (*command)(MediaPlayer&);
};

void PrintTo(const CommandCase& row, std::ostream* out) { *out << row.name; }

class ClosedDeviceTest : public testing::TestWithParam<CommandCase> {};

// A refused command sends no notification although armed. There is no server check, as the player
// is never opened.
TEST_P(ClosedDeviceTest, CommandIsRefusedWithNoDeviceOpen) {
    MediaPlayer player;
    int notifications = 0;
    player.on_notify = [&] { ++notifications; };
    player.notify = true;
    const std::optional<Failure> refused = GetParam().command(player);
    ASSERT_TRUE(refused);
    EXPECT_EQ(FailureText(*refused), "No MCI device open");
    RunEventsFor(50);
    EXPECT_EQ(notifications, 0);
    EXPECT_EQ(player.Mode(), PlayerMode::kNotReady);
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ClosedDeviceTest,
    testing::Values(
        CommandCase{"Play", [](MediaPlayer& p) { return p.Play(); }},
        CommandCase{"PlayFromSample", [](MediaPlayer& p) { return p.PlayFromSample(10); }},
        CommandCase{"StartRecording", [](MediaPlayer& p) { return p.StartRecording(); }},
        CommandCase{"Stop", [](MediaPlayer& p) { return p.Stop(); }},
        CommandCase{"Pause", [](MediaPlayer& p) { return p.Pause(); }},
        CommandCase{"Resume", [](MediaPlayer& p) { return p.Resume(); }},
        CommandCase{"Save", [](MediaPlayer& p) { return p.Save(); }}),
    [](const auto& info) { return std::string(info.param.name); });

// Close on a closed device is not a command carried out: it sends nothing and, unlike the
// CloseArmed row on an open device, leaves the arming set.
TEST(ClosedDevice, CloseDoesNothing) {
    MediaPlayer player;
    int notifications = 0;
    player.on_notify = [&] { ++notifications; };
    player.notify = true;
    player.Close();
    RunEventsFor(50);
    EXPECT_EQ(notifications, 0);
    EXPECT_TRUE(player.notify);
}

struct UnusableFileCase {
    const char* name;
    std::vector<uint8_t> content;
};

void PrintTo(const UnusableFileCase& row, std::ostream* out) { *out << row.name; }

class UnusableFileTest : public testing::TestWithParam<UnusableFileCase> {};

TEST_P(UnusableFileTest, OpenGivesTheDeviceTextAndStaysClosed) {
    TempFolder folder;
    MediaPlayer player;
    player.file_name = folder / "bad.wav";
    WriteBytes(player.file_name, GetParam().content);
    const std::optional<Failure> failure = player.Open();
    ASSERT_TRUE(failure);
    // The text has to name the file, so the user learns which one could not be opened.
    EXPECT_NE(FailureText(*failure).find(player.file_name), std::string::npos)
        << FailureText(*failure);
    EXPECT_EQ(player.Mode(), PlayerMode::kNotReady);
}

std::vector<uint8_t> Text(const std::string& text) { return {text.begin(), text.end()}; }

// The Compressed row has a full 16 byte format chunk with format tag 2 where plain PCM has 1. Its
// 24 bytes are given with their length because of the zeros inside, and 12 more zeros fill up the
// chunk.
INSTANTIATE_TEST_SUITE_P(
    Files, UnusableFileTest,
    testing::Values(UnusableFileCase{"Empty", {}},
                    UnusableFileCase{"NotRiff", Text("hello, world")},
                    UnusableFileCase{"NoFormatChunk", Text("RIFF\4\0\0\0WAVEdata\0\0\0\0")},
                    UnusableFileCase{
                        "Compressed",
                        Text(std::string("RIFF\0\0\0\0WAVEfmt \x10\0\0\0\2\0\1\0", 24) +
                             std::string(12, '\0'))}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(NoAudioServer, OpenGivesTheServersText) {
    TempFolder folder;
    // The / binds before the +, so this is a socket path in the private folder, where nothing
    // listens. The wave file is good, which leaves the server as the reason for the failure.
    ServerAddress dead("unix:" + folder / "no-server");
    MediaPlayer player;
    player.file_name = folder / "tape.wav";
    WriteWave(player.file_name, Tone(100));
    const std::optional<Failure> failure = player.Open();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), Failure::kServerUnreachable);
    EXPECT_NE(failure->reason().find("Connection refused"), std::string::npos) << failure->reason();
    EXPECT_EQ(player.Mode(), PlayerMode::kNotReady);
    // The device lists nothing either, for the same reason.
    const AudioDevices devices = player.Devices(false);
    ASSERT_TRUE(std::holds_alternative<Failure>(devices));
    EXPECT_EQ(std::get<Failure>(devices).kind(), Failure::kServerUnreachable);
}

}  // namespace

namespace {

// What on_recorded hands over, piece by piece while recording and the rest at
// Stop, is the recording that Save then writes, byte for byte.
TEST_F(MediaPlayerTest, RecordedSamplesArriveAsTheyComeAndAddUpToTheRecording) {
    OpenOn({});
    std::vector<uint8_t> handed;
    int pieces = 0;
    player.on_recorded = [&](std::span<const uint8_t> samples) {
        handed.insert(handed.end(), samples.begin(), samples.end());
        ++pieces;
    };
    player.StartRecording();
    ASSERT_TRUE(WaitUntil([&] { return pieces >= 3; }));
    EXPECT_GT(handed.size(), 0u);
    RunEventsFor(200);
    player.Stop();
    // Counted after Stop, which has handed over the rest by the time it returns; Save must not
    // hand any of it over again.
    const int before_save = pieces;
    player.Save();
    EXPECT_EQ(pieces, before_save);
    const std::vector<uint8_t> saved = ReadBytes(player.file_name);
    ASSERT_GE(saved.size(), 44u);
    EXPECT_EQ(std::vector<uint8_t>(saved.begin() + 44, saved.end()), handed);
    player.Close();
}

// PlayFromSample starts within the samples, and the position counts from their first.
TEST_F(MediaPlayerTest, PlayFromStartsThereAndOffsetCountsFromTheFirstSample) {
    OpenOn(Tone(3000));
    player.notify = true;
    player.PlayFromSample(44100);
    // PositionMs counts from where this playback began, PositionInSamples from sample 0. So past
    // 100 ms means at least 44100 + 4410 = 48510 samples.
    ASSERT_TRUE(WaitUntil([&] { return player.PositionMs() > 100; }));
    EXPECT_GE(player.PositionInSamples(), 44100 + 4410);
    EXPECT_LT(player.PositionInSamples(), 3 * 44100);
    player.Stop();
    const int64_t stopped = player.PositionInSamples();
    EXPECT_GE(stopped, 44100);
    RunEventsFor(100);
    EXPECT_EQ(player.PositionInSamples(), stopped);
    // 441000 lies beyond the 132300 samples of the tone; the position ends at the length, not at
    // the number asked for.
    player.PlayFromSample(10 * 44100);  // past the end: nothing left to play
    ASSERT_TRUE(WaitUntil([&] { return player.Mode() == PlayerMode::kStopped; }));
    EXPECT_EQ(player.PositionInSamples(), 3 * 44100);
}

// Opened on a tape signal: the device pulls it as it plays, and Stop,
// Resume and PlayFromSample are positions in it; the playback ends after its
// last sample, and it plays again from its first.
TEST_F(MediaPlayerTest, ASignalPlaysFromWhereItIsAskedAndEndsAfterItsLast) {
    TapeSignal signal(
        std::get<TapeImage>(ReadTapeImage(TapeImageBytes({std::vector<uint8_t>(2000, 0x5A)}))),
        Speed::kNormal);
    const int64_t length = signal.LengthInSamples();
    player.notify = true;
    // The player gets a copy of its own to pull from; the local signal serves for the length.
    ASSERT_FALSE(player.Open(std::make_unique<TapeSignal>(signal), kTapeFormat));
    EXPECT_EQ(player.LengthMs(), length * 1000 / 44100);
    player.Play();
    EXPECT_EQ(player.Mode(), PlayerMode::kPlaying);
    ASSERT_TRUE(WaitUntilHeard());

    player.Stop();
    const int64_t stopped = player.PositionInSamples();
    EXPECT_GT(stopped, 0);
    // Resume also carries on after Stop, and the wait is for 100 ms beyond the stopped position.
    player.Resume();
    EXPECT_EQ(player.Mode(), PlayerMode::kPlaying);
    ASSERT_TRUE(WaitUntil([&] { return player.PositionInSamples() > stopped + 4410; }));
    // Half a second before the end, so the test reaches the end without playing the whole tape.
    const int64_t near_end = length - 44100 / 2;
    player.PlayFromSample(near_end);
    ASSERT_TRUE(WaitUntil([&] { return player.PositionInSamples() > near_end; }));
    found.clear();
    ASSERT_TRUE(WaitUntil([&] { return player.Mode() == PlayerMode::kStopped; }, 10000));
    EXPECT_FALSE(player.TakeFailure());
    EXPECT_EQ(player.PositionInSamples(), length);
    player.Play();
    ASSERT_TRUE(WaitUntilHeard());
    // A position below near_end shows that Play went back to the beginning instead of staying at
    // the end.
    EXPECT_LT(player.PositionInSamples(), near_end);
    player.Close();
    EXPECT_EQ(player.LengthMs(), 0);
    EXPECT_EQ(player.Mode(), PlayerMode::kNotReady);
}

// A device that refuses to start stays stopped and says why, once.
TEST_F(MediaPlayerTest, ADeviceThatRefusesToStartSaysWhy) {
    OpenOn(Tone(200));
    // Set after Open, which therefore succeeds: the name is used when the playback starts.
    player.device = "no-such-sink";
    player.Play();
    ASSERT_TRUE(WaitForNotifications(1));
    EXPECT_EQ(found.back(), PlayerMode::kStopped);
    const std::optional<Failure> failure = player.TakeFailure();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->kind(), Failure::kDeviceFailed);
    EXPECT_NE(failure->subject(), "");
    // TakeFailure hands the failure over and clears it. The device stays open, as its length still
    // shows.
    EXPECT_FALSE(player.TakeFailure());
    EXPECT_EQ(player.LengthMs(), 200);
    player.Close();
}

}  // namespace
