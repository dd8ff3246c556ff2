// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "audio_test_support.h"
#include "tape_blocks.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Runs a shell command line in folder; returns its exit status.
int Shell(const TempFolder& folder, const std::string& line) {
    // Without the exit, a failed cd would let the line run in the caller's directory. The quotes
    // keep a path with spaces whole.
    const std::string command = "cd '" + folder.path().string() + "' || exit 1; " + line;
    const int status = std::system(command.c_str());
    // std::system gives a wait status, not an exit status. A shell ended by a signal, or one that
    // could not be started, gives -1, which no test expects.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Each run gets a private folder of its own, as two decks would.
std::string Tool(const std::string& cache) {
    // The shell expands $PWD after Shell's cd, so the cache lies in the test's folder. The
    // assignment holds for this one command, so the result has to stand where a command begins.
    return "XDG_CACHE_HOME=$PWD/" + cache + " '" + std::string(VORI_TAPE_TOOL) + "'";
}

class ToolAudioTest : public testing::Test {
protected:
    void SetUp() override {
        if (!AudioServerGiven())
            GTEST_SKIP() << "needs the private audio server (scripts/audio-server.sh)";
    }
    TempFolder folder;
};

// Opening a fifo blocks until both ends are open, so the recorder's shell waits for exec 3>.
// Descriptor 3 then keeps the recorder's input open while play runs in the foreground. The 0.3 s
// let the last block's silence be recorded, the echo is the Enter, and wait lets the recorder
// finish writing before the files are read. The script's status is play's; the recorder's goes
// through record.status.
TEST_F(ToolAudioTest, RecordStoppedByEnterWhilePlayRunsGivesBackTheTape) {
    // A fixed seed gives the same tape on each run.
    std::mt19937 random(5);
    Bytes data(900);
    for (auto& byte : data) byte = static_cast<uint8_t>(random());
    // Blocks as the Enterprise writes them: the recording's checksums are checked.
    std::vector<Bytes> blocks(2);
    AppendHeaderBlock(blocks[0], "GAME");
    AppendDataBlock(blocks[1], data);
    WriteBytes(folder / "in.tap", TapeImageBytes(blocks));
    const std::string script =
        "mkfifo enter; (" + Tool("recorder") +
        " record out.tap < enter > record.log 2>&1; echo $? > record.status) &"
        " exec 3> enter; " +
        Tool("player") +
        " play in.tap > play.log 2>&1; played=$?;"
        " sleep 0.3; echo >&3; exec 3>&-; wait; exit $played";
    EXPECT_EQ(Shell(folder, script), 0);
    const auto played = ReadBytes(folder / "play.log");
    EXPECT_NE(std::string(played.begin(), played.end()).find("<<PLAYING...>>\n<<STOPPED>>\n"),
              std::string::npos);
    // The digit and newline that echo wrote for exit status 0.
    EXPECT_EQ(ReadBytes(folder / "record.status"), Bytes({'0', '\n'}));
    EXPECT_EQ(ReadBytes(folder / "out.tap"), TapeImageBytes(blocks));
}

// Both spellings are used, --device=NAME for record and --device NAME for play. A monitor is named
// as a source, the sink itself as a sink.
TEST_F(ToolAudioTest, NamedDevicesCarryTheTapeAcross) {
    std::vector<Bytes> blocks(2);
    AppendHeaderBlock(blocks[0], "NAMED");
    AppendDataBlock(blocks[1], Bytes(300, 0x5A));
    WriteBytes(folder / "in.tap", TapeImageBytes(blocks));
    const std::string script = "mkfifo enter; (" + Tool("recorder") +
                               " record --device=tape.monitor out.tap < enter > record.log 2>&1) &"
                               " exec 3> enter; " +
                               Tool("player") +
                               " play -q --device tape in.tap > play.log 2>&1; played=$?;"
                               " sleep 0.3; echo >&3; exec 3>&-; wait; exit $played";
    EXPECT_EQ(Shell(folder, script), 0);
    EXPECT_EQ(ReadBytes(folder / "out.tap"), TapeImageBytes(blocks));
    EXPECT_TRUE(ReadBytes(folder / "play.log").empty()) << "-q keeps only errors";
}

// Status 9 tells a sink that could not be made from a failed play. The trap is set right after
// loading, so the sink is unloaded on any later exit of the shell; its single quotes delay $module
// until then.
TEST_F(ToolAudioTest, PlayToAnotherSinkIsNotHeardOnTheTapeSinksMonitor) {
    WriteBytes(folder / "in.tap", TapeImageBytes({Bytes(200, 0x33)}));
    // A second sink for this test alone, taken away again whatever happens.
    const std::string script =
        "module=$(pactl load-module module-null-sink sink_name=elsewhere format=u8 rate=44100"
        " channels=1) || exit 9; trap 'pactl unload-module $module' EXIT;"
        " mkfifo enter; (" +
        Tool("recorder") +
        " record --device tape.monitor out.tap < enter > record.log 2>&1;"
        " echo $? > record.status) & exec 3> enter; " +
        Tool("player") +
        " play --device elsewhere in.tap > play.log 2>&1; played=$?;"
        " sleep 0.3; echo >&3; exec 3>&-; wait; exit $played";
    ASSERT_EQ(Shell(folder, script), 0);
    const auto log = ReadBytes(folder / "record.log");
    EXPECT_NE(std::string(log.begin(), log.end()).find("..No TAPE data found"), std::string::npos)
        << std::string(log.begin(), log.end());
    // With no data found, no tape file is left behind.
    EXPECT_FALSE(std::filesystem::exists(folder / "out.tap"));
}

TEST_F(ToolAudioTest, DevicesListsTheSinkAndItsMonitor) {
    ASSERT_EQ(Shell(folder, Tool("cache") + " devices > devices.log"), 0);
    const auto listed = ReadBytes(folder / "devices.log");
    const std::string text(listed.begin(), listed.end());
    // The tabs on both sides make the name match whole: a sink called tape.monitor would not pass
    // for tape.
    EXPECT_NE(text.find("sink\ttape\t"), std::string::npos) << text;
    EXPECT_NE(text.find("source\ttape.monitor\t"), std::string::npos) << text;
}

TEST_F(ToolAudioTest, AnUnknownDeviceIsRefusedByName) {
    WriteBytes(folder / "in.tap", TapeImageBytes({Bytes(10, 1)}));
    // The last row names a device that exists, but as a sink: record looks among the sources alone
    // and refuses it. Input comes from /dev/null, so no run waits for an Enter, and err.log is
    // written afresh for each row.
    const struct {
        const char* arguments;
        const char* error;
    } cases[] = {
        {"play --device nosuch in.tap",
         "vori-tape: nosuch: the audio server has no sink of that name"},
        {"record --device nosuch out.tap",
         "vori-tape: nosuch: the audio server has no source of that name"},
        {"record --device tape out.tap",
         "vori-tape: tape: the audio server has no source of that name"},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(Shell(folder,
                        Tool("cache") + " " + row.arguments + " < /dev/null > out.log 2> err.log"),
                  1)
            << row.arguments;
        const auto error = ReadBytes(folder / "err.log");
        EXPECT_NE(std::string(error.begin(), error.end()).find(row.error), std::string::npos)
            << std::string(error.begin(), error.end());
    }
}

// The loop waits up to 100 times 0.1 s for the playback to start, so the signal does not come too
// early. A shell without job control starts background commands with SIGINT ignored, so the tool
// has to install its own handler. Status 1 shows an orderly end; death by the signal would give
// 130.
TEST_F(ToolAudioTest, InterruptedPlayEndsCleanlyWithStatusOne) {
    WriteBytes(folder / "in.tap", TapeImageBytes({Bytes(2000, 0x55)}));
    const std::string script =
        Tool("player") +
        " play in.tap > play.log 2>&1 & player=$!;"
        " for i in $(seq 1 100); do grep -q PLAYING play.log && break; sleep 0.1; done;"
        " kill -INT $player; wait $player";
    EXPECT_EQ(Shell(folder, script), 1);
    const auto log = ReadBytes(folder / "play.log");
    EXPECT_NE(std::string(log.begin(), log.end()).find("<<STOPPED>>"), std::string::npos);
}

TEST_F(ToolAudioTest, RecordOfSilenceForASecondFindsNoData) {
    // Nothing plays into the sink, so the one second holds silence; a recording without a tape in
    // it counts as a failure, status 1.
    EXPECT_EQ(Shell(folder, Tool("recorder") + " record --seconds 1 out.tap < /dev/null > log"), 1);
    const auto log = ReadBytes(folder / "log");
    EXPECT_NE(std::string(log.begin(), log.end()).find("..No TAPE data found\nProcess aborted"),
              std::string::npos);
}

// The arguments go into the command line unquoted and are split by the shell. The error is a part
// that standard error must contain.
struct ToolCase {
    const char* name;
    const char* arguments;
    int status;
    const char* error;
};

void PrintTo(const ToolCase& row, std::ostream* out) { *out << row.name; }

class ToolFailureTest : public testing::TestWithParam<ToolCase> {};

// PULSE_SERVER points at a socket that does not exist in all rows, so no audio server is needed.
// The usage rows still have to end with 2, which means that bad arguments are refused before the
// server's absence is reported.
TEST_P(ToolFailureTest, EndsWithItsStatusAndSaysWhy) {
    TempFolder folder;
    WriteBytes(folder / "in.tap", TapeImageBytes({Bytes(10, 1)}));
    const std::string line = "PULSE_SERVER=unix:$PWD/no-server " + Tool("cache") + " " +
                             GetParam().arguments + " < /dev/null > out.log 2> err.log";
    EXPECT_EQ(Shell(folder, line), GetParam().status);
    const auto error = ReadBytes(folder / "err.log");
    EXPECT_NE(std::string(error.begin(), error.end()).find(GetParam().error), std::string::npos)
        << std::string(error.begin(), error.end());
}

// Status 1 is a run that failed, 2 a command line that was refused with the usage of its
// subcommand. An empty --device= is refused, not taken as the default device.
INSTANTIATE_TEST_SUITE_P(
    Tool, ToolFailureTest,
    testing::Values(
        ToolCase{"PlayWithoutServer", "play in.tap", 1, "VORI: The audio server cannot be reached"},
        ToolCase{"RecordWithoutServer", "record out.tap", 1,
                 "VORI: The audio server cannot be reached"},
        ToolCase{"UnknownSpeed", "play --speed slow in.tap", 2, "usage: vori-tape play"},
        ToolCase{"TwoTapes", "play in.tap in.tap", 2, "usage: vori-tape play"},
        ToolCase{"ZeroSeconds", "record --seconds 0 out.tap", 2, "usage: vori-tape record"},
        ToolCase{"SecondsNotANumber", "record --seconds ten out.tap", 2, "usage: vori-tape record"},
        ToolCase{"EmptyDevice", "play --device= in.tap", 2, "usage: vori-tape play"},
        ToolCase{"DevicesWithoutServer", "devices", 1,
                 "vori-tape: The audio server cannot be reached"}),
    [](const auto& info) { return std::string(info.param.name); });

// A server that takes the connection and never answers fails play within a few
// seconds, before anything is built and told complete.
TEST(ToolFailureTest, AServerThatNeverAnswersFailsBeforeAnythingIsComplete) {
    TempFolder folder;
    WriteBytes(folder / "in.tap", TapeImageBytes({Bytes(10, 1)}));
    // The socket listens but never accepts: the system completes the connection and no answer
    // follows. The loop waits until the socket file exists, as play would otherwise fail for lack
    // of it. play's status is kept in s because kill would overwrite $?.
    const std::string line =
        "python3 -c 'import socket, time; s = socket.socket(socket.AF_UNIX); s.bind(\"mute\"); "
        "s.listen(); time.sleep(60)' & while [ ! -S mute ]; do sleep 0.05; done; "
        "PULSE_SERVER=unix:$PWD/mute " +
        Tool("cache") + " play in.tap > out.log 2> err.log; s=$?; kill $!; exit $s";
    EXPECT_EQ(Shell(folder, line), 1);
    const auto error = ReadBytes(folder / "err.log");
    // Compared whole, not searched, so any further line on standard error fails the test.
    EXPECT_EQ(std::string(error.begin(), error.end()),
              "VORI: The audio server cannot be reached: it did not answer within 5 seconds\n");
    const auto log = ReadBytes(folder / "out.log");
    EXPECT_EQ(std::string(log.begin(), log.end()).find("Process complete"), std::string::npos);
}

}  // namespace
