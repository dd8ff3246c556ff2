/*
 * Kills running tool processes at chosen moments and checks what they leave on disk. Reference
 * outputs are made first by undisturbed runs; then each round writes an old file, starts a build
 * or synth that replaces it, waits some milliseconds, sends a signal and reaps the child. The file
 * must then equal the old bytes or the reference. The rounds share one folder, so each must leave
 * it as the next expects it.
 */
#include <gtest/gtest.h>
#include <signal.h>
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
    // The child leaves through _exit, not exit, so it neither runs the test program's exit
    // handlers nor flushes output buffers copied from the parent.
    if (chdir(folder.path().c_str()) != 0) _exit(127);
    setenv("HOME", folder.path().c_str(), 1);
    setenv("XDG_CACHE_HOME", (folder / "cache").c_str(), 1);
    setenv("TMPDIR", (folder / "tmp").c_str(), 1);
    std::vector<char*> argv{const_cast<char*>(VORI_TAPE_TOOL), const_cast<char*>("-q")};
    // The pointers lead into the caller's strings, which live until execv replaces the process;
    // execv also needs the null pointer added below as the end of the list.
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
    // These bytes match neither reference, so a mix of old and new content cannot pass as either.
    const std::vector<uint8_t> old_bytes = Pattern(5000, 1);
    const std::vector<std::string> kKnown = {"BIG", "NEW.TAP", "NEW.WAV", "OLD",
                                             "tmp", "cache",   "stdout",  "stderr"};
    for (const Kill& kill : kills) {
        const std::string name = std::string(kill.command) + " " + strsignal(kill.signal) +
                                 " after " + std::to_string(kill.after_ms) + " ms";
        const bool synth = std::string(kill.command) == "synth";
        // Written anew each round, because the round before may have replaced it.
        WriteBytes(folder / "OLD", old_bytes);
        const pid_t run = StartTool(
            folder, synth ? std::vector<std::string>{"synth", "--speed", "half", "NEW.TAP", "OLD"}
                          : std::vector<std::string>{"build", "-o", "OLD", "BIG"});
        // With 0 ms the signal may arrive before execv has even run; the old file must then simply
        // still be there.
        std::this_thread::sleep_for(std::chrono::milliseconds(kill.after_ms));
        ::kill(run, kill.signal);
        int status = 0;
        // The folder is looked at only after the child is reaped, when it can no longer change
        // anything.
        ASSERT_EQ(waitpid(run, &status, 0), run) << name;
        const std::vector<uint8_t> left = ReadBytes(folder / "OLD");
        const std::vector<uint8_t> whole_new = ReadBytes(folder / (synth ? "NEW.WAV" : "NEW.TAP"));
        EXPECT_TRUE(left == old_bytes || left == whole_new)
            << name << ": " << left.size() << " bytes";
        // A run may finish before its signal comes, so a normal exit is accepted. If a signal did
        // end it, it must be the one sent.
        if (WIFSIGNALED(status)) {
            EXPECT_EQ(WTERMSIG(status), kill.signal) << name;
        }
        // SIGKILL cannot be caught, so leftovers are allowed here. They are cleared away, or a
        // later round's checks for strays would fail on them.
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
