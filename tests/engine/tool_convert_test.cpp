#include <gtest/gtest.h>

#include <fstream>

#include "audio_steps.h"
#include "tool_runner.h"

namespace {

using Bytes = std::vector<uint8_t>;

struct UsageCase {
    const char* arguments;
    int status;
};

TEST(ToolConvertTest, AnswersHelpVersionAndUsageErrors) {
    const UsageCase cases[] = {
        {"--help", 0},
        {"--version", 0},
        {"", 2},
        {"synth a.tap", 2},
        {"synth --speed fast a.tap b.wav", 2},
        {"synth --loud a.tap b.wav", 2},
        {"decode", 2},
        {"decode a.wav b.tap c.tap", 2},
    };
    for (const auto& row : cases) {
        TempFolder folder;
        EXPECT_EQ(RunTool(folder, row.arguments).status, row.status) << row.arguments;
    }
}

TEST(ToolConvertTest, SynthWritesTheAudioPlayWouldPlay) {
    TempFolder folder;
    WriteBytes(folder / "game.tap", TapeImageBytes({{1, 2, 3}, {4}}, "Game"));
    const ToolResult result = RunTool(folder, "synth --speed max game.tap game.wav");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out,
              (Lines{"Processing file:", "game.tap", "Game", "..File type: EP TAPE", "..Speed: MAX",
                     "..Building audio...", "....RIFF header written", "....Block 1 written",
                     "....Block 2 written", "..Audio built", "Process complete"}));
    TestDeck deck;
    BuildAudio(folder / "game.tap", Speed::kMax, deck.WavePath(), deck);
    EXPECT_EQ(ReadBytes(folder / "game.wav"), ReadBytes(deck.WavePath()));
}

TEST(ToolConvertTest, DecodeSavesTheImageOrNot) {
    TempFolder folder;
    WriteBytes(folder / "game.tap", TapeImageBytes({{1, 2, 3}, {4}}));
    ASSERT_EQ(RunTool(folder, "synth game.tap game.wav").status, 0);

    const ToolResult saved = RunTool(folder, "decode game.wav back.tap");
    EXPECT_EQ(saved.status, 0);
    EXPECT_EQ(saved.out,
              (Lines{"Processing file:", "TEMP", "File type: TEMP", "..Gathering TAPE data",
                     "....1. block found", "..Gathering complete", "..Saving TEMP file",
                     "..File: " + folder / "back.tap" + " saved", "Process complete"}));
    EXPECT_EQ(ReadBytes(folder / "back.tap"), TapeImageBytes({{1, 2, 3}}));

    const ToolResult not_saved = RunTool(folder, "decode game.wav");
    EXPECT_EQ(not_saved.status, 0);
    EXPECT_EQ(Lines(not_saved.out.end() - 2, not_saved.out.end()),
              (Lines{"..File not saved", "Process complete"}));
}

TEST(ToolConvertTest, UnreadableInputsEndWithStatusOne) {
    TempFolder folder;
    std::filesystem::create_directory(folder / "folder.wav");
    const ToolResult wave = RunTool(folder, "decode folder.wav out.tap");
    EXPECT_EQ(wave.status, 1);
    EXPECT_EQ(wave.out, (Lines{"Can't read WAVE", "Process TERMINATED"}));
    const ToolResult tape = RunTool(folder, "synth missing.tap out.wav");
    EXPECT_EQ(tape.status, 1);
    EXPECT_EQ(tape.out.back(), "Process TERMINATED");
    WriteBytes(folder / "silence.wav", Bytes(1000, 128));
    EXPECT_EQ(RunTool(folder, "decode silence.wav out.tap").status, 1);
}

}  // namespace
