// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tape_blocks.h"
#include "tool_runner.h"

namespace {

// Checks the ep128emu tape format end to end: synth writes one or more tape images as a single
// side, and decode, merge and list read it back. Test tapes are built in memory with a header
// block and a data block per file, and the results are compared byte for byte with the images they
// came from. The first test also reads the header of the side as big-endian words.
uint32_t Be32(const std::vector<uint8_t>& bytes, size_t word) {
    // The index counts words, so word 1 is bytes 4 to 7. Each byte is widened before its shift,
    // because a byte of 0x80 or more shifted by 24 as an int would reach the sign bit.
    return uint32_t{bytes[4 * word]} << 24 | uint32_t{bytes[4 * word + 1]} << 16 |
           uint32_t{bytes[4 * word + 2]} << 8 | bytes[4 * word + 3];
}

// A tape of files named NAME-1, NAME-2, ..., each a header block and a data block.
std::vector<uint8_t> Tape(const std::string& name, int files) {
    std::vector<std::vector<uint8_t>> blocks;
    for (int f = 1; f <= files; ++f) {
        // Size and content both follow the file number: file 2 holds 200 bytes of value 2, so
        // swapped files cannot compare equal.
        std::vector<uint8_t> header, data(100 * f, static_cast<uint8_t>(f));
        AppendHeaderBlock(header, name + "-" + std::to_string(f));
        blocks.push_back(header);
        blocks.emplace_back();
        AppendDataBlock(blocks.back(), data);
    }
    return TapeImageBytes(blocks);
}

bool HasLine(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

TEST(ToolEmulatorTapeTest, SynthWritesAWholeSideThatDecodeMergeAndListRead) {
    TempFolder folder;
    WriteBytes(folder / "A.TAP", Tape("A", 2));
    WriteBytes(folder / "B.TAP", Tape("B", 1));
    const ToolResult synth = RunTool(folder, "synth --format ep128emu A.TAP B.TAP SIDE.TAP");
    ASSERT_EQ(synth.status, 0) << testing::PrintToString(synth.err);
    // Block numbers run on across the tapes: three files of two blocks each end at 6.
    EXPECT_TRUE(HasLine(synth.out, "....Block 6 written")) << testing::PrintToString(synth.out);

    const std::vector<uint8_t> side = ReadBytes(folder / "SIDE.TAP");
    // Guards the word reads below, which cover a header of 1024 words or 4096 bytes.
    ASSERT_GT(side.size(), 4096u);
    EXPECT_EQ(Be32(side, 0), 0x0275CD72u);
    EXPECT_EQ(Be32(side, 1), 0x1C445126u);
    EXPECT_EQ(Be32(side, 2), 1u);
    EXPECT_EQ(Be32(side, 3), 44100u);
    // A cue point at each of the three files, in order, then none.
    EXPECT_EQ(Be32(side, 4), 0u);
    EXPECT_GT(Be32(side, 5), Be32(side, 4));
    EXPECT_GT(Be32(side, 6), Be32(side, 5));
    // The bound is the number of bits after the header, so a cue point counts one-bit samples, not
    // bytes.
    EXPECT_LT(Be32(side, 6), (side.size() - 4096) * 8);
    // Words 3 to 6 are used up by then; all remaining header words must hold the unused mark.
    for (size_t word = 7; word < 1024; ++word) ASSERT_EQ(Be32(side, word), 0xFFFFFFFFu) << word;

    // Whatever its name, its magic says what it is.
    WriteBytes(folder / "SIDE.WAV", side);
    // Joins both tapes into one image, the expected result for decode and merge below.
    ASSERT_EQ(RunTool(folder, "join -q -o BOTH.TAP A.TAP B.TAP").status, 0);
    for (const char* name : {"SIDE.TAP", "SIDE.WAV"}) {
        const ToolResult decode = RunTool(folder, std::string("decode ") + name + " BACK.TAP");
        EXPECT_EQ(decode.status, 0) << testing::PrintToString(decode.out);
        EXPECT_EQ(ReadBytes(folder / "BACK.TAP"), ReadBytes(folder / "BOTH.TAP")) << name;
    }
    const ToolResult merge = RunTool(folder, "merge -o MERGED.TAP SIDE.TAP BOTH.TAP");
    EXPECT_EQ(merge.status, 0) << testing::PrintToString(merge.out);
    // Both inputs hold the same files, and merging them must not repeat any.
    EXPECT_EQ(ReadBytes(folder / "MERGED.TAP"), ReadBytes(folder / "BOTH.TAP"));
    const ToolResult list = RunTool(folder, "list SIDE.TAP");
    EXPECT_EQ(list.status, 0);
    EXPECT_TRUE(HasLine(list.out, "file   3  \"B-1\"  100 bytes  ok"))
        << testing::PrintToString(list.out);
    EXPECT_TRUE(HasLine(list.out, "result ok: 3 files, 6 blocks, 6 checksums verified"));
}

TEST(ToolEmulatorTapeTest, AWholeSideOfThreeImagesDecodesIntoTheThree) {
    TempFolder folder;
    // Each image full but for one block (15 files of two blocks), so no two share an image.
    const std::vector<std::string> names = {"A.TAP", "B.TAP", "C.TAP"};
    // The one-letter name yields files such as A-1 to A-15, so each image has different headers.
    for (const std::string& name : names) WriteBytes(folder / name, Tape(name.substr(0, 1), 15));
    ASSERT_EQ(RunTool(folder, "synth -q --format ep128emu A.TAP B.TAP C.TAP SIDE.TAP").status, 0);
    const ToolResult decode = RunTool(folder, "decode SIDE.TAP OUT.TAP");
    EXPECT_EQ(decode.status, 0) << testing::PrintToString(decode.out);
    // The first image takes the given name; later ones get a number before the extension, starting
    // at 2.
    const std::vector<std::string> decoded = {"OUT.TAP", "OUT-2.TAP", "OUT-3.TAP"};
    for (size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(ReadBytes(folder / decoded[i]), ReadBytes(folder / names[i])) << names[i];
    EXPECT_FALSE(std::filesystem::exists(folder / "OUT-4.TAP"));
}

TEST(ToolEmulatorTapeTest, OnlyTheEmulatorsFormatTakesSeveralTapes) {
    TempFolder folder;
    WriteBytes(folder / "A.TAP", Tape("A", 1));
    const ToolResult two = RunTool(folder, "synth A.TAP A.TAP OUT.WAV");
    EXPECT_EQ(two.status, 2);
    EXPECT_FALSE(std::filesystem::exists(folder / "OUT.WAV"));
    // The first tape is readable and the second is not; even so no partial side may remain.
    const ToolResult missing = RunTool(folder, "synth --format ep128emu A.TAP GONE.TAP OUT.TAP");
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err,
              Lines{"vori-tape: GONE.TAP: Can't read TAPE: No such file or directory"});
    EXPECT_FALSE(std::filesystem::exists(folder / "OUT.TAP"));
    // A lone dash means standard input or output. A pipeline normally reports only its last
    // command's status, so the byte comparison below is what covers synth.
    const ToolResult piped = RunToolLine(
        folder, "$TOOL synth -q --format ep128emu - - < A.TAP | $TOOL decode -q - - > BACK.TAP");
    EXPECT_EQ(piped.status, 0) << testing::PrintToString(piped.err);
    EXPECT_EQ(ReadBytes(folder / "BACK.TAP"), ReadBytes(folder / "A.TAP"));
}

}  // namespace
