// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "manager_deck.h"
#include "tool_runner.h"

namespace {

// Compares whole lines, so a row that has the expected text with something added before or after
// it does not count.
bool HasLine(const Lines& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Gives a file's bytes as one string, line breaks included, so that JSON fields can be searched
// for directly.
std::string ReadText(const std::string& path) {
    const std::vector<uint8_t> bytes = ReadBytes(path);
    return {bytes.begin(), bytes.end()};
}

struct TypeCase {
    // The start of the file's content, and here all of it. It may be shorter than a header or
    // empty.
    std::vector<uint8_t> first_bytes;
    std::string shown;  // as `list` tells it
    std::string json;   // the file's type fields in `list --json`
};

// Builds a full 16-byte header: a zero, the type, then a 16-bit size with its low byte first.
// Header(0x05, 0x88, 0x0A) gives 0A88h, which is 2696.
std::vector<uint8_t> Header(uint8_t type, uint8_t low = 0, uint8_t high = 0) {
    std::vector<uint8_t> header(16, 0);
    header[1] = type;
    header[2] = low;
    header[3] = high;
    return header;
}

// Types 00h to 1Fh count as headers, known or reserved, and 20h no longer does. The last rows
// cover the other ways to have none: a first byte that is not zero, fewer than 16 bytes, and an
// empty file. The JSON text is searched for as a fragment, so a row that leaves out a field does
// not check it.
const std::vector<TypeCase> kTypes = {
    {Header(0x00), "ASCII file", R"("type": "ASCII file", "type_code": 0, "program_size": null)"},
    {Header(0x01), "reserved type 01h", R"("type": "reserved type 01h", "type_code": 1)"},
    {Header(0x02), "user relocatable module", R"("type": "user relocatable module")"},
    {Header(0x03), "BASIC chain", R"("type": "BASIC chain", "type_code": 3)"},
    {Header(0x04), "BASIC program", R"("type": "BASIC program", "type_code": 4)"},
    {Header(0x05, 0x88, 0x0A), "new application program, 2,696 bytes",
     R"("type": "new application program", "type_code": 5, "program_size": 2696)"},
    {Header(0x06), "absolute system extension", R"("type": "absolute system extension")"},
    {Header(0x07), "relocatable system extension", R"("type": "relocatable system extension")"},
    {Header(0x08), "editor document", R"("type": "editor document", "type_code": 8)"},
    {Header(0x09), "LISP", R"("type": "LISP", "type_code": 9)"},
    {Header(0x0A), "end of file", R"("type": "end of file", "type_code": 10)"},
    {Header(0x0B), "reserved type 0Bh", R"("type": "reserved type 0Bh", "type_code": 11)"},
    {Header(0x1F), "reserved type 1Fh", R"("type": "reserved type 1Fh", "type_code": 31)"},
    {Header(0x20), "no header", R"("type": "no header", "type_code": null)"},
    {{0x01, 0x05, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
     "no header",
     R"("type": "no header", "type_code": null, "program_size": null)"},
    {{0x00, 0x05, 0x88, 0x0A}, "no header", R"("type": "no header", "type_code": null)"},
    {{}, "no header", R"("type": "no header", "type_code": null)"},
};

// The file's lines of `list --json`, one object a line.
std::string JsonFileLine(const std::string& json, int number) {
    // The comma after the number keeps file 1 from matching file 10, and the "F" ties the match to
    // the names this test gives its files.
    const std::string opening = "{\"number\": " + std::to_string(number) + ", \"name\": \"F";
    const size_t at = json.find(opening);
    // Returns an empty string when the file is not listed, so the caller's search fails with a
    // readable message. If no line break follows, the length becomes huge and substr stops at the
    // end of the text.
    return at == std::string::npos ? "" : json.substr(at, json.find('\n', at) - at);
}

TEST(FileTypeTest, ListAndJsonNameEachFilesTypeFromItsHeader) {
    TempFolder folder;
    std::vector<std::vector<uint8_t>> blocks;
    for (size_t i = 0; i < kTypes.size(); ++i) {
        // No content is longer than 16 bytes, so each file takes exactly two blocks, a header and
        // one data block. The split into two images relies on this.
        const auto file = FileBlocks("F" + std::to_string(i + 1), kTypes[i].first_bytes);
        blocks.insert(blocks.end(), file.begin(), file.end());
    }
    // More files than one image holds: the table is listed in two images.
    const size_t half = 2 * 9;
    WriteBytes(folder / "ONE.TAP", TapeImageBytes({blocks.begin(), blocks.begin() + half}));
    WriteBytes(folder / "TWO.TAP", TapeImageBytes({blocks.begin() + half, blocks.end()}));
    for (size_t i = 0; i < kTypes.size(); ++i) {
        const std::string tape = i < half / 2 ? "ONE.TAP" : "TWO.TAP";
        // Numbering restarts in each image. The first holds 9 files, so index 8 is file 9 of
        // ONE.TAP and index 9 is file 1 of TWO.TAP.
        const int number = static_cast<int>(i < half / 2 ? i + 1 : i + 1 - half / 2);
        const ToolResult list = RunTool(folder, "list " + tape);
        ASSERT_EQ(list.status, 0) << testing::PrintToString(list.out);
        char line[32];
        // The number is padded to two places, so "file" and a single digit have three spaces
        // between them.
        std::snprintf(line, sizeof line, "file  %2d  type  ", number);
        EXPECT_TRUE(HasLine(list.out, line + kTypes[i].shown + ", not protected"))
            << kTypes[i].shown << testing::PrintToString(list.out);
        RunTool(folder, "list --json " + tape);
        // Read only after the JSON run, because the file stdout holds the output of the tool's
        // last call.
        const std::string json = JsonFileLine(ReadText(folder / "stdout"), number);
        EXPECT_NE(json.find(kTypes[i].json), std::string::npos) << json;
        // FileBlocks passes no protection value, so this also pins the default of 255, shown as
        // not protected.
        EXPECT_NE(json.find(R"("protection": "not protected", "protection_byte": 255)"),
                  std::string::npos)
            << json;
    }
}

// Returns the header block alone. The caller has to put a data block behind it to make a complete
// file.
std::vector<uint8_t> ProtectedFile(const std::string& name, uint8_t protection) {
    std::vector<uint8_t> header;
    AppendHeaderBlock(header, name, protection);
    return header;
}

TEST(FileTypeTest, ProtectionByteIsShownAndKeptThroughEdits) {
    TempFolder folder;
    // The first file has the protected value and the second a byte that is neither of the two
    // known ones, which must be shown as it is. Header(5, 16) is itself 16 bytes long and also
    // states a program size of 16.
    WriteBytes(folder / "GAME.TAP",
               TapeImageBytes({ProtectedFile("LOCKED", kProtected), DataBlock(Header(5, 16)),
                               ProtectedFile("ODD", 0x5A), DataBlock({})}));
    const ToolResult list = RunTool(folder, "list GAME.TAP");
    EXPECT_TRUE(HasLine(list.out, "file   1  type  new application program, 16 bytes, protected"))
        << testing::PrintToString(list.out);
    EXPECT_TRUE(HasLine(list.out, "file   2  type  no header, protection byte 5Ah"));
    ASSERT_EQ(RunTool(folder, "rename GAME.TAP LOCKED FREE").status, 0);
    // ODD moves to the front and pushes the renamed file to second place. Each protection value
    // has to travel with its own file and not stay at its position.
    ASSERT_EQ(RunTool(folder, "move GAME.TAP ODD 1").status, 0);
    const ToolResult edited = RunTool(folder, "list GAME.TAP");
    EXPECT_TRUE(HasLine(edited.out, "file   1  \"ODD\"  0 bytes  ok"));
    EXPECT_TRUE(HasLine(edited.out, "file   1  type  no header, protection byte 5Ah"));
    EXPECT_TRUE(HasLine(edited.out, "file   2  \"FREE\"  16 bytes  ok"));
    EXPECT_TRUE(HasLine(edited.out, "file   2  type  new application program, 16 bytes, protected"))
        << testing::PrintToString(edited.out);
    RunTool(folder, "list --json GAME.TAP");
    // Searches the whole output, and only FREE can match, as ODD carries 5Ah.
    EXPECT_NE(
        ReadText(folder / "stdout").find(R"("protection": "protected", "protection_byte": 0)"),
        std::string::npos);
}

}  // namespace
