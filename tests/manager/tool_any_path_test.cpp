// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "manager_deck.h"
#include "tool_runner.h"

namespace {

namespace fs = std::filesystem;

// A user whose home is Cyrillic, working in a folder named in Japanese, with
// paths that Windows-1252 cannot carry (and one that is not even UTF-8).
class AnyPathTest : public ::testing::Test {
protected:
    // Run points TMPDIR at the tmp folder made here, inside the home, so the first test can check
    // at its end that nothing was left there.
    void SetUp() override {
        fs::create_directories(home_);
        fs::create_directories(work_ / "\xD0\xBF\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0");  // папка
        fs::create_directories(home_ / "tmp");
        WriteBytes(work_ / "GAME.BAS", Pattern(5000, 3));
        WriteBytes(work_ / "\xC3\xA9t\xC3\xA9.txt", Pattern(70, 4));  // été: goes onto a tape
    }

    // The folder paths stand in single quotes and reach the shell as raw bytes. The arguments are
    // pasted in bare, so the shell splits them and a caller quotes a path itself where that
    // matters. Both output files lie in root_, outside the working folder.
    ToolResult Run(const std::string& arguments) const {
        const std::string command =
            "cd '" + work_.string() + "' && HOME='" + home_.string() + "' XDG_CACHE_HOME='" +
            (home_ / ".cache").string() + "' TMPDIR='" + (home_ / "tmp").string() + "' " +
            VORI_TAPE_TOOL + " " + arguments + " >'" + (root_.path() / "stdout").string() +
            "' 2>'" + (root_.path() / "stderr").string() + "'";
        // system() gives a wait status and not an exit code, so WEXITSTATUS has to unpack it. A
        // shell that did not end normally gives -1, which matches no status expected here.
        const int raw = std::system(command.c_str());
        return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadLines(root_ / "stdout"),
                ReadLines(root_ / "stderr")};
    }

    // Has to stay above home_ and work_: members are initialised in the order of their
    // declaration, and both of these take root_.path().
    TempFolder root_;
    const fs::path home_ = root_.path() / "\xD0\x94\xD0\xBE\xD0\xBC";  // Дом
    const fs::path work_ = root_.path() / "\xE4\xBD\x9C\xE6\xA5\xAD";  // 作業
};

// лента.tap, in папка/ below the working folder.
constexpr char kTape[] =
    "\xD0\xBF\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0/\xD0\xBB\xD0\xB5\xD0\xBD\xD1\x82\xD0\xB0.tap";
// 音.wav
constexpr char kWave[] = "\xE9\x9F\xB3.wav";

TEST_F(AnyPathTest, EveryCommandWorksAndLandsWhereTheUserSaid) {
    const ToolResult build =
        Run(std::string("build -o ") + kTape + " GAME.BAS \xC3\xA9t\xC3\xA9.txt");
    ASSERT_EQ(build.status, 0) << (build.err.empty() ? "" : build.err[0]);
    EXPECT_EQ(build.out.back(), "Process complete");
    ASSERT_TRUE(fs::is_regular_file(work_ / kTape));

    const ToolResult list = Run(std::string("list ") + kTape);
    EXPECT_EQ(list.status, 0);
    // A find() result of 0 means the line begins with this text.
    EXPECT_EQ(list.out.front().find(std::string("tape         ") + kTape), 0u) << list.out.front();

    const ToolResult synth = Run(std::string("synth ") + kTape + " " + kWave);
    EXPECT_EQ(synth.status, 0);
    EXPECT_TRUE(fs::is_regular_file(work_ / kWave));
    // The log names the file as it is on disk.
    const auto processing = std::find(synth.out.begin(), synth.out.end(), "Processing file:");
    // Must be fatal: the next check reads the line after this one through the iterator, which an
    // end iterator does not have.
    ASSERT_NE(processing, synth.out.end());
    EXPECT_EQ(processing[1], kTape);

    const std::string copy = "\xE3\x82\xB3\xE3\x83\x94\xE3\x83\xBC.tap";  // コピー.tap
    const ToolResult decode = Run(std::string("decode ") + kWave + " " + copy);
    EXPECT_EQ(decode.status, 0);
    EXPECT_EQ(ReadBytes(work_ / copy), ReadBytes(work_ / kTape));

    // One copy is a tape image and the other a recording, so merge has to accept both kinds in one
    // run.
    const ToolResult merge = Run("merge -o M.tap " + copy + " " + kWave);
    EXPECT_EQ(merge.status, 0);
    EXPECT_EQ(ReadBytes(work_ / "M.tap"), ReadBytes(work_ / kTape));

    const ToolResult extract = Run(std::string("extract ") + kTape);
    EXPECT_EQ(extract.status, 0);
    // sizeof counts the closing null, so 1 goes for that and 4 for ".tap": 26 - 1 - 4 leaves 21
    // bytes, the path without its extension, which is the folder extract makes.
    const fs::path folder = work_ / std::string(kTape, sizeof kTape - 1 - 4);
    EXPECT_EQ(ReadBytes(folder / "GAME.BAS"), Pattern(5000, 3));
    EXPECT_EQ(ReadBytes(folder / "\xC3\xA9t\xC3\xA9.txt"), Pattern(70, 4));

    // Nothing was resolved twice: no stray file in a doubled folder.
    EXPECT_FALSE(fs::exists(work_ / work_.filename()));
    EXPECT_TRUE(fs::is_empty(home_ / "tmp"));
}

TEST_F(AnyPathTest, AbsolutePathsAndNamesThatAreNotUtf8) {
    const std::string odd = (work_ / "\xFF\xFE.bin").string();  // not UTF-8 at all
    WriteBytes(odd, Pattern(10));
    const std::string tape = (work_ / "\xFF.tap").string();
    const ToolResult refused = Run("build -o '" + tape + "' '" + odd + "'");
    EXPECT_EQ(refused.status, 1);
    // The message gives the file name without its folder, with one U+FFFD for each of the two
    // bytes that are not UTF-8.
    EXPECT_EQ(refused.err.back(),
              "vori-tape: \uFFFD\uFFFD.bin: not Windows-1252 text");
    EXPECT_FALSE(fs::exists(tape));

    // The tape's own name may be any bytes: the same output path that was refused above with a bad
    // source name works with GAME.BAS.
    const ToolResult build = Run("build -o '" + tape + "' GAME.BAS");
    EXPECT_EQ(build.status, 0);
    const ToolResult synth = Run("synth '" + tape + "' '" + (work_ / "\xFE.wav").string() + "'");
    EXPECT_EQ(synth.status, 0);
    EXPECT_TRUE(fs::is_regular_file(work_ / "\xFE.wav"));
}

}  // namespace
