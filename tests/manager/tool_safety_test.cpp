// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "manager_deck.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;

// Starts vori-tape in the folder, as RunTool does, without waiting for it.
pid_t StartTool(const TempFolder& folder, const std::vector<std::string>& arguments) {
    const pid_t child = fork();
    if (child != 0) return child;
    if (chdir(folder.path().c_str()) != 0) _exit(127);
    setenv("HOME", folder.path().c_str(), 1);
    setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
    setenv("TMPDIR", (folder / "tmp").c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(VORI_TAPE_TOOL), const_cast<char*>("-q")};
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execv(VORI_TAPE_TOOL, argv.data());
    _exit(127);
}

// Everything in the folder but the run's known files.
std::vector<std::string> Strays(const fs::path& folder, const std::vector<std::string>& known) {
    std::vector<std::string> strays;
    for (const auto& entry : fs::directory_iterator(folder)) {
        const std::string name = entry.path().filename().string();
        if (std::find(known.begin(), known.end(), name) == known.end()) strays.push_back(name);
    }
    return strays;
}

struct Kill {
    const char* command;
    int signal;
    int after_ms;
};

// Killed at any moment, a run leaves the file it replaces whole: the old one or the new.
// Killed by a signal it can take, it also leaves nothing beside it and no temporary folder.
TEST(ToolInterruptTest, AKilledRunLeavesTheOldFileOrTheNewOneWhole) {
    const Kill kills[] = {
        {"synth", SIGTERM, 0}, {"synth", SIGTERM, 3}, {"synth", SIGTERM, 10}, {"synth", SIGINT, 20},
        {"synth", SIGHUP, 40}, {"synth", SIGKILL, 5}, {"synth", SIGKILL, 30}, {"build", SIGTERM, 0},
        {"build", SIGTERM, 2}, {"build", SIGINT, 5},  {"build", SIGKILL, 1},  {"build", SIGKILL, 4},
    };
    TempFolder folder;
    fs::create_directories(folder / "tmp");
    WriteBytes(folder / "BIG", Pattern(120000, 7));
    ASSERT_EQ(RunTool(folder, "build -q -o NEW.TAP BIG").status, 0);
    ASSERT_EQ(RunTool(folder, "synth -q --speed half NEW.TAP NEW.WAV").status, 0);
    const std::vector<uint8_t> old_bytes = Pattern(5000, 1);
    const std::vector<std::string> kKnown = {"BIG", "NEW.TAP", "NEW.WAV", "OLD",
                                             "tmp", "cache",   "stdout",  "stderr"};
    for (const Kill& kill : kills) {
        const std::string name = std::string(kill.command) + " " + strsignal(kill.signal) +
                                 " after " + std::to_string(kill.after_ms) + " ms";
        const bool synth = std::string(kill.command) == "synth";
        WriteBytes(folder / "OLD", old_bytes);
        const pid_t run = StartTool(
            folder, synth ? std::vector<std::string>{"synth", "--speed", "half", "NEW.TAP", "OLD"}
                          : std::vector<std::string>{"build", "-o", "OLD", "BIG"});
        std::this_thread::sleep_for(std::chrono::milliseconds(kill.after_ms));
        ::kill(run, kill.signal);
        int status = 0;
        ASSERT_EQ(waitpid(run, &status, 0), run) << name;
        const std::vector<uint8_t> left = ReadBytes(folder / "OLD");
        const std::vector<uint8_t> whole_new = ReadBytes(folder / (synth ? "NEW.WAV" : "NEW.TAP"));
        EXPECT_TRUE(left == old_bytes || left == whole_new)
            << name << ": " << left.size() << " bytes";
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), kill.signal) << name;
        }
        if (kill.signal == SIGKILL) {
            fs::remove_all(folder / "tmp");  // what no run can clean after itself
            fs::create_directories(folder / "tmp");
            for (const auto& stray : Strays(folder.path(), kKnown)) fs::remove(folder / stray);
            continue;
        }
        EXPECT_EQ(Strays(folder.path(), kKnown), std::vector<std::string>{}) << name;
        EXPECT_TRUE(fs::is_empty(folder / "tmp")) << name;
    }
}

}  // namespace

namespace {

// A source file, its image and the image's audio, for the cases below.
void WriteTape(const TempFolder& folder) {
    fs::create_directories(folder / "tmp");
    WriteBytes(folder / "A.BIN", Pattern(300));
    ASSERT_EQ(RunTool(folder, "build -q -o A.TAP A.BIN").status, 0);
    ASSERT_EQ(RunTool(folder, "synth -q --speed max A.TAP A.WAV").status, 0);
    ASSERT_EQ(link((folder / "A.TAP").c_str(), (folder / "LINKED.TAP").c_str()), 0);
}

// An output that is one of the inputs would be destroyed before it is read.
TEST(ToolSafetyTest, AnOutputThatIsAnInputIsRefusedBeforeAnythingIsWritten) {
    struct Row {
        const char* arguments;
        const char* said;
    };
    const Row rows[] = {
        {"synth A.TAP A.TAP",
         "vori-tape: A.TAP: is the same file as the input A.TAP; nothing written"},
        {"synth A.TAP LINKED.TAP",
         "vori-tape: LINKED.TAP: is the same file as the input A.TAP; nothing written"},
        {"decode A.WAV ./A.WAV",
         "vori-tape: ./A.WAV: is the same file as the input A.WAV; nothing written"},
        {"build -o A.BIN A.BIN",
         "vori-tape: A.BIN: is the same file as the input A.BIN; nothing written"},
        {"merge -o LINKED.TAP A.WAV A.TAP",
         "vori-tape: LINKED.TAP: is the same file as the input A.TAP; nothing written"},
    };
    TempFolder folder;
    WriteTape(folder);
    const auto tape = ReadBytes(folder / "A.TAP");
    const auto wave = ReadBytes(folder / "A.WAV");
    const auto source = ReadBytes(folder / "A.BIN");
    for (const Row& row : rows) {
        const ToolResult run = RunTool(folder, row.arguments);
        EXPECT_EQ(run.status, 1) << row.arguments;
        EXPECT_EQ(run.err, Lines{row.said}) << row.arguments;
        EXPECT_TRUE(run.out.empty()) << row.arguments;
        EXPECT_EQ(ReadBytes(folder / "A.TAP"), tape) << row.arguments;
        EXPECT_EQ(ReadBytes(folder / "A.WAV"), wave) << row.arguments;
        EXPECT_EQ(ReadBytes(folder / "A.BIN"), source) << row.arguments;
    }
}

// Devices, FIFOs and sockets: refused as inputs at once, never replaced as
// targets, and a FIFO nobody reads never holds the run.
TEST(ToolSafetyTest, SpecialFilesNeverHangARunNorBecomeRegularFiles) {
    struct Row {
        const char* arguments;
        int status;
        const char* said;  // the last line on standard error; empty: none
    };
    const Row rows[] = {
        {"decode FIFO OUT.TAP", 1, "vori-tape: FIFO: not a regular file"},
        {"decode SOCKET OUT.TAP", 1, "vori-tape: SOCKET: not a regular file"},
        {"decode /dev/zero OUT.TAP", 1, "vori-tape: /dev/zero: not a regular file"},
        {"synth FIFO OUT.WAV", 1, "vori-tape: FIFO: Can't read TAPE: not a regular file"},
        {"build -o OUT.TAP /dev/zero", 1,
         "vori-tape: /dev/zero: Can't read file: not a regular file"},
        {"merge -o OUT.TAP FIFO", 1, ""},
        {"build -o FIFO A.BIN", 1,
         "vori-tape: FIFO: Can't save TAPE: no program reads from this FIFO"},
        {"synth A.TAP FIFO", 1,
         "vori-tape: FIFO: Can't create WAVE: no program reads from this FIFO"},
        {"decode A.WAV SOCKET", 1,
         "vori-tape: SOCKET: could not be written: a socket cannot be written as a file"},
        {"build -o /dev/null A.BIN", 0, ""},
    };
    TempFolder folder;
    WriteTape(folder);
    ASSERT_EQ(mkfifo((folder / "FIFO").c_str(), 0600), 0);
    ASSERT_EQ(RunToolLine(folder,
                          "python3 -c \"import socket; socket.socket(socket.AF_UNIX)"
                          ".bind('SOCKET')\"")
                  .status,
              0);
    for (const Row& row : rows) {
        const ToolResult run = RunTool(folder, std::string("-q ") + row.arguments);
        EXPECT_EQ(run.status, row.status) << row.arguments;
        if (*row.said) {
            ASSERT_FALSE(run.err.empty()) << row.arguments;
            EXPECT_EQ(run.err.back(), row.said) << row.arguments;
        }
        EXPECT_TRUE(fs::is_fifo(folder / "FIFO")) << row.arguments;
        EXPECT_TRUE(fs::is_socket(folder / "SOCKET")) << row.arguments;
        EXPECT_FALSE(fs::exists(folder / "OUT.TAP")) << row.arguments;
        EXPECT_FALSE(fs::exists(folder / "OUT.WAV")) << row.arguments;
    }
    // With a reader, a FIFO takes the audio as a pipe would. Until the reader
    // has opened it, the run is refused as above: it is tried again meanwhile.
    const ToolResult piped = RunToolLine(
        folder,
        "cat FIFO > GOT.WAV & reader=$!; s=1; for i in $(seq 100); do"
        " $TOOL synth -q --speed max A.TAP FIFO 2>/dev/null && s=0 && break; sleep 0.1; done;"
        " [ $s = 0 ] || kill $reader; wait; exit $s");
    EXPECT_EQ(piped.status, 0) << testing::PrintToString(piped.err);
    EXPECT_EQ(ReadBytes(folder / "GOT.WAV").size(), ReadBytes(folder / "A.WAV").size());
}

// Log lines that cannot be written end the run with 1, as data on standard output does.
TEST(ToolSafetyTest, AFailedWriteToTheLogEndsWithOne) {
    struct Row {
        const char* line;
        const char* said;
    };
    const Row rows[] = {
        {"$TOOL build -o OUT.TAP A.BIN > /dev/full",
         "vori-tape: standard output: No space left on device"},
        {"{ sleep 0.3; $TOOL build -o OUT.TAP A.BIN; echo $? > status; } | true; exit $(cat "
         "status)",
         "vori-tape: standard output: Broken pipe"},
        {"$TOOL build -o - A.BIN 2> /dev/full > /dev/null", nullptr},
        {"$TOOL list A.TAP > /dev/full", "vori-tape: standard output: No space left on device"},
    };
    TempFolder folder;
    WriteTape(folder);
    for (const Row& row : rows) {
        const ToolResult run = RunToolLine(folder, row.line);
        EXPECT_EQ(run.status, 1) << row.line;
        if (row.said) {
            EXPECT_EQ(run.err, Lines{row.said}) << row.line;
        }
    }
}

}  // namespace

namespace {

// A small file system for the targets: a tmpfs of 64 KiB where the test may
// mount one (as root), else a limit on the size of the files the run writes.
class FullDisk {
public:
    explicit FullDisk(const std::string& folder) : folder_(folder) {
        fs::create_directories(folder);
        mounted_ =
            geteuid() == 0 &&
            std::system(
                ("mount -t tmpfs -o size=64k tmpfs '" + folder + "' 2>/dev/null").c_str()) == 0;
    }
    ~FullDisk() {
        if (mounted_) (void)!std::system(("umount '" + folder_ + "'").c_str());
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    // The shell line that runs command with the disk full.
    std::string Line(const std::string& command) const {
        return mounted_ ? command : "trap '' XFSZ; ulimit -f 64; " + command;
    }
    // What the system says when the disk is full.
    std::string Reason() const { return mounted_ ? "No space left on device" : "File too large"; }

private:
    std::string folder_;
    bool mounted_ = false;
};

TEST(ToolSafetyTest, AFullDiskKeepsTheOldFileAndSaysWhy) {
    struct Row {
        const char* command;
        const char* said;  // standard error's last line, before the reason
    };
    const Row rows[] = {
        {"$TOOL synth -q BIG.TAP FULL/OLD", "vori-tape: FULL/OLD: Can't write WAVE: "},
        {"$TOOL build -q -o FULL/OLD BIG", "vori-tape: FULL/OLD: Can't save TAPE: "},
        {"$TOOL decode -q BIG.WAV FULL/OLD", "vori-tape: FULL/OLD: could not be written: "},
        {"$TOOL merge -q -o FULL/OLD BIG.TAP", "vori-tape: FULL/OLD: Can't save TAPE: "},
    };
    TempFolder folder;
    fs::create_directories(folder / "tmp");
    WriteBytes(folder / "BIG", Pattern(100000, 9));
    ASSERT_EQ(RunTool(folder, "build -q -o BIG.TAP BIG").status, 0);
    ASSERT_EQ(RunTool(folder, "synth -q --speed max BIG.TAP BIG.WAV").status, 0);
    const FullDisk disk(folder / "FULL");
    const std::vector<uint8_t> old_bytes = Pattern(1000, 2);
    for (const Row& row : rows) {
        WriteBytes(folder / "FULL/OLD", old_bytes);
        const ToolResult run = RunToolLine(folder, disk.Line(row.command));
        EXPECT_EQ(run.status, 1) << row.command;
        ASSERT_FALSE(run.err.empty()) << row.command;
        EXPECT_EQ(run.err.back(), row.said + disk.Reason()) << row.command;
        EXPECT_EQ(ReadBytes(folder / "FULL/OLD"), old_bytes) << row.command;
        EXPECT_EQ(Strays(folder / "FULL", {"OLD"}), std::vector<std::string>{}) << row.command;
    }
}

}  // namespace

namespace {

// Eight runs of each writing command at once in one home, sharing $TMPDIR:
// every output is what one run alone makes, and nothing is left behind.
TEST(ToolSafetyTest, EightParallelRunsOfEachWritingCommandEachGetTheirOwnResult) {
    TempFolder folder;
    fs::create_directories(folder / "tmp");
    WriteBytes(folder / "A.BIN", Pattern(6000, 5));
    ASSERT_EQ(RunTool(folder, "build -q -o REF.TAP A.BIN").status, 0);
    ASSERT_EQ(RunTool(folder, "synth -q --speed max REF.TAP REF.WAV").status, 0);
    const ToolResult runs =
        RunToolLine(folder,
                    "for i in 1 2 3 4 5 6 7 8; do cp REF.TAP X$i.TAP || exit 1;"
                    " ( $TOOL synth -q --speed max REF.TAP S$i.WAV; echo $? > s$i ) &"
                    " ( $TOOL merge -q -o M$i.TAP REF.WAV REF.TAP; echo $? > m$i ) &"
                    " ( $TOOL extract -q X$i.TAP; echo $? > e$i ) &"
                    " done; wait");
    ASSERT_EQ(runs.status, 0) << testing::PrintToString(runs.err);
    EXPECT_TRUE(runs.err.empty()) << testing::PrintToString(runs.err);
    for (int i = 1; i <= 8; ++i) {
        const std::string n = std::to_string(i);
        for (const char* status : {"s", "m", "e"})
            EXPECT_EQ(ReadLines(folder / (status + n)), Lines{"0"}) << status << n;
        EXPECT_EQ(ReadBytes(folder / ("S" + n + ".WAV")), ReadBytes(folder / "REF.WAV")) << n;
        EXPECT_EQ(ReadBytes(folder / ("M" + n + ".TAP")), ReadBytes(folder / "REF.TAP")) << n;
        EXPECT_EQ(ReadBytes(folder / ("X" + n + "/A.BIN")), Pattern(6000, 5)) << n;
    }
    EXPECT_TRUE(fs::is_empty(folder / "tmp"));
}

}  // namespace
