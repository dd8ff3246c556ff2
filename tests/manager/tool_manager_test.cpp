// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "degraded_signal.h"
#include "manager_deck.h"
#include "tool_runner.h"

namespace {

// Compares whole lines: a line that merely contains the wanted text does not count.
bool HasLine(const Lines& lines, const std::string& wanted) {
    return std::find(lines.begin(), lines.end(), wanted) != lines.end();
}

// Source files in the folder: a, an empty one, a multiple of 4096 and a Windows-1252 name.
void WriteSources(const TempFolder& folder) {
    // The sizes matter to the counts expected later. 300 bytes need two chunks of 256, and 8192 is
    // exactly two data blocks of 4096, which a build closes with one more, empty block. The last
    // name is two bytes longer in UTF-8 than in Windows-1252.
    WriteBytes(folder / "A.BIN", Pattern(300));
    WriteBytes(folder / "EMPTY", {});
    WriteBytes(folder / "PAGES", Pattern(8192, 5));
    WriteBytes(folder / "\xC3\xA9t\xC3\xA9.txt", Pattern(77, 9));
}

constexpr char kSources[] = "A.BIN EMPTY PAGES \xC3\xA9t\xC3\xA9.txt";

// OUT.TAP of A.BIN and PAGES, with a checksum wrong in the second chunk of A.BIN's data.
void BuildWithABadChunk(const TempFolder& folder) {
    WriteSources(folder);
    ASSERT_EQ(RunTool(folder, "build -o OUT.TAP A.BIN PAGES").status, 0);
    auto image = ReadBytes(folder / "OUT.TAP");
    // The sum is 797. XOR with 0x40 flips one bit, so the byte changes whatever it held before,
    // and list reports the spot as block 2 chunk 2, block 1 being the header of A.BIN.
    image[512 + 13 + 3 + 259 + 10] ^= 0x40;
    WriteBytes(folder / "OUT.TAP", image);
}

TEST(ToolManagerTest, BuildsListsAndExtracts) {
    TempFolder folder;
    WriteSources(folder);
    const ToolResult build = RunTool(folder, std::string("build -o OUT.TAP ") + kSources);
    EXPECT_EQ(build.status, 0);
    // The whole log is compared, so a line added, dropped or moved in the tool's output shows up
    // here.
    EXPECT_EQ(build.out,
              (Lines{"Adding files:", "(File type: ANY)", "..A.BIN", "..EMPTY", "..PAGES",
                     "..\xC3\xA9t\xC3\xA9.txt", "File: OUT.TAP saved", "Process complete"}));

    const ToolResult list = RunTool(folder, "list OUT.TAP");
    EXPECT_EQ(list.status, 0);
    EXPECT_TRUE(HasLine(list.out, "file   3  \"PAGES\"  8192 bytes  ok"));
    EXPECT_TRUE(HasLine(list.out, "file   4  \"\xC3\xA9t\xC3\xA9.txt\"  77 bytes  ok"));
    // The blocks are 2 for A.BIN, 2 for EMPTY, 4 for PAGES and 2 for the last file, 10 in all. A
    // header has one checksum, a data block one for each chunk and an empty block none: 3 + 1 + 33
    // + 2 = 39, where 33 is the header of PAGES and two blocks of 16 chunks.
    EXPECT_EQ(list.out.back(), "result ok: 4 files, 10 blocks, 39 checksums verified");

    const ToolResult extract = RunTool(folder, "extract OUT.TAP");
    EXPECT_EQ(extract.status, 0);
    EXPECT_TRUE(extract.err.empty());
    // extract names its folder after the tape without the extension, so OUT.TAP goes into OUT and
    // the sources beside it stay untouched for the comparison.
    for (const char* name : {"A.BIN", "EMPTY", "PAGES", "\xC3\xA9t\xC3\xA9.txt"}) {
        EXPECT_EQ(ReadBytes(folder / (std::string("OUT/") + name)), ReadBytes(folder / name))
            << name;
    }
}

TEST(ToolManagerTest, QuietListAndBuildSayNothing) {
    TempFolder folder;
    WriteSources(folder);
    // Covers three spellings at once: a long option joined to its value by "=", "--" as the end of
    // the options, and -q after the command. The list call below puts -q before the command.
    const ToolResult build = RunTool(folder, "build -q --output=OUT.TAP -- A.BIN PAGES");
    EXPECT_EQ(build.status, 0);
    EXPECT_TRUE(build.out.empty());
    const ToolResult list = RunTool(folder, "-q list OUT.TAP");
    EXPECT_EQ(list.status, 0);
    EXPECT_TRUE(list.out.empty());
    // A silent run could also be one that did nothing, so a listing without -q shows that the
    // image was really written.
    EXPECT_TRUE(
        HasLine(RunTool(folder, "list -- OUT.TAP").out, "file   2  \"PAGES\"  8192 bytes  ok"));
}

TEST(ToolManagerTest, BuildWithoutOutputIsNotSaved) {
    TempFolder folder;
    WriteSources(folder);
    const ToolResult build = RunTool(folder, "build A.BIN");
    // Building without -o counts as success: the log says that nothing was saved, and the status
    // stays 0.
    EXPECT_EQ(build.status, 0);
    EXPECT_EQ(build.out, (Lines{"Adding files:", "(File type: ANY)", "..A.BIN", "File not saved",
                                "Process complete"}));
    EXPECT_FALSE(std::filesystem::exists(folder / "Untitled.tap"));
    EXPECT_TRUE(FolderContents(folder / "tmp").empty());
}

TEST(ToolManagerTest, ListFindsACorruptedChecksum) {
    TempFolder folder;
    // An ASSERT inside a helper ends just the helper. This macro carries the failure on to the
    // test, which would otherwise go on with a tape that was never built.
    ASSERT_NO_FATAL_FAILURE(BuildWithABadChunk(folder));
    const ToolResult list = RunTool(folder, "list OUT.TAP");
    EXPECT_EQ(list.status, 1);
    EXPECT_TRUE(HasLine(list.out, "file   1  \"A.BIN\"  300 bytes  BAD: block 2 chunk 2"));
    // The damage is charged to the file it lies in: the second file stays ok, though the closing
    // result line turns BAD.
    EXPECT_TRUE(HasLine(list.out, "file   2  \"PAGES\"  8192 bytes  ok"));
    EXPECT_TRUE(list.out.back().starts_with("result BAD: "));
}

TEST(ToolManagerTest, MessageBoxesGoToStandardError) {
    TempFolder folder;
    auto blocks = FileBlocks("NOTES", Pattern(40, 'h'));
    // Overwrites the first byte of the first block, so the block can no longer be recognised while
    // the image around it stays well formed.
    blocks[0][0] = 0x01;  // no block identifier
    WriteBytes(folder / "NOTES.TAP", TapeImageBytes(blocks));
    const ToolResult extract = RunTool(folder, "extract NOTES.TAP");
    ASSERT_FALSE(extract.err.empty());
    EXPECT_EQ(extract.err[0], "Error: Block ID error");
    // The complaint goes to standard error, yet the log still runs to its normal last line.
    EXPECT_EQ(extract.out.back(), "Process complete");
}

TEST(ToolManagerTest, ControlBytesFromATapeReachTheTerminalEscaped) {
    TempFolder folder;
    // ESC [2J is the terminal sequence that clears the screen. The log has to show the escape byte
    // as the four characters \x1B, whereas the file on disk keeps the raw byte in its name.
    const std::string name = "E\x1B[2J";
    WriteBytes(folder / "EVIL.TAP", TapeImageBytes(FileBlocks(name, {})));
    const ToolResult extract = RunTool(folder, "extract EVIL.TAP");
    EXPECT_EQ(extract.status, 0);
    EXPECT_TRUE(HasLine(extract.out, "....E\\x1B[2J"));
    EXPECT_TRUE(std::filesystem::exists(folder / ("EVIL/" + name)));
}

TEST(ToolManagerTest, FailuresExitWithOne) {
    TempFolder folder;
    // 122880 is 30 times 4096. With a header, 30 full blocks and the empty block that closes an
    // exact multiple, the file needs 32 blocks, one more than the 31 a tape holds.
    WriteBytes(folder / "BIG", Pattern(122880));
    EXPECT_EQ(RunTool(folder, "build -o OUT.TAP BIG").status, 1);
    EXPECT_FALSE(std::filesystem::exists(folder / "OUT.TAP"));
    EXPECT_EQ(RunTool(folder, "build -o OUT.TAP MISSING").status, 1);
    EXPECT_EQ(RunTool(folder, "extract MISSING.TAP").status, 1);
    const ToolResult list = RunTool(folder, "list MISSING.TAP");
    EXPECT_EQ(list.status, 1);
    EXPECT_EQ(list.err,
              Lines{"vori-tape: MISSING.TAP: Can't read TAPE: No such file or directory"});
}

TEST(ToolManagerTest, NameOutsideWindows1252IsRefused) {
    TempFolder folder;
    WriteBytes(folder / "\xE6\x97\xA5.bin", Pattern(3));
    const ToolResult build = RunTool(folder, "build -o OUT.TAP \xE6\x97\xA5.bin");
    EXPECT_EQ(build.status, 1);
    // The name is valid UTF-8, so the message shows it unchanged; what it lacks is a Windows-1252
    // form to be stored under on the tape.
    EXPECT_EQ(build.err, Lines{"vori-tape: \xE6\x97\xA5.bin: not Windows-1252 text"});
    EXPECT_FALSE(std::filesystem::exists(folder / "OUT.TAP"));
}

TEST(ToolManagerTest, ListRefusesATableBeyondTheData) {
    TempFolder folder;
    auto image = TapeImageBytes(FileBlocks("X", Pattern(10)));
    // Puts 100000 at byte 8, far beyond the end of an image that holds a single file of 10 bytes.
    // The tape is then refused outright instead of being listed up to the point where its data
    // stops.
    PutLe32(image, 8, 100000);
    WriteBytes(folder / "BAD.TAP", image);
    const ToolResult list = RunTool(folder, "list BAD.TAP");
    EXPECT_EQ(list.status, 1);
    EXPECT_EQ(list.err, Lines{"vori-tape: BAD.TAP: Invalid TAPE file"});
}

// Status 2 is for a command line that is wrong in itself, status 1 for a run that fails. None of
// the files named here exist, so a status of 2 also shows that the arguments are judged before a
// file is opened. "move A B 0" belongs here because positions start at 1; a position too high
// needs the tape to tell and ends with 1.
TEST(ToolManagerTest, UsageErrorsExitWithTwo) {
    for (const char* arguments :
         {"extract",    "extract -C",     "build",          "build -o OUT.TAP", "build --fast A",
          "list",       "list A B",       "merge -o",       "merge A",          "list --frob A",
          "extract -",  "add A",          "add --at 0 A B", "add --at x A B",   "remove A",
          "rename A B", "rename A B C D", "move A B",       "move A B 0",       "move A B two",
          "describe",   "describe A B C", "join A",         "join -o OUT",      "remove - A"}) {
        TempFolder folder;
        EXPECT_EQ(RunTool(folder, arguments).status, 2) << arguments;
    }
}

// The option words of a synopsis: "[--at N] [-o OUT]" gives --at and -o.
std::set<std::string> SynopsisOptions(const std::string& synopsis) {
    std::set<std::string> words;
    std::istringstream in(synopsis);
    for (std::string word; in >> word;) {
        // Takes off one bracket at either end of a word: "[-o" gives "-o" and "OUT]" gives "OUT",
        // which is then passed over as it has no dash. A set is used so that an option named twice
        // counts once.
        if (word.starts_with("[")) word.erase(0, 1);
        if (word.ends_with("]")) word.pop_back();
        if (word.starts_with("-")) words.insert(word);
    }
    return words;
}

// A row's synopsis and the options it declares are written apart: each option the command's
// help lists (but -h and -q, every command's) stands in its synopsis, in one of its forms, and
// the synopsis names no other.
TEST(ToolManagerTest, EachSynopsisNamesTheOptionsOfItsHelp) {
    TempFolder folder;
    const Lines main_help = RunTool(folder, "--help").out;
    int commands = 0;
    for (const auto& line : main_help) {
        std::istringstream words(line);
        std::string tool, command;
        const auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
        // A command's line in the main help begins with the tool's name and a word of lower-case
        // letters alone. A line such as "vori-tape --help" drops out because of its dashes, and a
        // line with fewer than two words because the reading fails.
        if (!(words >> tool >> command) || tool != "vori-tape" ||
            !std::all_of(command.begin(), command.end(), lower))
            continue;
        ++commands;
        const Lines help = RunTool(folder, command + " --help").out;
        ASSERT_FALSE(help.empty()) << command;
        // Starts with the options named in the synopsis, the first line of the command's help.
        // Each one the help describes is struck off below, so what is left over was never
        // described.
        std::set<std::string> unlisted = SynopsisOptions(help[0]);
        for (const auto& option : help) {
            if (!option.starts_with("  -")) continue;
            // Cuts out the text between the two leading spaces and the next space. For "
            // -o,--output FILE" that space is at 13, so 11 characters from 2 on give
            // "-o,--output". Without a further space the length is huge and substr takes the rest
            // of the line.
            const std::string forms = option.substr(2, option.find(' ', 2) - 2);
            if (forms == "-h,--help" || forms == "-q,--quiet") continue;
            bool in_synopsis = false;
            std::istringstream each(forms);
            for (std::string form; std::getline(each, form, ',');) {
                // erase stands before the || on purpose. With the operands swapped, a hit on the
                // first form would skip the erase of the second, which would then be left in the
                // set as undescribed.
                in_synopsis = unlisted.erase(form) > 0 || in_synopsis;
            }
            EXPECT_TRUE(in_synopsis) << command << ": " << option;
        }
        EXPECT_TRUE(unlisted.empty()) << command << ": " << testing::PrintToString(unlisted);
    }
    // If the layout of the main help changed and no line matched, the loop would check nothing and
    // pass; this makes that a failure.
    ASSERT_GT(commands, 0) << "no commands in the help";
}

}  // namespace

namespace {

// Silence over a stretch of a recording, as a dropout of the tape would leave.
void DropOut(const std::string& path, size_t from_sample, size_t samples) {
    // A sample is one byte and 128 is the middle level of unsigned 8-bit sound. The 44 bytes of
    // the WAVE header come first, so sample 0 lies at byte 44. The stretch must lie inside the
    // recording, since fill_n does not check.
    auto wave = ReadBytes(path);
    std::fill_n(wave.begin() + static_cast<ptrdiff_t>(44 + from_sample), samples, 128);
    WriteBytes(path, wave);
}

TEST(ToolMergeTest, RecordingsDamagedInDifferentPlacesGiveOneWholeImage) {
    TempFolder folder;
    const auto tape = TapeImageBytes(FileBlocks("GAME", Pattern(6000)));
    WriteBytes(folder / "game.tap", tape);
    ASSERT_EQ(RunTool(folder, "synth game.tap a.wav").status, 0);
    ASSERT_EQ(RunTool(folder, "synth game.tap b.wav").status, 0);
    // The second block's data starts about 281,000 samples in; a chunk takes about 37,000.
    DropOut(folder / "a.wav", 361000, 300);
    // By the figures above, the dropout in a.wav starts 80,000 samples into the block's data, in
    // chunk 3, and this one 300,000 in, in chunk 9. Each recording thus still has the chunk that
    // the other has lost.
    DropOut(folder / "b.wav", 581000, 300);
    // Shows that the dropout really costs data. If the decoder could mend it alone, the merge
    // would prove nothing. The damaged image is written all the same and serves as a copy further
    // down.
    const ToolResult a = RunTool(folder, "decode a.wav a.tap");
    EXPECT_EQ(a.status, 1) << testing::PrintToString(a.out);

    const ToolResult merged = RunTool(folder, "merge -o out.tap a.wav b.wav");
    EXPECT_EQ(merged.status, 0) << testing::PrintToString(merged.out);
    EXPECT_EQ(ReadBytes(folder / "out.tap"), tape);
    EXPECT_EQ(merged.out.front(), "Merging copies:");
    EXPECT_EQ(Lines(merged.out.end() - 2, merged.out.end()),
              (Lines{"File: out.tap saved", "Process complete"}));

    // a.tap was decoded from a.wav, so both copies lack the same chunk and the second adds
    // nothing. The merge has to fail and name the block.
    const ToolResult same = RunTool(folder, "merge -o same.tap a.wav a.tap");
    EXPECT_EQ(same.status, 1);
    EXPECT_EQ(same.out.back(), "Process TERMINATED");
    EXPECT_TRUE(std::any_of(same.out.begin(), same.out.end(), [](const std::string& line) {
        return line.starts_with("....Block 2 damaged in every copy: chunk ");
    })) << testing::PrintToString(same.out);
}

// Stretches the pulse of the first 1 bit of a byte (from the block's start)
// of the recording's block (from 1) to a leader's period, as a tape that
// sticks for a moment: the decoder loses the bits' timing there and guesses a
// few of them. The samples gained are taken from the gap after the block, so
// the recording keeps its length.
void Stretch(const std::string& path, const TapeImage& tape, int32_t block, size_t byte) {
    // PlaceBlocks and TimingOf are asked for the normal speed, so this fits a recording made
    // without --speed and no other.
    constexpr PulseTiming kTiming = TimingOf(Speed::kNormal);
    const degraded::BlockPlace place =
        degraded::PlaceBlocks(tape, Speed::kNormal)[static_cast<size_t>(block - 1)];
    auto wave = ReadBytes(path);
    // The gap is shortened first, in its middle. It lies behind the pulse, so cutting there does
    // not move the place where the pulse is then looked for.
    const auto gap = wave.begin() + 44 + place.end + kGapSamples / 2;
    wave.erase(gap, gap + (kTiming.leader - kTiming.bit1));
    const uint8_t value = tape.Block(block)[byte];
    int64_t at = 44 + place.byte_starts[byte];
    // Bits are recorded lowest first, so the zeros below the first 1 are stepped over at the
    // length of a 0 pulse each. For 0x0C that is two of them. The byte must contain a 1 bit,
    // because nothing else ends the loop.
    for (size_t bit = 0; (value >> bit & 1) == 0; ++bit) at += kTiming.bit0;
    // Reads the level of the pulse's first half from the sample after its start. The second half
    // mirrors it around 128: a level of 200 is followed by 56. The new pulse so keeps the polarity
    // and height of the old one and changes just its length.
    const uint8_t first = wave[static_cast<size_t>(at + 1)];
    std::vector<uint8_t> pulse(kTiming.leader, static_cast<uint8_t>(256 - first));
    std::fill_n(pulse.begin(), kTiming.leader / 2, first);
    // bit1 samples go out and leader samples come in. The difference is exactly what was taken
    // from the gap above, which keeps the file's length and its header in agreement.
    wave.erase(wave.begin() + at, wave.begin() + at + kTiming.bit1);
    wave.insert(wave.begin() + at, pulse.begin(), pulse.end());
    WriteBytes(path, wave);
}

TEST(ToolMergeTest, RecordingsDamagedInTheSameChunkGiveOneWholeImageBitByBit) {
    TempFolder folder;
    const auto tape = TapeImageBytes(FileBlocks("GAME", Pattern(6000)));
    WriteBytes(folder / "game.tap", tape);
    // std::get throws if the loader returned an error instead of an image, so a bad tape ends the
    // test here.
    const TapeImage image = std::get<TapeImage>(LoadTapeImage(folder / "game.tap"));
    ASSERT_EQ(RunTool(folder, "synth game.tap a.wav").status, 0);
    ASSERT_EQ(RunTool(folder, "synth game.tap b.wav").status, 0);
    // Chunk 5 of block 2 holds its bytes 1040 to 1295: one stretched pulse is read through,
    // three cost each copy more bits there than repair mends.
    for (const size_t byte : {1094, 1102, 1110}) Stretch(folder / "a.wav", image, 2, byte);
    // These bytes lie in the same chunk as those hit in a.wav, but 80 bytes and more behind the
    // last of them. Neither copy has the chunk whole, yet what one has lost is still readable in
    // the other.
    for (const size_t byte : {1190, 1198, 1206}) Stretch(folder / "b.wav", image, 2, byte);
    for (const char* copy : {"a", "b"}) {
        const ToolResult alone = RunTool(folder, std::string("decode ") + copy + ".wav");
        EXPECT_EQ(alone.status, 1) << copy;
        // Ties the failure to chunk 5 in both copies. Were different chunks damaged, picking the
        // better copy of each chunk would be enough and the merge within one chunk would go
        // untested.
        EXPECT_EQ(std::count_if(alone.out.begin(), alone.out.end(),
                                [](const std::string& line) {
                                    return line.starts_with("....Block 2 damaged: chunk 5 at ");
                                }),
                  1)
            << copy << testing::PrintToString(alone.out);
    }

    const ToolResult merged = RunTool(folder, "merge -o out.tap a.wav b.wav");
    EXPECT_EQ(merged.status, 0) << testing::PrintToString(merged.out);
    EXPECT_EQ(ReadBytes(folder / "out.tap"), tape);
    // The copies are numbered from 1 in the order of the command line. The line also proves that
    // the chunk was put together from both and not taken over from one.
    EXPECT_TRUE(HasLine(merged.out, "....Block 2 chunk 5 merged from copies 1 and 2"))
        << testing::PrintToString(merged.out);
}

}  // namespace

namespace {

// One command line that has to fail, run in a folder that holds just the few files the test sets
// up. Names such as MISSING and NODIR must therefore stay out of that set.
struct FailureCase {
    const char* arguments;
    const char* error;  // the line on standard error, less "vori-tape: "
};

// GoogleTest finds this by its argument type and prints the command line for a failing case, where
// it would otherwise show the raw bytes of two pointers.
void PrintTo(const FailureCase& row, std::ostream* out) { *out << row.arguments; }

class ToolFailureLineTest : public testing::TestWithParam<FailureCase> {};

// The log's own failure line stays on standard output; standard error names the file and why.
TEST_P(ToolFailureLineTest, NamesTheFileAndTheCause) {
    TempFolder folder;
    WriteBytes(folder / "NOTES.WAV", Pattern(40, 'h'));
    WriteBytes(folder / "GAME.TAP", TapeImageBytes(FileBlocks("GAME", Pattern(10))));
    // An existing directory makes the attempt to create a file of that name fail with "Is a
    // directory", a cause that differs from a missing folder.
    std::filesystem::create_directory(folder / "DIR");
    const ToolResult result = RunTool(folder, GetParam().arguments);
    EXPECT_EQ(result.status, 1);
    ASSERT_FALSE(result.out.empty());
    EXPECT_EQ(result.out.back(), "Process TERMINATED");
    // Compares the complete standard error, so a second message there would fail the case as well.
    EXPECT_EQ(result.err, Lines{"vori-tape: " + std::string(GetParam().error)});
}

// The rows cover inputs that are missing and outputs that cannot be made. The wording stays "Can't
// create WAVE" for FLAC and ogg output too. The generator at the end gives names like Case0, since
// GoogleTest accepts letters, digits and underscores there and a command line has more than that.
INSTANTIATE_TEST_SUITE_P(
    Tool, ToolFailureLineTest,
    testing::Values(FailureCase{"synth MISSING.TAP OUT.WAV",
                                "MISSING.TAP: Can't read TAPE: No such file or directory"},
                    FailureCase{"synth GAME.TAP DIR", "DIR: Can't create WAVE: Is a directory"},
                    FailureCase{"synth GAME.TAP NODIR/OUT.WAV",
                                "NODIR/OUT.WAV: Can't create WAVE: No such file or directory"},
                    FailureCase{"synth GAME.TAP NODIR/OUT.FLAC",
                                "NODIR/OUT.FLAC: Can't create WAVE: No such file or directory"},
                    FailureCase{"synth --format ogg GAME.TAP DIR",
                                "DIR: Can't create WAVE: Is a directory"},
                    FailureCase{"decode --exact MISSING.WAV",
                                "MISSING.WAV: Can't read WAVE: No such file or directory"},
                    FailureCase{"build -o OUT.TAP MISSING",
                                "MISSING: Can't read file: No such file or directory"},
                    FailureCase{"build -o NODIR/OUT.TAP NOTES.WAV",
                                "NODIR/OUT.TAP: Can't save TAPE: No such file or directory"},
                    FailureCase{"extract MISSING.TAP",
                                "MISSING.TAP: Can't read TAPE: No such file or directory"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

}  // namespace

namespace {

TEST(ToolStreamTest, BuildWritesTheImageToStandardOutputAndTheLogToStandardError) {
    TempFolder folder;
    WriteSources(folder);
    ASSERT_EQ(RunTool(folder, "build -o OUT.TAP A.BIN PAGES").status, 0);
    const ToolResult piped = RunTool(folder, "build -o - A.BIN PAGES");
    EXPECT_EQ(piped.status, 0);
    // RunTool catches standard output in this file. Equality with the saved image shows that no
    // log line slipped in between the image's bytes.
    EXPECT_EQ(ReadBytes(folder / "stdout"), ReadBytes(folder / "OUT.TAP"));
    EXPECT_TRUE(HasLine(piped.err, "Process complete")) << testing::PrintToString(piped.err);
    EXPECT_TRUE(FolderContents(folder / "tmp").empty());
}

TEST(ToolStreamTest, ListReadsStandardInput) {
    TempFolder folder;
    WriteSources(folder);
    ASSERT_EQ(RunTool(folder, "build -o OUT.TAP A.BIN PAGES").status, 0);
    Lines named = RunTool(folder, "list OUT.TAP").out;
    const ToolResult piped = RunTool(folder, "list - < OUT.TAP");
    EXPECT_EQ(piped.status, 0);
    ASSERT_FALSE(named.empty());
    // The first line names the tape, and for standard input that name is "-". With this one line
    // adjusted, the two listings must agree completely.
    named[0] = "tape         -";
    EXPECT_EQ(piped.out, named);
    EXPECT_TRUE(FolderContents(folder / "tmp").empty());
}

TEST(ToolStreamTest, SynthAndDecodeRunAsAPipe) {
    TempFolder folder;
    WriteSources(folder);
    ASSERT_EQ(RunTool(folder, "build -o OUT.TAP A.BIN").status, 0);
    // A pipe cannot be sought in, so the recording has to be written and read strictly from front
    // to back. The status that comes back is that of the last command, decode; the byte comparison
    // below covers the work of both.
    const ToolResult piped =
        RunToolLine(folder, "$TOOL synth --speed max - - < OUT.TAP | $TOOL decode - - > BACK.TAP");
    EXPECT_EQ(piped.status, 0) << testing::PrintToString(piped.err);
    EXPECT_EQ(ReadBytes(folder / "BACK.TAP"), ReadBytes(folder / "OUT.TAP"));
    // Both tools send their logs to standard error here, because standard output carries their
    // data.
    EXPECT_TRUE(HasLine(piped.err, "..Speed: MAX"));
    EXPECT_TRUE(FolderContents(folder / "tmp").empty());
}

TEST(ToolStreamTest, AFailedWriteToStandardOutputEndsWithOne) {
    TempFolder folder;
    WriteSources(folder);
    ASSERT_EQ(RunTool(folder, "build -o OUT.TAP A.BIN").status, 0);
    // On Linux each write to /dev/full fails with "No space left on device". Buffered output may
    // meet that error only when it is flushed at the end, and it still has to reach the exit
    // status.
    for (const char* line :
         {"$TOOL synth OUT.TAP - > /dev/full", "$TOOL build -o - A.BIN > /dev/full"}) {
        const ToolResult result = RunToolLine(folder, line);
        EXPECT_EQ(result.status, 1) << line;
        EXPECT_TRUE(HasLine(result.err, "vori-tape: standard output: No space left on device"))
            << testing::PrintToString(result.err);
    }
}

}  // namespace

namespace {

// Reads list --json back with Python's own parser and words it as the text
// listing does; then prints each block's fields as read.
constexpr char kJsonReader[] =
    "import json, sys\n"
    "d = json.load(sys.stdin)\n"
    "n = lambda c, one, many: '%d %s' % (c, one if c == 1 else many)\n"
    "q = lambda s: '\"%s\"' % s\n"
    "print('tape         ' + d['tape'])\n"
    "print('type         ' + ('EP TAPE' if d['type'] == 'EP TAPE' else\n"
    "      'UNKNOWN (read whole as one block)'))\n"
    "print('description  ' + ('(none)' if d['description'] is None else q(d['description'])))\n"
    "print('data area    %s in %s' % (n(d['data_area_length'], 'byte', 'bytes'),\n"
    "      n(len(d['blocks']), 'block', 'blocks')))\n"
    "for b in d['blocks']:\n"
    "    line = 'block %2d  at %6d  length %5d  ' % (b['number'], b['offset'], b['length'])\n"
    "    header = b['kind'] == 'header'\n"
    "    if header:\n"
    "        line += 'header  ' + ('(name cut off)' if b['name'] is None else q(b['name']))\n"
    "    elif b['kind'] == 'data':\n"
    "        line += 'data    %2d %-6s  %4d bytes' % (b['chunks'],\n"
    "                'chunk' if b['chunks'] == 1 else 'chunks', b['bytes'])\n"
    "    else:\n"
    "        line += 'empty'\n"
    "    faults = list(b['problems'])\n"
    "    if header and b['bad_chunks']: faults.append('checksum')\n"
    "    if b['file_damaged']: faults.append(\"its file's data is damaged\")\n"
    "    if not header: faults += ['checksum of chunk %d' % c for c in b['bad_chunks']]\n"
    "    print(line + ('  BAD: ' + ', '.join(faults) if faults else ''))\n"
    "for f in d['files']:\n"
    "    print('file  %2d  %s  %s  %s' % (f['number'], q(f['name']),\n"
    "          n(f['size'], 'byte', 'bytes'),\n"
    "          'ok' if f['ok'] else 'BAD: ' + ', '.join(f['faults'])))\n"
    "    size = f['program_size']\n"
    "    print('file  %2d  type  %s%s, %s' % (f['number'], f['type'],\n"
    "          '' if size is None else ', {:,} bytes'.format(size), f['protection']))\n"
    "for p in d['problems']: print('area   BAD: ' + p)\n"
    "r = d['result']\n"
    "counts = '%s, %s, %s' % (n(r['files'], 'file', 'files'), n(r['blocks'], 'block', 'blocks'),\n"
    "      n(r['checksums'], 'checksum', 'checksums'))\n"
    "print('result ok: ' + counts + ' verified' if r['ok'] else 'result BAD: %s; %s, %s' % (\n"
    "      counts, n(r['bad_checksums'], 'bad checksum', 'bad checksums'),\n"
    "      n(r['structure_problems'], 'structure problem', 'structure problems')))\n"
    "for b in d['blocks']:\n"
    "    print('json', b['number'], b['kind'], json.dumps(b.get('name', b.get('chunks'))),\n"
    "          b['bad_chunks'], b['ok'])\n";

Lines JsonListing(const TempFolder& folder, const std::string& tape) {
    // The length leaves out the literal's closing null, which Python would not accept in a source
    // file.
    WriteBytes(folder / "reader.py",
               std::vector<uint8_t>(kJsonReader, kJsonReader + sizeof kJsonReader - 1));
    // A semicolon and not && joins the two commands: list ends with 1 for a damaged tape, and its
    // JSON has to be read even then. The status checked is thus the reader's. The encoding is
    // fixed so that names print the same under any locale.
    const ToolResult run = RunToolLine(
        folder,
        "$TOOL list --json " + tape +
            " > listing.json; PYTHONIOENCODING=utf-8 python3 reader.py < listing.json > read.txt");
    EXPECT_EQ(run.status, 0) << testing::PrintToString(run.err);
    return ReadLines(folder / "read.txt");
}

// The reader ends with one "json" line for each block, which the text listing does not have. They
// are dropped so that the rest can be compared line for line.
Lines WithoutBlocks(const Lines& lines) {
    Lines kept;
    for (const auto& line : lines) {
        if (!line.starts_with("json ")) kept.push_back(line);
    }
    return kept;
}

TEST(ToolListJsonTest, SaysWhatTheListingSays) {
    TempFolder folder;
    WriteSources(folder);
    ASSERT_EQ(RunTool(folder, std::string("build -o OUT.TAP ") + kSources).status, 0);
    const Lines read = JsonListing(folder, "OUT.TAP");
    EXPECT_EQ(WithoutBlocks(read), RunTool(folder, "list OUT.TAP").out);
    EXPECT_TRUE(HasLine(read, "json 9 header \"\\u00e9t\\u00e9.txt\" [] True"))
        << testing::PrintToString(read);
}

TEST(ToolListJsonTest, NamesTheDamage) {
    TempFolder folder;
    ASSERT_NO_FATAL_FAILURE(BuildWithABadChunk(folder));
    const Lines read = JsonListing(folder, "OUT.TAP");
    const ToolResult list = RunTool(folder, "list OUT.TAP");
    EXPECT_EQ(WithoutBlocks(read), list.out);
    EXPECT_TRUE(std::any_of(read.begin(), read.end(), [](const std::string& line) {
        // Reads as block 2, data, 2 chunks, chunk 2 bad, not ok: the spot that BuildWithABadChunk
        // changed.
        return line == "json 2 data 2 [2] False";
    })) << testing::PrintToString(read);
    // The output format does not change the verdict: a damaged tape ends with 1 here just as in
    // the text listing.
    EXPECT_EQ(RunTool(folder, "list --json OUT.TAP").status, 1);
}

TEST(ToolListJsonTest, EscapesControlBytesInNames) {
    TempFolder folder;
    // Puts together the characters JSON treats specially: a control byte, a quote, a backslash and
    // 0x81, which comes out as the control character U+0081.
    const std::string name = "E\x1B[2J\"\\\x81";
    WriteBytes(folder / "EVIL.TAP", TapeImageBytes(FileBlocks(name, {})));
    const Lines read = JsonListing(folder, "EVIL.TAP");
    EXPECT_TRUE(HasLine(read, "json 1 header \"E\\u001b[2J\\\"\\\\\\u0081\" [] True"))
        << testing::PrintToString(read);
    const auto json = ReadBytes(folder / "listing.json");
    // The line checked above went through json.dumps, which escapes by itself, so the tool's own
    // escaping shows just in the raw listing. U+0081 would be the bytes C2 81 in UTF-8, which is
    // why no 0xC2 may occur.
    EXPECT_EQ(std::count(json.begin(), json.end(), 0x1B), 0);
    EXPECT_EQ(std::search_n(json.begin(), json.end(), 1, 0xC2), json.end()) << "U+0081 escaped";
}

// One shell line that starts all its runs in the background and waits for them.
struct ParallelCase {
    const char* name;
    // Eight builds and eight decodes at once, their statuses written into b$i and d$i.
    const char* runs;
};

void PrintTo(const ParallelCase& row, std::ostream* out) { *out << row.name; }

class ToolParallelTest : public testing::TestWithParam<ParallelCase> {};

// Each run at once gives what one run alone makes, says nothing and leaves nothing behind.
TEST_P(ToolParallelTest, EachRunGetsItsOwnResult) {
    TempFolder folder;
    WriteSources(folder);
    // The references are made by single runs before the parallel ones begin. REF.WAV is also the
    // recording that all eight decodes read.
    ASSERT_EQ(RunTool(folder, "build -q -o REF.TAP A.BIN PAGES").status, 0);
    ASSERT_EQ(RunTool(folder, "synth -q --speed max REF.TAP REF.WAV").status, 0);
    const ToolResult runs = RunToolLine(folder, GetParam().runs);
    // A plain wait ends with 0 whatever became of the jobs, so this status says nothing about the
    // single runs. Their own statuses are read from the b and d files below.
    ASSERT_EQ(runs.status, 0) << testing::PrintToString(runs.err);
    EXPECT_TRUE(runs.err.empty()) << testing::PrintToString(runs.err);
    for (int i = 1; i <= 8; ++i) {
        const std::string n = std::to_string(i);
        EXPECT_EQ(ReadLines(folder / ("b" + n)), Lines{"0"}) << n;
        EXPECT_EQ(ReadLines(folder / ("d" + n)), Lines{"0"}) << n;
        EXPECT_EQ(ReadBytes(folder / ("B" + n + ".TAP")), ReadBytes(folder / "REF.TAP")) << n;
        EXPECT_EQ(ReadBytes(folder / ("D" + n + ".TAP")), ReadBytes(folder / "REF.TAP")) << n;
    }
    EXPECT_TRUE(FolderContents(folder / "tmp").empty());
}

// The two cases differ in what the runs share. In the first, each works in its own subfolder on
// its own copies and writes its results one level up; in the second, all stay in one folder and
// read the same files at once. The case names become test names, so they are kept to letters.
INSTANTIATE_TEST_SUITE_P(
    ToolStream, ToolParallelTest,
    testing::Values(
        // Runs that share a home never share a temporary file: each has a folder of its own.
        // Each run reads copies of its own; only the home and $TMPDIR are shared.
        ParallelCase{"InOneHome",
                     "for i in 1 2 3 4 5 6 7 8;"
                     " do mkdir s$i && cp A.BIN PAGES REF.WAV s$i/ || exit 1;"
                     " ( cd s$i && $TOOL build -q -o ../B$i.TAP A.BIN PAGES; echo $? > ../b$i;"
                     " $TOOL decode -q REF.WAV ../D$i.TAP; echo $? > ../d$i ) & done; wait"},
        // Readers share: runs at once may all read the same sources and the same recording.
        ParallelCase{"ReadingOneFile",
                     "for i in 1 2 3 4 5 6 7 8; do"
                     " ( $TOOL build -q -o B$i.TAP A.BIN PAGES; echo $? > b$i ) &"
                     " ( $TOOL decode -q REF.WAV D$i.TAP; echo $? > d$i ) &"
                     " done; wait"}),
    [](const auto& info) { return std::string(info.param.name); });

// A device as the target is written into, as a shell redirection would, and stays a device.
TEST(ToolStreamTest, BuildAndDecodeWriteIntoDevNull) {
    TempFolder folder;
    WriteSources(folder);
    ASSERT_EQ(RunTool(folder, "build -q -o REF.TAP A.BIN").status, 0);
    ASSERT_EQ(RunTool(folder, "synth -q --speed max REF.TAP REF.WAV").status, 0);
    for (const char* command : {"build -q -o /dev/null A.BIN", "decode -q REF.WAV /dev/null"}) {
        const ToolResult run = RunTool(folder, command);
        EXPECT_EQ(run.status, 0) << command << testing::PrintToString(run.err);
        // A tool that wrote a temporary file and renamed it over the target would, with enough
        // rights, turn the device into a regular file.
        EXPECT_TRUE(std::filesystem::is_character_file("/dev/null")) << command;
    }
}

// A run that cannot finish its file leaves the one it would replace as it was.
TEST(ToolStreamTest, AFullDiskLeavesTheOldFileWhole) {
    for (const char* command :
         {"$TOOL synth -q REF.TAP OLD", "$TOOL build -q -o OLD A.BIN PAGES"}) {
        TempFolder folder;
        WriteSources(folder);
        ASSERT_EQ(RunTool(folder, "build -q -o REF.TAP A.BIN PAGES").status, 0);
        WriteBytes(folder / "OLD", Pattern(1000, 3));
        // Taken after the build, when stdout and stderr already exist. The same listing after the
        // failed run then means that no partly written file was left. The image of A.BIN and PAGES
        // holds over 8 KiB and so cannot fit under the limit. Ignoring XFSZ makes the write fail
        // with an error the tool can handle, where the signal would have killed it.
        const auto before = FolderContents(folder.path());
        // Files may grow to 4 KiB only; a write past that fails as on a full disk.
        const ToolResult run =
            RunToolLine(folder, std::string("trap '' XFSZ; ulimit -f 8; ") + command);
        EXPECT_NE(run.status, 0) << command;
        EXPECT_EQ(ReadBytes(folder / "OLD"), Pattern(1000, 3)) << command;
        EXPECT_EQ(FolderContents(folder.path()), before) << command;
    }
}

TEST(ToolStreamTest, ASynthesizedWaveKeepsTheModeAndWritesIntoDevices) {
    TempFolder folder;
    WriteSources(folder);
    ASSERT_EQ(RunTool(folder, "build -q -o REF.TAP A.BIN").status, 0);
    WriteBytes(folder / "OLD.WAV", Pattern(10));
    // A mode unlikely to arise by default, so a new file put in place of the old one shows whether
    // the mode was carried over.
    ASSERT_EQ(chmod((folder / "OLD.WAV").c_str(), 0640), 0);
    ASSERT_EQ(RunTool(folder, "synth -q --speed max REF.TAP OLD.WAV").status, 0);
    struct stat info {};
    ASSERT_EQ(stat((folder / "OLD.WAV").c_str(), &info), 0);
    // st_mode also holds the file type; the mask keeps the permission bits and the three special
    // bits above them.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    // The old file had 10 bytes, so this shows that the recording did replace it.
    EXPECT_GT(info.st_size, 1000);
    const ToolResult run = RunTool(folder, "synth -q --speed max REF.TAP /dev/null");
    EXPECT_EQ(run.status, 0) << testing::PrintToString(run.err);
    EXPECT_TRUE(std::filesystem::is_character_file("/dev/null"));
}

}  // namespace

namespace {

// The image build makes of these files, in this order, under another name.
std::vector<uint8_t> BuiltImage(const TempFolder& folder, const std::string& files) {
    // Each call overwrites BUILT.TAP, and the file stays in the folder, which is why it appears in
    // the folder listing of the first edit test.
    const ToolResult build = RunTool(folder, "build -q -o BUILT.TAP " + files);
    EXPECT_EQ(build.status, 0) << files;
    return ReadBytes(folder / "BUILT.TAP");
}

// The edits build on each other, so their order counts: the tape goes from A.BIN, PAGES to EMPTY,
// A.BIN, PAGES, then PAGES, EMPTY, A.BIN, and ends with A.BIN alone.
TEST(ToolEditTest, EditsInPlaceAndSaysWhatItDid) {
    TempFolder folder;
    WriteSources(folder);
    ASSERT_EQ(RunTool(folder, "build -q -o GAME.TAP A.BIN PAGES").status, 0);

    const ToolResult add = RunTool(folder, "add --at 1 GAME.TAP EMPTY");
    EXPECT_EQ(add.status, 0);
    EXPECT_EQ(add.out, (Lines{"Processing file:", "GAME.TAP", "..File type: EP TAPE",
                              "..Adding files:", "....EMPTY at position 1", "File: GAME.TAP saved",
                              "Process complete"}));
    EXPECT_TRUE(add.err.empty());
    // An edited tape must equal one built afresh from the same files in the same order, byte for
    // byte, so nothing of the earlier layout may remain in it.
    EXPECT_EQ(ReadBytes(folder / "GAME.TAP"), BuiltImage(folder, "EMPTY A.BIN PAGES"));
    EXPECT_TRUE(HasLine(RunTool(folder, "list GAME.TAP").out, "file   1  \"EMPTY\"  0 bytes  ok"));

    const ToolResult move = RunTool(folder, "move GAME.TAP PAGES 1");
    EXPECT_EQ(move.status, 0);
    // Skips the three opening lines on the tape and its type, which the add above has already
    // checked.
    EXPECT_EQ(Lines(move.out.begin() + 3, move.out.end()),
              (Lines{"..Moving file:", "....PAGES at position 1", "File: GAME.TAP saved",
                     "Process complete"}));
    EXPECT_EQ(ReadBytes(folder / "GAME.TAP"), BuiltImage(folder, "PAGES EMPTY A.BIN"));

    const ToolResult rename = RunTool(folder, "rename GAME.TAP EMPTY \xC3\xA9t\xC3\xA9.txt");
    EXPECT_EQ(rename.status, 0);
    EXPECT_TRUE(HasLine(rename.out, "....EMPTY to \xC3\xA9t\xC3\xA9.txt"));
    // Removes by the new name, which shows that the rename took effect, and takes two files in one
    // run, not in their order on the tape.
    const ToolResult remove = RunTool(folder, "remove GAME.TAP \xC3\xA9t\xC3\xA9.txt PAGES");
    EXPECT_EQ(remove.status, 0);
    EXPECT_EQ(Lines(remove.out.begin() + 3, remove.out.end()),
              (Lines{"..Removing files:", "....\xC3\xA9t\xC3\xA9.txt", "....PAGES",
                     "File: GAME.TAP saved", "Process complete"}));
    EXPECT_EQ(ReadBytes(folder / "GAME.TAP"), BuiltImage(folder, "A.BIN"));

    const ToolResult describe = RunTool(folder, "describe GAME.TAP 'Side \xC3\xA9'");
    EXPECT_EQ(describe.status, 0);
    EXPECT_TRUE(HasLine(describe.out, "....Side \xC3\xA9"));
    // Without a text, describe changes nothing and prints the description alone, with no log
    // around it.
    EXPECT_EQ(RunTool(folder, "describe GAME.TAP").out, Lines{"Side \xC3\xA9"});
    // Lists the whole folder to show that editing in place left no backup or temporary file next
    // to the tape.
    EXPECT_EQ(FolderContents(folder.path()),
              (Lines{"A.BIN", "BUILT.TAP", "EMPTY", "GAME.TAP", "PAGES", "stderr", "stdout", "tmp",
                     "\xC3\xA9t\xC3\xA9.txt"}));
    EXPECT_TRUE(FolderContents(folder / "tmp").empty());
}

TEST(ToolEditTest, OutputLeavesTheTapeAsItWasAndJoinEqualsOneBuild) {
    TempFolder folder;
    WriteSources(folder);
    ASSERT_EQ(RunTool(folder, "build -q -o ONE.TAP A.BIN EMPTY").status, 0);
    ASSERT_EQ(RunTool(folder, "build -q -o TWO.TAP PAGES").status, 0);
    const auto one = ReadBytes(folder / "ONE.TAP");
    // With -o the result goes to another file, and the tape that was read must keep its bytes.
    EXPECT_EQ(RunTool(folder, "remove -q -o OUT.TAP ONE.TAP A.BIN").status, 0);
    EXPECT_EQ(ReadBytes(folder / "ONE.TAP"), one);
    EXPECT_EQ(ReadBytes(folder / "OUT.TAP"), BuiltImage(folder, "EMPTY"));

    const ToolResult join = RunTool(folder, "join -o ALL.TAP ONE.TAP TWO.TAP");
    EXPECT_EQ(join.status, 0);
    // Both tapes have 4 blocks by different routes: header and data plus header and empty block
    // for A.BIN and EMPTY; header, two full blocks and the closing empty one for PAGES.
    EXPECT_EQ(join.out,
              (Lines{"Joining tapes:", "..ONE.TAP: 2 files, 4 blocks",
                     "..TWO.TAP: 1 file, 4 blocks", "File: ALL.TAP saved", "Process complete"}));
    EXPECT_EQ(ReadBytes(folder / "ALL.TAP"), BuiltImage(folder, "A.BIN EMPTY PAGES"));

    // Without --at the file goes to the end, so adding PAGES gives the same image as the join. The
    // log moves to standard error because the image takes standard output.
    const ToolResult piped = RunToolLine(folder, "$TOOL add -o - ONE.TAP PAGES > PIPED.TAP");
    EXPECT_EQ(piped.status, 0);
    EXPECT_EQ(ReadBytes(folder / "PIPED.TAP"), BuiltImage(folder, "A.BIN EMPTY PAGES"));
    EXPECT_TRUE(HasLine(piped.err, "Process complete"));
}

// A description is written back as it lies in the file, not as it is shown.
TEST(ToolEditTest, KeepsTheDescriptionAsStoredAndTheFileMode) {
    TempFolder folder;
    // The bytes 0x81 and 0xA0 are shown as u with diaeresis and a with acute. Storing the shown
    // text instead of these bytes would change the description, so the rename must carry them over
    // untouched.
    WriteBytes(folder / "GAME.TAP", TapeImageBytes(FileBlocks("X", Pattern(10)), "J\x81t\xA0k"));
    ASSERT_EQ(chmod((folder / "GAME.TAP").c_str(), 0640), 0);
    const ToolResult rename = RunTool(folder, "rename GAME.TAP X Y");
    EXPECT_EQ(rename.status, 0);
    EXPECT_EQ(rename.out[2], "J\xC3\xBCt\xC3\xA1k") << "shown translated";
    EXPECT_EQ(ReadBytes(folder / "GAME.TAP"),
              TapeImageBytes(FileBlocks("Y", Pattern(10)), "J\x81t\xA0k"));
    struct stat info {};
    ASSERT_EQ(stat((folder / "GAME.TAP").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// One refused edit of a tape that holds A.BIN and PAGES, in this order.
struct EditFailureCase {
    const char* arguments;
    const char* error;  // standard error, less "vori-tape: "
};

void PrintTo(const EditFailureCase& row, std::ostream* out) { *out << row.arguments; }

class ToolEditFailureTest : public testing::TestWithParam<EditFailureCase> {};

// A refused edit names what is wrong, ends with status 1 and writes nothing.
TEST_P(ToolEditFailureTest, NamesTheProblemAndWritesNothing) {
    TempFolder folder;
    WriteSources(folder);
    // Large enough to overflow the tape: 110000 bytes need 27 data blocks and a header, 28 in all.
    // With 2 for A.BIN and 4 for PAGES that makes the 34 blocks the error names.
    WriteBytes(folder / "BIG", Pattern(110000));
    ASSERT_EQ(RunTool(folder, "build -q -o GAME.TAP A.BIN PAGES").status, 0);
    const auto before = ReadBytes(folder / "GAME.TAP");
    // The build above has already created stdout and stderr, so the refused run adds no names of
    // its own to the listing.
    const auto contents = FolderContents(folder.path());
    const ToolResult result = RunTool(folder, GetParam().arguments);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, Lines{"vori-tape: " + std::string(GetParam().error)});
    EXPECT_EQ(ReadBytes(folder / "GAME.TAP"), before);
    EXPECT_EQ(FolderContents(folder.path()), contents);
}

INSTANTIATE_TEST_SUITE_P(
    Tool, ToolEditFailureTest,
    testing::Values(
        EditFailureCase{"remove GAME.TAP A.BIN NOPE", "GAME.TAP: NOPE: no such file on the tape"},
        EditFailureCase{"rename GAME.TAP NOPE X", "GAME.TAP: NOPE: no such file on the tape"},
        EditFailureCase{"move GAME.TAP PAGES 3", "GAME.TAP: no file position 3: 1 to 2"},
        EditFailureCase{"add --at 4 GAME.TAP EMPTY", "GAME.TAP: no file position 4: 1 to 3"},
        EditFailureCase{"add GAME.TAP BIG",
                        "BIG: does not fit: the files need 34 blocks, a tape holds 31"},
        EditFailureCase{"add GAME.TAP MISSING",
                        "MISSING: Can't read file: No such file or directory"},
        EditFailureCase{"rename GAME.TAP A.BIN \xC2\x81", "\\x81: not Windows-1252 text"},
        EditFailureCase{"describe GAME.TAP $(printf '%0353d' 0)",
                        "GAME.TAP: the description is longer than 352 bytes by 1"},
        EditFailureCase{"add -o NODIR/OUT.TAP GAME.TAP EMPTY",
                        "NODIR/OUT.TAP: Can't save TAPE: No such file or directory"},
        EditFailureCase{"remove MISSING.TAP A.BIN",
                        "MISSING.TAP: Can't read TAPE: No such file or directory"},
        EditFailureCase{"join -o ALL.TAP GAME.TAP NOTAPE",
                        "NOTAPE: Can't read file: No such file or directory"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

TEST(ToolExtractTest, ExtractsOnlyTheFilesNamedIntoTheFolderGiven) {
    TempFolder folder;
    WriteSources(folder);
    ASSERT_EQ(RunTool(folder, "build -q -o GAME.TAP A.BIN EMPTY PAGES").status, 0);
    // -C replaces the folder named after the tape, so picked is created and GAME must not appear.
    const ToolResult extract = RunTool(folder, "extract -C picked GAME.TAP PAGES");
    EXPECT_EQ(extract.status, 0);
    EXPECT_EQ(extract.out,
              (Lines{"Processing file:", "GAME.TAP", "..File type: EP TAPE",
                     "..Creating directory:", "....picked", "..Extracting files:", "....PAGES",
                     "......no header, not protected", "..File(s) extracted", "Process complete"}));
    EXPECT_EQ(FolderContents(folder / "picked"), Lines{"PAGES"});
    EXPECT_EQ(ReadBytes(folder / "picked/PAGES"), ReadBytes(folder / "PAGES"));
    EXPECT_FALSE(std::filesystem::exists(folder / "GAME"));

    // A.BIN is on the tape, but names are checked before writing starts, so one unknown name keeps
    // the known one from being extracted too.
    const ToolResult unknown = RunTool(folder, "extract GAME.TAP A.BIN NOPE");
    EXPECT_EQ(unknown.status, 1);
    EXPECT_EQ(unknown.err, Lines{"vori-tape: GAME.TAP: NOPE: no such file on the tape"});
    EXPECT_FALSE(std::filesystem::exists(folder / "GAME")) << "nothing is written";
}

// A file that cannot be written is named with the reason, and the run ends with 1.
TEST(ToolExtractTest, AFileOrFolderNotWrittenEndsWithOne) {
    TempFolder folder;
    WriteSources(folder);
    ASSERT_EQ(RunTool(folder, "build -q -o GAME.TAP A.BIN EMPTY").status, 0);
    // A directory that bears the file's name makes the attempt to create the file fail.
    std::filesystem::create_directories(folder / "GAME/A.BIN");
    const ToolResult extract = RunTool(folder, "extract GAME.TAP");
    EXPECT_EQ(extract.status, 1);
    EXPECT_EQ(extract.err, (Lines{"Error: Cannot create image file",
                                  "vori-tape: GAME/A.BIN: cannot be created: Is a directory"}));
    EXPECT_EQ(extract.out.back(), "Process complete") << "the log is the deck's";
    // The run goes on after the failure: EMPTY, which follows on the tape, is still extracted.
    EXPECT_EQ(FolderContents(folder / "GAME"), (Lines{"A.BIN", "EMPTY"}));

    // A plain file takes the name of the folder that OTHER.TAP would be extracted into.
    WriteBytes(folder / "OTHER", {});
    ASSERT_EQ(RunTool(folder, "build -q -o OTHER.TAP EMPTY").status, 0);
    EXPECT_EQ(RunTool(folder, "extract OTHER.TAP").status, 1) << "a file stands for the folder";
    // A tape without files gives nothing to write, yet the folder that cannot be made is still an
    // error.
    WriteBytes(folder / "NONE.TAP", TapeImageBytes({}));
    WriteBytes(folder / "NONE", {});
    const ToolResult none = RunTool(folder, "extract NONE.TAP");
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(none.err, Lines{"vori-tape: NONE: no folder to extract into: Not a directory"});
}

TEST(ToolExtractTest, AFullDiskLeavesTheOldFileWholeAndKeepsItsMode) {
    TempFolder folder;
    // Of these two, BIG goes past the 4 KiB limit set below and SMALL stays under it, so one run
    // shows both a failed and a successful replacement.
    WriteBytes(folder / "BIG", Pattern(9000));
    WriteBytes(folder / "SMALL", Pattern(100));
    ASSERT_EQ(RunTool(folder, "build -q -o GAME.TAP SMALL BIG").status, 0);
    std::filesystem::create_directory(folder / "GAME");
    WriteBytes(folder / "GAME/BIG", Pattern(1000, 3));
    WriteBytes(folder / "GAME/SMALL", Pattern(10, 3));
    // Narrower than the usual default, so a lost mode would be noticed.
    ASSERT_EQ(chmod((folder / "GAME/SMALL").c_str(), 0600), 0);
    // Files may grow to 4 KiB only; a write past that fails as on a full disk.
    const ToolResult run =
        RunToolLine(folder, "trap '' XFSZ; ulimit -f 8; $TOOL -q extract GAME.TAP");
    EXPECT_EQ(run.status, 1);
    // Standard error holds this single line: the write fails with "File too large", and SMALL
    // gives no message.
    EXPECT_EQ(run.err, Lines{"vori-tape: BIG: cannot be written whole: File too large"});
    EXPECT_EQ(ReadBytes(folder / "GAME/BIG"), Pattern(1000, 3));
    EXPECT_EQ(ReadBytes(folder / "GAME/SMALL"), Pattern(100));
    struct stat info {};
    ASSERT_EQ(stat((folder / "GAME/SMALL").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    // The unfinished copy of BIG must be gone as well, with just the two final names left.
    EXPECT_EQ(FolderContents(folder / "GAME"), (Lines{"BIG", "SMALL"}));
}

}  // namespace
