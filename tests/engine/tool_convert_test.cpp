// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <fstream>

#include "audio_steps.h"
#include "tape_blocks.h"
#include "tool_runner.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Drives the command-line tool as a user would and checks exit status, standard output, standard
// error and the files left behind. Cases run in a temporary folder, and where a test uses several
// commands, later ones read the files earlier ones wrote there. Status 0 stands for success, 1 for
// input that is unreadable, damaged or incomplete, and 2 for arguments the tool refuses. Round
// trips start from a tape image built in memory, turn it into audio with synth, decode that and
// compare bytes.
struct UsageCase {
    const char* arguments;
    int status;
};

TEST(ToolConvertTest, AnswersHelpVersionAndUsageErrors) {
    // None of the files named here exist. A missing tape ends with status 1, as a later test
    // shows, so a 2 for "synth --speed fast a.tap b.wav" also proves that arguments are checked
    // before files are opened.
    const UsageCase cases[] = {
        {"--help", 0},
        {"--version", 0},
        {"", 2},
        {"synth a.tap", 2},
        {"synth --speed fast a.tap b.wav", 2},
        {"synth --loud a.tap b.wav", 2},
        {"decode", 2},
        {"decode a.wav b.tap c.tap", 2},
        {"decode --channel middle a.wav", 2},
        {"decode --help", 0},
        {"merge a.tap", 2},
        {"-V", 0},
        {"frob a.tap", 2},
        {"-q", 2},
        {"synth --speed=fast a.tap b.wav", 2},
        {"synth --speed", 2},
        {"decode --channel=middle a.wav", 2},
        {"record --seconds=ten out.tap", 2},
        {"record --seconds 0 out.tap", 2},
        {"extract ''", 2},
        {"list a.tap b.tap", 2},
        {"build -o", 2},
    };
    for (const auto& row : cases) {
        // A fresh folder for each row keeps a file left by one command from changing the result of
        // the next.
        TempFolder folder;
        EXPECT_EQ(RunTool(folder, row.arguments).status, row.status) << row.arguments;
    }
}

TEST(ToolConvertTest, EveryCommandHasItsOwnHelp) {
    for (const char* command :
         {"synth", "decode", "merge", "extract", "build", "list", "play", "record"}) {
        TempFolder folder;
        for (const char* flag : {"--help", "-h"}) {
            const ToolResult help = RunTool(folder, std::string(command) + " " + flag);
            EXPECT_EQ(help.status, 0) << command;
            // Must be an ASSERT: the next check reads the first line, which does not exist when
            // the output is empty.
            ASSERT_FALSE(help.out.empty()) << command;
            // The space after the command name makes the match end at a whole word, so help for a
            // command with a longer name would not pass.
            EXPECT_TRUE(help.out[0].starts_with(std::string("usage: vori-tape ") + command + " "))
                << help.out[0];
            // Help that was asked for goes to standard output only; the usage line after a mistake
            // goes to standard error, as the next test checks.
            EXPECT_TRUE(help.err.empty()) << command;
        }
    }
    TempFolder folder;
    const ToolResult version = RunTool(folder, "--version");
    EXPECT_EQ(version.out.size(), 1u);
    // Both spellings must print the same lines, not merely succeed.
    EXPECT_EQ(version.out, RunTool(folder, "-V").out);
    EXPECT_TRUE(version.out[0].starts_with("vori-tape ")) << version.out[0];
}

TEST(ToolConvertTest, AUsageErrorShowsTheCommandsUsageOnStandardError) {
    TempFolder folder;
    const ToolResult result = RunTool(folder, "synth --speed=fast a.tap b.wav");
    EXPECT_EQ(result.status, 2);
    EXPECT_TRUE(result.out.empty());
    // The search compares whole lines, so this text must change together with the synth options or
    // the list of speeds and formats.
    EXPECT_TRUE(std::find(result.err.begin(), result.err.end(),
                          "usage: vori-tape synth [--speed half|normal|max] "
                          "[--format wav|flac|ogg|aiff|ep128emu] TAPE... WAVE") != result.err.end())
        << testing::PrintToString(result.err);
    const ToolResult unknown = RunTool(folder, "frob");
    EXPECT_EQ(unknown.status, 2);
    ASSERT_FALSE(unknown.err.empty());
    // The first line quotes the word as typed; lines after it are not checked.
    EXPECT_EQ(unknown.err[0], "vori-tape: unknown command 'frob'");
}

TEST(ToolConvertTest, OptionsTakeEitherFormAndDashesEndThem) {
    TempFolder folder;
    // The leading dash would make this name look like an option, so the commands below can only
    // reach it after "--".
    WriteBytes(folder / "-game.tap", TapeImageBytes({{1, 2, 3}, {4}}));
    const ToolResult joined = RunTool(folder, "synth --speed=max -- -game.tap -joined.wav");
    EXPECT_EQ(joined.status, 0) << testing::PrintToString(joined.err);
    EXPECT_NE(std::find(joined.out.begin(), joined.out.end(), "..Speed: MAX"), joined.out.end());
    const ToolResult apart = RunTool(folder, "synth --speed max -- -game.tap -apart.wav");
    EXPECT_EQ(apart.status, 0);
    // Equal bytes show that "--speed=max" and "--speed max" select the same speed; the log line
    // alone would not prove it for the audio.
    EXPECT_EQ(ReadBytes(folder / "-joined.wav"), ReadBytes(folder / "-apart.wav"));
    ASSERT_EQ(RunTool(folder, "synth -- -game.tap -normal.wav").status, 0);
    EXPECT_EQ(RunTool(folder, "decode --exact -- -normal.wav -back.tap").status, 0);
    // Two blocks went in and one comes back: the --exact decoder does not deliver the final block
    // {4}. The tolerant decoder does, as the decode test below shows.
    EXPECT_EQ(ReadBytes(folder / "-back.tap"), TapeImageBytes({{1, 2, 3}}));
}

TEST(ToolConvertTest, QuietKeepsOnlyErrors) {
    TempFolder folder;
    WriteBytes(folder / "game.tap", TapeImageBytes({{1, 2, 3}, {4}}));
    // The order matters: the third command decodes the a.wav that the first one wrote. The rows
    // also place the quiet option both before and after the command name.
    for (const char* arguments : {"-q synth game.tap a.wav", "synth -q game.tap b.wav",
                                  "--quiet decode --exact a.wav c.tap"}) {
        const ToolResult quiet = RunTool(folder, arguments);
        EXPECT_EQ(quiet.status, 0) << arguments;
        EXPECT_TRUE(quiet.out.empty()) << arguments;
        EXPECT_TRUE(quiet.err.empty()) << arguments;
    }
    EXPECT_EQ(ReadBytes(folder / "a.wav"), ReadBytes(folder / "b.wav"));
    const ToolResult failed = RunTool(folder, "synth -q missing.tap out.wav");
    EXPECT_EQ(failed.status, 1);
    // Quiet or not, failure shows in the status; standard output stays empty so that a script
    // reading it gets no stray text.
    EXPECT_TRUE(failed.out.empty());
}

TEST(ToolConvertTest, SynthWritesTheAudioPlayWouldPlay) {
    TempFolder folder;
    // The name given here is the third line of the log below, after the file name.
    WriteBytes(folder / "game.tap", TapeImageBytes({{1, 2, 3}, {4}}, "Game"));
    const ToolResult result = RunTool(folder, "synth --speed max game.tap game.wav");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
              (Lines{"Processing file:", "game.tap", "Game", "..File type: EP TAPE", "..Speed: MAX",
                     "..Building audio...", "....RIFF header written", "....Block 1 written",
                     "....Block 2 written", "..Audio built", "Process complete"}));
    TestDeck deck;
    // Builds the same tape through the library directly, at the same speed as the command above,
    // to give the bytes the tool must match.
    BuildAudio(folder / "game.tap", Speed::kMax, deck.WavePath(), deck);
    EXPECT_EQ(ReadBytes(folder / "game.wav"), ReadBytes(deck.WavePath()));
}

TEST(ToolConvertTest, DecodeSavesTheImageOrNot) {
    TempFolder folder;
    WriteBytes(folder / "game.tap", TapeImageBytes({{1, 2, 3}, {4}}));
    // An ASSERT, since each decode below needs the recording this step makes.
    ASSERT_EQ(RunTool(folder, "synth game.tap game.wav").status, 0);

    const ToolResult exact = RunTool(folder, "decode --exact game.wav back.tap");
    EXPECT_EQ(exact.status, 0);
    // Only one block is counted although the tape has two, which agrees with the single block in
    // the saved image. The log calls the input TEMP, not by its file name.
    EXPECT_EQ(exact.out,
              (Lines{"Processing file:", "TEMP", "File type: TEMP", "..Gathering TAPE data",
                     "....1. block found", "..Gathering complete", "..Saving TEMP file",
                     "..File: " + folder / "back.tap" + " saved", "Process complete"}));
    EXPECT_EQ(ReadBytes(folder / "back.tap"), TapeImageBytes({{1, 2, 3}}));

    // The tolerant decoder checks what it hears: real blocks, whole, the last one too.
    std::vector<Bytes> blocks(2);
    AppendHeaderBlock(blocks[0], "GAME");
    AppendDataBlock(blocks[1], Bytes{1, 2, 3});
    // Replaces the earlier game.tap, and the next line replaces game.wav. The last decode of this
    // test relies on that: it expects status 0, which needs whole blocks.
    WriteBytes(folder / "game.tap", TapeImageBytes(blocks));
    ASSERT_EQ(RunTool(folder, "synth game.tap game.wav").status, 0);
    const ToolResult saved = RunTool(folder, "decode game.wav whole.tap");
    EXPECT_EQ(saved.status, 0);
    EXPECT_EQ(saved.out, (Lines{"Processing file:", "TEMP", "File type: TEMP",
                                "..Gathering TAPE data", "....1. block found", "....2. block found",
                                "..Gathering complete", "..Saving TEMP file",
                                "..File: " + folder / "whole.tap" + " saved", "Process complete"}));
    EXPECT_EQ(ReadBytes(folder / "whole.tap"), TapeImageBytes(blocks));

    WriteBytes(folder / "raw.tap", TapeImageBytes({{1, 2, 3}, {4}}));
    ASSERT_EQ(RunTool(folder, "synth raw.tap raw.wav").status, 0);
    const ToolResult damaged = RunTool(folder, "decode raw.wav raw-back.tap");
    EXPECT_EQ(damaged.status, 1) << "bytes that are no tape block are damage, kept as heard";
    // Compares only the last four lines, as the lines before them are not the point here.
    EXPECT_EQ(Lines(damaged.out.end() - 4, damaged.out.end()),
              (Lines{"..Saving TEMP file", "..File: " + folder / "raw-back.tap" + " saved",
                     "..Damaged blocks: 1, 2", "Process TERMINATED"}));
    // Damage changes the status but loses nothing: both blocks are saved with the bytes heard.
    EXPECT_EQ(ReadBytes(folder / "raw-back.tap"), TapeImageBytes({{1, 2, 3}, {4}}));

    // With no output name the recording is still decoded, and success is reported without a tape
    // being written.
    const ToolResult not_saved = RunTool(folder, "decode game.wav");
    EXPECT_EQ(not_saved.status, 0);
    EXPECT_EQ(Lines(not_saved.out.end() - 2, not_saved.out.end()),
              (Lines{"..File not saved", "Process complete"}));
}

// A recording that holds a file only in part keeps what it heard and says what is missing.
TEST(ToolConvertTest, ARecordingMissingPartOfAFileSavesItAndEndsWithStatusOne) {
    TempFolder folder;
    Bytes header, full, last;
    AppendHeaderBlock(header, "GAME");
    // Filled to kBlockDataRoom, this block promises that another follows; the shorter one with
    // three bytes ends the file. That is why {header, full} is reported as lacking its last block.
    AppendDataBlock(full, Bytes(kBlockDataRoom, 0x11));
    AppendDataBlock(last, Bytes{1, 2, 3});
    const struct {
        const char* name;
        std::vector<Bytes> blocks;
        std::string told;
    } cases[] = {
        {"starts inside",
         {full, last},
         "....File 1 has no header block: the recording may start inside the tape"},
        {"ends inside",
         {header, full},
         "....File 1 has no last block: the recording may end inside the tape"},
    };
    for (const auto& row : cases) {
        WriteBytes(folder / "part.tap", TapeImageBytes(row.blocks));
        // synth accepts a tape with a missing block and ends with 0; only decode complains.
        ASSERT_EQ(RunTool(folder, "synth part.tap part.wav").status, 0);
        const ToolResult part = RunTool(folder, "decode part.wav back.tap");
        EXPECT_EQ(part.status, 1) << row.name;
        EXPECT_NE(std::find(part.out.begin(), part.out.end(), row.told), part.out.end())
            << row.name;
        EXPECT_EQ(Lines(part.out.end() - 4, part.out.end()),
                  (Lines{"..Saving TEMP file", "..File: " + folder / "back.tap" + " saved",
                         "..Incomplete files: 1", "Process TERMINATED"}))
            << row.name;
        // What was heard is saved in full, in order, with nothing invented for the missing block.
        EXPECT_EQ(ReadBytes(folder / "back.tap"), TapeImageBytes(row.blocks)) << row.name;
        // Standard error holds exactly this one line, which names the recording and counts
        // incomplete files, not missing blocks.
        EXPECT_EQ(part.err, (Lines{"vori-tape: part.wav: files with a block missing: 1"}))
            << row.name;
    }
}

TEST(ToolConvertTest, UnreadableInputsEndWithStatusOne) {
    TempFolder folder;
    // A directory exists under the given name but cannot be read as audio, so this differs from a
    // missing file.
    std::filesystem::create_directory(folder / "folder.wav");
    const ToolResult wave = RunTool(folder, "decode --exact folder.wav out.tap");
    EXPECT_EQ(wave.status, 1);
    EXPECT_EQ(wave.out, (Lines{"Can't read WAVE", "Process TERMINATED"}));
    // A thousand letters carry no RIFF header, so the file opens but is not a WAVE.
    WriteBytes(folder / "notes.wav", Bytes(1000, 'x'));
    const ToolResult notes = RunTool(folder, "decode notes.wav out.tap");
    EXPECT_EQ(notes.status, 1);
    ASSERT_EQ(notes.out.size(), 2u);
    EXPECT_TRUE(notes.out[0].starts_with("Can't read WAVE: notes.wav: ")) << notes.out[0];
    // Requires some reason after the prefix without fixing its wording.
    EXPECT_GT(notes.out[0].size(), std::string("Can't read WAVE: notes.wav: ").size());
    const ToolResult tape = RunTool(folder, "synth missing.tap out.wav");
    EXPECT_EQ(tape.status, 1);
    EXPECT_EQ(tape.out.back(), "Process TERMINATED");
    // Plain bytes of value 128 with no header in front; only the status is checked.
    WriteBytes(folder / "silence.wav", Bytes(1000, 128));
    EXPECT_EQ(RunTool(folder, "decode silence.wav out.tap").status, 1);
}

}  // namespace
