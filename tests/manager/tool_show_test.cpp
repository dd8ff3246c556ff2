// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "manager_deck.h"
#include "tool_runner.h"

namespace {

// A BASIC program (its header, then "10 PRINT", a tab and "HI"), and 300 bytes with no header.
const std::vector<uint8_t> kProgram = {0x00, 0x04, 0,   0,   0,   0,   0,    0,   0,
                                       0,    0,    0,   0,   0,   0,   0,    '1', '0',
                                       ' ',  'P',  'R', 'I', 'N', 'T', 0x09, 'H', 'I'};

// PROG.BAS goes first, and its blocks count in the number the damage report gives for DATA, block
// 4. Another file before DATA, or a changed order, changes that expectation.
void WriteTape(const TempFolder& folder) {
    std::vector<std::vector<uint8_t>> blocks = FileBlocks("PROG.BAS", kProgram);
    for (auto& block : FileBlocks("DATA", Pattern(300))) blocks.push_back(block);
    WriteBytes(folder / "GAME.TAP", TapeImageBytes(blocks));
}

// The raw stdout file is compared rather than split lines, so an added newline or an altered
// control byte fails the test.
TEST(ToolShowTest, WritesTheFilesBytesAsTheyAre) {
    TempFolder folder;
    WriteTape(folder);
    ASSERT_EQ(RunTool(folder, "show GAME.TAP DATA").status, 0);
    EXPECT_EQ(ReadBytes(folder / "stdout"), Pattern(300));
    // From standard input too, into a pipe.
    const ToolResult piped = RunToolLine(folder, "$TOOL show - PROG.BAS < GAME.TAP | cat > piped");
    // The status is that of cat, last in the pipeline; the bytes compared next are what checks
    // show itself.
    EXPECT_EQ(piped.status, 0) << testing::PrintToString(piped.err);
    EXPECT_EQ(ReadBytes(folder / "piped"), kProgram);
}

TEST(ToolShowTest, HexDumpsWithTheHeadersFieldsAbove) {
    TempFolder folder;
    WriteTape(folder);
    const ToolResult hex = RunTool(folder, "show --hex GAME.TAP PROG.BAS");
    EXPECT_EQ(hex.status, 0);
    // The size of 27 counts the 16 header bytes, and the dump repeats them. Its second line starts
    // at 0x10 with the other 11, padded to keep the text column in place; the tab, 0x09, prints as
    // a dot.
    EXPECT_EQ(hex.out, (Lines{
                           "name        PROG.BAS",
                           "size        27 bytes",
                           "protection  not protected",
                           "header      00 04 00 00 00 00 00 00 00 00 00 00 00 00 00 00",
                           "type        00 04  BASIC program",
                           "",
                           "00000000  00 04 00 00 00 00 00 00  00 00 00 00 00 00 00 00  "
                           "|................|",
                           "00000010  31 30 20 50 52 49 4E 54  09 48 49                 "
                           "|10 PRINT.HI|",
                       }));
    // With no header there is no type line either, so the blank line moves up to index 4.
    const ToolResult none = RunTool(folder, "show --hex GAME.TAP DATA");
    ASSERT_GE(none.out.size(), 5u);
    EXPECT_EQ(none.out[3], "header      none");
    EXPECT_EQ(none.out[4], "");
    // 18 full lines hold 288 bytes and a 19th the last 12, below five heading lines.
    EXPECT_EQ(none.out.size(), 5u + 19u);  // 300 bytes, 16 a line
}

TEST(ToolShowTest, SaysWhatItCannotShow) {
    TempFolder folder;
    WriteTape(folder);
    const ToolResult unknown = RunTool(folder, "show GAME.TAP NOPE");
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.err, Lines{"vori-tape: GAME.TAP: No file named NOPE on the tape"});
    EXPECT_TRUE(ReadBytes(folder / "stdout").empty());
    // Leaving the name out is an error in the command line, told apart by 2 from the 1 of a name
    // not on the tape.
    EXPECT_EQ(RunTool(folder, "show GAME.TAP").status, 2);

    auto image = ReadBytes(folder / "GAME.TAP");
    image[image.size() - 20] ^= 0x40;  // in DATA's second chunk
    WriteBytes(folder / "GAME.TAP", image);
    // Damage gives 1 and a message, yet the bytes are still written, the bad one among them.
    const ToolResult damaged = RunTool(folder, "show GAME.TAP DATA");
    EXPECT_EQ(damaged.status, 1);
    EXPECT_EQ(damaged.err, Lines{"vori-tape: GAME.TAP: DATA is damaged: block 4 chunk 2"});
    std::vector<uint8_t> held = Pattern(300);
    // DATA's last byte, 299, lies at image size - 3, so size - 20 is byte 282, the index worked
    // out here.
    held[300 - 20 + 2] ^= 0x40;  // the checksum's two bytes end the image
    EXPECT_EQ(ReadBytes(folder / "stdout"), held);
}

}  // namespace
