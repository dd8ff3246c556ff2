#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "manager_deck.h"
#include "tool_runner.h"

namespace {

bool HasLine(const Lines& lines, const std::string& wanted) {
    return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

// Source files in the folder: a, an empty one, a multiple of 4096 and a Windows-1252 name.
void WriteSources(const TempFolder& folder) {
    WriteBytes(folder / "A.BIN", Pattern(300));
    WriteBytes(folder / "EMPTY", {});
    WriteBytes(folder / "PAGES", Pattern(8192, 5));
    WriteBytes(folder / "\xC3\xA9t\xC3\xA9.txt", Pattern(77, 9));
}

const char* k_sources = "A.BIN EMPTY PAGES \xC3\xA9t\xC3\xA9.txt";

TEST(ToolManagerTest, BuildsListsAndExtracts) {
    TempFolder folder;
    WriteSources(folder);
    const ToolResult build = RunTool(folder, std::string("build -o OUT.TAP ") + k_sources);
    EXPECT_EQ(build.status, 0);
    EXPECT_EQ(build.out,
              (Lines{"Adding files:", "(File type: ANY)", "..A.BIN", "..EMPTY", "..PAGES",
                     "..\xC3\xA9t\xC3\xA9.txt", "File: OUT.TAP saved", "Process complete"}));

    const ToolResult list = RunTool(folder, "list OUT.TAP");
    EXPECT_EQ(list.status, 0);
    EXPECT_TRUE(HasLine(list.out, "file   \"PAGES\"  8192 bytes  ok"));
    EXPECT_TRUE(HasLine(list.out, "file   \"\xC3\xA9t\xC3\xA9.txt\"  77 bytes  ok"));
    EXPECT_EQ(list.out.back(), "result ok: 4 files, 10 blocks, 39 checksums verified");

    const ToolResult extract = RunTool(folder, "extract OUT.TAP");
    EXPECT_EQ(extract.status, 0);
    EXPECT_TRUE(extract.err.empty());
    for (const char* name : {"A.BIN", "EMPTY", "PAGES", "\xC3\xA9t\xC3\xA9.txt"}) {
        EXPECT_EQ(ReadBytes(folder / (std::string("OUT/") + name)), ReadBytes(folder / name))
            << name;
    }
}

TEST(ToolManagerTest, BuildWithoutOutputIsNotSaved) {
    TempFolder folder;
    WriteSources(folder);
    const ToolResult build = RunTool(folder, "build A.BIN");
    EXPECT_EQ(build.status, 0);
    EXPECT_EQ(build.out, (Lines{"Adding files:", "(File type: ANY)", "..A.BIN", "File not saved",
                                "Process complete"}));
    EXPECT_FALSE(std::filesystem::exists(folder / "Untitled.tap"));
    EXPECT_TRUE(FolderContents(folder / "cache/vori/TEMP").empty());
}

TEST(ToolManagerTest, ListFindsACorruptedChecksum) {
    TempFolder folder;
    WriteSources(folder);
    ASSERT_EQ(RunTool(folder, "build -o OUT.TAP A.BIN PAGES").status, 0);
    auto image = ReadBytes(folder / "OUT.TAP");
    image[512 + 13 + 3 + 259 + 10] ^= 0x40;  // the second chunk of A.BIN's data
    WriteBytes(folder / "OUT.TAP", image);
    const ToolResult list = RunTool(folder, "list OUT.TAP");
    EXPECT_EQ(list.status, 1);
    EXPECT_TRUE(HasLine(list.out, "file   \"A.BIN\"  300 bytes  BAD: block 2 chunk 2"));
    EXPECT_TRUE(HasLine(list.out, "file   \"PAGES\"  8192 bytes  ok"));
    EXPECT_TRUE(list.out.back().starts_with("result BAD: "));
}

TEST(ToolManagerTest, MessageBoxesGoToStandardError) {
    TempFolder folder;
    WriteBytes(folder / "NOTES.TXT", Pattern(40, 'h'));
    const ToolResult extract = RunTool(folder, "extract NOTES.TXT");
    ASSERT_FALSE(extract.err.empty());
    EXPECT_EQ(extract.err[0], "Error: Block ID error");
    EXPECT_EQ(extract.out.back(), "Process complete");
}

TEST(ToolManagerTest, ControlBytesFromATapeReachTheTerminalEscaped) {
    TempFolder folder;
    const std::string name = "E\x1B[2J";
    std::vector<uint8_t> data = HeaderBlock(name);
    const auto header = static_cast<uint32_t>(data.size());
    const std::vector<uint8_t> empty = DataBlock({});
    data.insert(data.end(), empty.begin(), empty.end());
    WriteBytes(folder / "EVIL.TAP", TapeImageBytes({{data.begin(), data.begin() + header},
                                                    {data.begin() + header, data.end()}}));
    const ToolResult extract = RunTool(folder, "extract EVIL.TAP");
    EXPECT_EQ(extract.status, 0);
    EXPECT_TRUE(HasLine(extract.out, "....E\\x1B[2J"));
    EXPECT_TRUE(std::filesystem::exists(folder / ("EVIL/" + name)));
}

TEST(ToolManagerTest, FailuresExitWithOne) {
    TempFolder folder;
    WriteBytes(folder / "BIG", Pattern(122880));
    EXPECT_EQ(RunTool(folder, "build -o OUT.TAP BIG").status, 1);
    EXPECT_FALSE(std::filesystem::exists(folder / "OUT.TAP"));
    EXPECT_EQ(RunTool(folder, "build -o OUT.TAP MISSING").status, 1);
    EXPECT_EQ(RunTool(folder, "extract MISSING.TAP").status, 1);
    const ToolResult list = RunTool(folder, "list MISSING.TAP");
    EXPECT_EQ(list.status, 1);
    EXPECT_EQ(list.err, Lines{"vori-tape: MISSING.TAP: Can't read TAPE"});
}

TEST(ToolManagerTest, NameOutsideWindows1252IsRefused) {
    TempFolder folder;
    WriteBytes(folder / "\xE6\x97\xA5.bin", Pattern(3));
    const ToolResult build = RunTool(folder, "build -o OUT.TAP \xE6\x97\xA5.bin");
    EXPECT_EQ(build.status, 1);
    EXPECT_EQ(build.err,
              Lines{"vori-tape: \xE6\x97\xA5.bin: the name cannot be written in Windows-1252"});
    EXPECT_FALSE(std::filesystem::exists(folder / "OUT.TAP"));
}

TEST(ToolManagerTest, ListRefusesATableBeyondTheData) {
    TempFolder folder;
    auto image = TapeImageBytes(FileBlocks("X", Pattern(10)));
    PutLe32(image, 8, 100000);
    WriteBytes(folder / "BAD.TAP", image);
    const ToolResult list = RunTool(folder, "list BAD.TAP");
    EXPECT_EQ(list.status, 1);
    EXPECT_EQ(list.err, Lines{"vori-tape: BAD.TAP: Invalid TAPE file"});
}

TEST(ToolManagerTest, UsageErrorsExitWithTwo) {
    for (const char* arguments : {"extract", "extract A B", "build", "build -o OUT.TAP",
                                  "build --fast A", "list", "list A B"}) {
        TempFolder folder;
        EXPECT_EQ(RunTool(folder, arguments).status, 2) << arguments;
    }
}

}  // namespace
