// SPDX-License-Identifier: GPL-2.0-or-later
#include "extract.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "build.h"
#include "codepage.h"
#include "file_io.h"
#include "manager_deck.h"
#include "tape_listing.h"

namespace {

using Lines = std::vector<std::string>;
using Blocks = std::vector<std::vector<uint8_t>>;
namespace fs = std::filesystem;

// Joins block lists in the order given. That order matters because extraction ties each data block
// to the header last seen before it.
Blocks Concat(std::initializer_list<Blocks> parts) {
    Blocks all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// Writes the image as name in the deck's folder, extracts it and returns the log.
Lines ExtractImage(ManagerDeck& deck, const std::string& name, const std::vector<uint8_t>& image) {
    WriteBytes(deck.Folder(name), image);
    // The open dialog answers with chosen as soon as it is asked, so the image has to exist and be
    // chosen before the extraction starts.
    deck.chosen = {deck.Folder(name)};
    ExtractTapeImage(deck, deck);
    return deck.LogLines();
}

// Pins the whole log, since later tests pick lines out of it by index: six fixed lines come first,
// so log[6] is the first file's name and log[7] its header line.
TEST(ExtractTest, WritesEveryFileIntoTheFolderNamedAfterTheImage) {
    ManagerDeck deck;
    // 300 bytes need two chunks of up to 256, and 5000 bytes need two data blocks of up to 4096,
    // so the two files cover joining chunks and joining blocks.
    const auto a = Pattern(300), b = Pattern(5000, 9);
    const auto log = ExtractImage(
        deck, "GAME.TAP", TapeImageBytes(Concat({FileBlocks("A.BIN", a), FileBlocks("B", b)})));
    EXPECT_EQ(log,
              (Lines{"Processing file:", "GAME.TAP", "..File type: EP TAPE",
                     "..Creating directory:", "....GAME", "..Extracting files:", "....A.BIN",
                     "......no header, not protected", "....B", "......no header, not protected",
                     "..File(s) extracted", "Process complete"}));
    EXPECT_EQ(ReadBytes(deck.Folder("GAME/A.BIN")), a);
    EXPECT_EQ(ReadBytes(deck.Folder("GAME/B")), b);
    EXPECT_TRUE(deck.message_boxes.empty());
}

// chosen stays empty here, which is how the deck plays a cancelled dialog. The line reported
// beforehand shows that a cancelled run neither adds to the log nor clears it.
TEST(ExtractTest, CancelledChoiceDoesNothing) {
    ManagerDeck deck;
    deck.Report("earlier line");
    ExtractTapeImage(deck, deck);
    EXPECT_EQ(deck.LogLines(), Lines{"earlier line"});
}

// GONE.TAP is chosen but never written, so opening it fails. The folder must not be created before
// the image has been read.
TEST(ExtractTest, UnreadableImageMakesNoFolder) {
    ManagerDeck deck;
    deck.chosen = {deck.Folder("GONE.TAP")};
    ExtractTapeImage(deck, deck);
    EXPECT_EQ(deck.LogLines(),
              (Lines{"Processing file:", "GONE.TAP", "Can't read TAPE", "Process TERMINATED"}));
    EXPECT_FALSE(fs::exists(deck.Folder("GONE")));
}

TEST(ExtractTest, ImageWithoutBlocksLeavesAnEmptyFolder) {
    ManagerDeck deck;
    const auto log = ExtractImage(deck, "EMPTY.TAP", TapeImageBytes({}));
    EXPECT_EQ(log, (Lines{"Processing file:", "EMPTY.TAP", "..File type: EP TAPE",
                          "..Creating directory:", "....EMPTY",
                          "..Extracting files:", "..File(s) extracted", "Process complete"}));
    EXPECT_TRUE(fs::is_directory(deck.Folder("EMPTY")));
    EXPECT_TRUE(FolderContents(deck.Folder("EMPTY")).empty());
}

// No dot is looked for: "GAME.T" has six characters, and dropping the last four leaves "GA" as the
// folder name.
TEST(ExtractTest, CutsExactlyFourCharactersWhateverTheyAre) {
    ManagerDeck deck;
    ExtractImage(deck, "GAME.T", TapeImageBytes(FileBlocks("X", Pattern(3))));
    EXPECT_EQ(ReadBytes(deck.Folder("GA/X")), Pattern(3));
}

// The second file is much shorter than the first, 7 bytes after 5000, so a leftover tail of the
// old content would show up in the comparison.
TEST(ExtractTest, SecondExtractionReplacesTheFirst) {
    ManagerDeck deck;
    ExtractImage(deck, "GAME.TAP", TapeImageBytes(FileBlocks("X", Pattern(5000))));
    ExtractImage(deck, "GAME.TAP", TapeImageBytes(FileBlocks("X", Pattern(7, 3))));
    EXPECT_EQ(ReadBytes(deck.Folder("GAME/X")), Pattern(7, 3));
    EXPECT_TRUE(deck.message_boxes.empty());
}

// The bytes are Windows-1252, where E9h is é and 80h is the euro sign. Each é becomes two bytes in
// UTF-8 and the euro sign three. Latin-1 would turn 80h into a control character, so this name
// tells the two code pages apart.
TEST(ExtractTest, NamesGoToDiskAsUtf8) {
    ManagerDeck deck;
    ExtractImage(deck, "GAME.TAP", TapeImageBytes(FileBlocks("\xE9t\xE9\x80.txt", Pattern(3))));
    EXPECT_EQ(FolderContents(deck.Folder("GAME")), Lines{"\xC3\xA9t\xC3\xA9\xE2\x82\xAC.txt"});
}

TEST(ExtractTest, BlockWithoutIdentifierIsBoxedAndStillRead) {
    ManagerDeck deck;
    Blocks blocks = FileBlocks("X", Pattern(10));
    // Spoils an identifier byte of the data block and leaves its length and chunks alone, so the
    // content can still be read in full after the error box.
    blocks[1][1] = 0x6B;
    ExtractImage(deck, "GAME.TAP", TapeImageBytes(blocks));
    EXPECT_EQ(deck.message_boxes, Lines{"Block ID error"});
    EXPECT_EQ(ReadBytes(deck.Folder("GAME/X")), Pattern(10));
}

// The warning does not stop the file: the length byte decides, and the first two characters of
// "NAME" become the name on disk and in the log.
TEST(ExtractTest, TagMismatchWarnsAndTakesTheNameByItsLength) {
    ManagerDeck deck;
    Blocks blocks = FileBlocks("NAME", Pattern(10));
    blocks[0][5] = 2;  // the name length now says "NA"
    const auto log = ExtractImage(deck, "GAME.TAP", TapeImageBytes(blocks));
    EXPECT_EQ(deck.message_boxes, Lines{"Block header tag mismatch"});
    EXPECT_EQ(FolderContents(deck.Folder("GAME")), Lines{"NA"});
    EXPECT_EQ(log[6], "....NA");
}

// One header sets off all three boxes, and the expected list also fixes their order: identifier,
// then tag, then file creation.
TEST(ExtractTest, MessageBoxesCarryTheirCaptions) {
    ManagerDeck deck;
    Lines shown;
    // The deck's message_boxes list is compared by text alone in the other tests, so this hook is
    // needed to see the caption as well.
    deck.on_message_box = [&](const std::string& text, const std::string& caption) {
        shown.push_back(caption + ": " + text);
    };
    Blocks blocks = FileBlocks("NAME", {});
    blocks[0][0] = 0x01;
    blocks[0][5] = 2;
    // The image is called "GAME" without an extension. Cutting four characters leaves no folder
    // name, and that is what brings up the third box.
    ExtractImage(deck, "GAME", TapeImageBytes(blocks));
    EXPECT_EQ(shown, (Lines{"Error: Block ID error", "Warning: Block header tag mismatch",
                            "Error: Cannot create image file"}));
}

struct UnsafeNameCase {
    const char* label;
    std::string name;
};

// GoogleTest finds this overload by argument type and uses it to print the parameter. Without it a
// failure would show the raw name, which may be empty or hold a zero byte.
void PrintTo(const UnsafeNameCase& row, std::ostream* out) { *out << row.label; }

class UnsafeNameTest : public testing::TestWithParam<UnsafeNameCase> {};

// A refused name costs one box and its own data, and the run goes on: the file "OK" behind it must
// still arrive whole.
TEST_P(UnsafeNameTest, IsHandledLikeAFileThatCannotBeCreated) {
    ManagerDeck deck;
    // The subfolder exists beforehand so that "sub/X" would succeed if the slash reached the file
    // system. Only a check of the name itself can then refuse it.
    fs::create_directories(deck.Folder("GAME/sub"));
    const auto log = ExtractImage(deck, "GAME.TAP",
                                  TapeImageBytes(Concat({FileBlocks(GetParam().name, Pattern(20)),
                                                         FileBlocks("OK", Pattern(5))})));
    EXPECT_EQ(deck.message_boxes, Lines{"Cannot create image file"});
    EXPECT_EQ(log[6], "...." + GetParam().name);
    // Sorting is by byte value, so upper case comes before lower case. On systems where a
    // backslash or colon is an ordinary character, an accepted name would appear in this list.
    EXPECT_EQ(FolderContents(deck.Folder("GAME")), (Lines{"OK", "sub"}));
    EXPECT_TRUE(FolderContents(deck.Folder("GAME/sub")).empty());
    EXPECT_EQ(ReadBytes(deck.Folder("GAME/OK")), Pattern(5));
    // Looks one level up, where "../X" would have landed. Apart from the image and its folder,
    // only the deck's cache entry may be there.
    EXPECT_EQ(FolderContents(deck.Folder("")), (Lines{"GAME", "GAME.TAP", "cache"}));
    EXPECT_EQ(log.back(), "Process complete");
}

// The labels double as test names, which GoogleTest limits to letters, digits and underscores,
// hence "dot_dot" for "..". The zero-byte name is built with an explicit length of 4, because a
// plain literal would end at the zero and repeat the ".." case.
INSTANTIATE_TEST_SUITE_P(
    Names, UnsafeNameTest,
    testing::Values(UnsafeNameCase{"empty", ""}, UnsafeNameCase{"dot", "."},
                    UnsafeNameCase{"dot_dot", ".."}, UnsafeNameCase{"parent_slash", "../X"},
                    UnsafeNameCase{"sub_slash", "sub/X"}, UnsafeNameCase{"absolute", "/tmp/X"},
                    UnsafeNameCase{"backslash", "..\\X"}, UnsafeNameCase{"colon", "C:X"},
                    UnsafeNameCase{"zero_byte", std::string("..\0X", 4)}),
    [](const auto& info) { return std::string(info.param.label); });

// Each link is a different way out of the folder: X points to an existing file, Y to a path that
// does not exist yet, and Z shares its content with another file. Extraction has to replace the
// entry itself, as writing through it would change victim or other, or create nowhere.
TEST(ExtractTest, LinksPlantedInTheFolderNeverLeadOutOfIt) {
    ManagerDeck deck;
    WriteBytes(deck.Folder("victim"), Pattern(4));
    WriteBytes(deck.Folder("other"), Pattern(4));
    fs::create_directory(deck.Folder("GAME"));
    fs::create_symlink(deck.Folder("victim"), deck.Folder("GAME/X"));
    fs::create_symlink(deck.Folder("nowhere"), deck.Folder("GAME/Y"));
    fs::create_hard_link(deck.Folder("other"), deck.Folder("GAME/Z"));
    ExtractImage(deck, "GAME.TAP",
                 TapeImageBytes(Concat({FileBlocks("X", Pattern(50)), FileBlocks("Y", Pattern(60)),
                                        FileBlocks("Z", Pattern(70))})));
    EXPECT_TRUE(deck.message_boxes.empty());
    EXPECT_EQ(ReadBytes(deck.Folder("victim")), Pattern(4));
    EXPECT_EQ(ReadBytes(deck.Folder("other")), Pattern(4));
    EXPECT_FALSE(fs::exists(deck.Folder("nowhere")));
    for (const auto& [name, size] : {std::pair{"X", 50}, {"Y", 60}, {"Z", 70}}) {
        const std::string path = deck.Folder("GAME/") + name;
        // symlink_status looks at the entry without following it. A plain is_regular_file(path)
        // would also accept a link that still points to a regular file.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path))) << name;
        EXPECT_EQ(ReadBytes(path), Pattern(size)) << name;
    }
}

TEST(ExtractTest, FolderThatCannotBeMadeFailsEveryFile) {
    ManagerDeck deck;
    // A regular file already holds the name the folder needs, so the folder cannot be created.
    // Each of the two files then gets its own box, and the blocking file keeps its content.
    WriteBytes(deck.Folder("GAME"), Pattern(4));
    const auto log =
        ExtractImage(deck, "GAME.TAP",
                     TapeImageBytes(Concat({FileBlocks("X", Pattern(9)), FileBlocks("Y", {})})));
    EXPECT_EQ(deck.message_boxes, (Lines{"Cannot create image file", "Cannot create image file"}));
    EXPECT_EQ(ReadBytes(deck.Folder("GAME")), Pattern(4));
    EXPECT_EQ(log.back(), "Process complete");
}

// Cutting four characters from the whole path would turn "inner/AB" into "inne", a new folder
// beside inner, and "inner/GAME" into inner itself. From ".TAPE" and "..TAP" a single dot remains,
// which also means inner. All four must fail without leaving anything behind.
TEST(ExtractTest, ShortImageNameNeverCutsIntoItsFolder) {
    for (const char* name : {"GAME", "AB", ".TAPE", "..TAP"}) {
        ManagerDeck deck;
        fs::create_directory(deck.Folder("inner"));
        const std::string image = std::string("inner/") + name;
        ExtractImage(deck, image, TapeImageBytes(FileBlocks("X", Pattern(9))));
        EXPECT_EQ(deck.message_boxes, Lines{"Cannot create image file"}) << name;
        EXPECT_EQ(FolderContents(deck.Folder("inner")), Lines{name}) << name;
        EXPECT_EQ(FolderContents(deck.Folder("")), (Lines{"cache", "inner"})) << name;
    }
}

// Block 1 is data with no header before it, so there is no file to put it in. It gets a log line
// instead of a box, and the file that follows is unaffected.
TEST(ExtractTest, DataBeforeTheFirstHeaderIsWrittenNowhere) {
    ManagerDeck deck;
    const auto log = ExtractImage(
        deck, "GAME.TAP",
        TapeImageBytes(Concat({{DataBlock(Pattern(10))}, FileBlocks("X", Pattern(3))})));
    EXPECT_EQ(log,
              (Lines{"Processing file:", "GAME.TAP", "..File type: EP TAPE",
                     "..Creating directory:", "....GAME", "..Extracting files:",
                     "..Block 1: data before the first header block, not written", "....X",
                     "......no header, not protected", "..File(s) extracted", "Process complete"}));
    EXPECT_EQ(FolderContents(deck.Folder("GAME")), Lines{"X"});
    EXPECT_EQ(ReadBytes(deck.Folder("GAME/X")), Pattern(3));
}

// The nameless file spans two data blocks, 4096 and 904 bytes. Both must be dropped: neither may
// end up in Z, whose header comes after them.
TEST(ExtractTest, FileThatCannotBeCreatedDropsItsDataUntilTheNextHeader) {
    ManagerDeck deck;
    ExtractImage(
        deck, "GAME.TAP",
        TapeImageBytes(Concat({FileBlocks("", Pattern(5000)), FileBlocks("Z", Pattern(2))})));
    EXPECT_EQ(FolderContents(deck.Folder("GAME")), Lines{"Z"});
    EXPECT_EQ(ReadBytes(deck.Folder("GAME/Z")), Pattern(2));
}

TEST(ExtractTest, NeverReadsBeyondTheDataArea) {
    ManagerDeck deck;
    std::vector<uint8_t> cut = DataBlock(Pattern(600));  // three chunks
    // Keeps the 3 leading bytes, the whole first chunk of 259 and 100 bytes of the second, 362 in
    // all. Only the 256 data bytes of the complete chunk reach the file, and none of the broken
    // one.
    cut.resize(3 + 259 + 100);                           // the second chunk breaks off
    const auto log =
        ExtractImage(deck, "GAME.TAP", TapeImageBytes(Concat({{HeaderBlock("X")}, {cut}})));
    EXPECT_EQ(log[8], "..Block 2: runs past the end of the image, the rest is skipped");
    EXPECT_EQ(ReadBytes(deck.Folder("GAME/X")), Pattern(256));
    EXPECT_EQ(log.back(), "Process complete");
}

TEST(ExtractTest, HeaderCutInsideItsNameOpensNoFile) {
    ManagerDeck deck;
    std::vector<uint8_t> cut = HeaderBlock("LONGNAME");
    // Eight bytes take in the length byte at index 5 but not all eight characters of the name. No
    // file may be opened under the part that is left.
    cut.resize(8);
    const auto log = ExtractImage(deck, "GAME.TAP",
                                  TapeImageBytes(Concat({FileBlocks("A", Pattern(4)), {cut}})));
    EXPECT_EQ(log[8], "..Block 3: runs past the end of the image, the rest is skipped");
    EXPECT_EQ(FolderContents(deck.Folder("GAME")), Lines{"A"});
    EXPECT_EQ(ReadBytes(deck.Folder("GAME/A")), Pattern(4));
}

// A file that is not recognised as a tape image is still run through the block reader as a single
// block, so its first bytes fail the identifier check.
TEST(ExtractTest, OtherFileIsOneBlockAndStartsWithABlockIdError) {
    ManagerDeck deck;
    const auto log = ExtractImage(deck, "NOTES.TXT", Pattern(40, 'h'));
    EXPECT_EQ(log[2], "..File type: UNKNOWN");
    // Stops the test here if no box was shown, as indexing the empty list on the next line would
    // be undefined.
    ASSERT_FALSE(deck.message_boxes.empty());
    EXPECT_EQ(deck.message_boxes[0], "Block ID error");
    EXPECT_EQ(log.back(), "Process complete");
}

struct RoundTripCase {
    std::string name;
    size_t size;
};

TEST(BuildThenExtractTest, GivesBackEveryFileByteForByte) {
    // The sizes sit on and around the limits: nothing, one byte, exactly one chunk (256), one byte
    // under a block (4095), exactly one block (4096) and two (8192). The last name has non-ASCII
    // letters, to cover the conversion in both directions.
    const RoundTripCase files[] = {{"EMPTY", 0},      {"ONE", 1},          {"CHUNK", 256},
                                   {"ODD.BIN", 300},  {"ALMOST", 4095},    {"BLOCK", 4096},
                                   {"TWO.BLK", 8192}, {"MIXED.DAT", 5000}, {"\xC9t\xE9.txt", 77}};
    ManagerDeck deck;
    fs::create_directory(deck.Folder("src"));
    for (const auto& [name, size] : files) {
        WriteBytes(deck.Folder("src/" + Win1252ToUtf8(name)), Pattern(size, size & 0xFF));
        // The dialog hands over the name in Windows-1252 while the file on disk has it in UTF-8,
        // so the build has to convert it to find the file.
        deck.chosen.push_back(deck.Folder("src/" + name));
    }
    deck.save_answer = deck.Folder("ALL.TAP");
    BuildTapeImage(deck.temp_dir, deck, deck);
    ASSERT_EQ(deck.LogLines().back(), "Process complete");

    // Replaces the list of source files, which would otherwise be offered to the extraction as its
    // images.
    deck.chosen = {deck.Folder("ALL.TAP")};
    ExtractTapeImage(deck, deck);
    EXPECT_EQ(deck.LogLines().back(), "Process complete");
    EXPECT_TRUE(deck.message_boxes.empty());
    // Comparing the folder listings also catches extra files, which the loop over the known names
    // would miss.
    EXPECT_EQ(FolderContents(deck.Folder("ALL")), FolderContents(deck.Folder("src")));
    for (const auto& [name, size] : files) {
        EXPECT_EQ(ReadBytes(deck.Folder("ALL/" + Win1252ToUtf8(name))), Pattern(size, size & 0xFF))
            << name;
    }
}

// Damaged images of every kind stay inside the data area and the target folder.
TEST(ExtractTest, DamagedImagesStayWithinTheDataAndTheFolder) {
    const auto sound = TapeImageBytes(Concat(
        {FileBlocks("A", Pattern(700)), FileBlocks("B", Pattern(4100)), FileBlocks("C", {})}));
    // A fixed start value makes every run damage the same bytes, so a failing round can be
    // repeated. The 32-bit state wraps by design, and the shift drops the low bits, which repeat
    // quickly in this kind of generator.
    uint32_t state = 12345;
    const auto next = [&state] { return state = state * 1103515245 + 12345, state >> 8; };
    for (int round = 0; round < 150; ++round) {
        ManagerDeck deck;
        auto image = sound;
        for (int hit = 0; hit < 1 + round % 6; ++hit) {
            // Positions start at 512, so the front of the image stays intact and it is still
            // recognised as a tape. Each round overwrites one to six bytes, and the right side is
            // evaluated first, so the value is drawn before the position.
            image[512 + next() % (image.size() - 512)] = static_cast<uint8_t>(next());
        }
        ExtractImage(deck, "GAME.TAP", image);
        ASSERT_EQ(deck.LogLines().back(), "Process complete") << round;
        EXPECT_EQ(FolderContents(deck.Folder("")), (Lines{"GAME", "GAME.TAP", "cache"})) << round;
        // The same damaged image also goes through the listing's reader and checker, which must
        // cope with it too.
        const auto tape = OpenTapeImage(deck.Folder("GAME.TAP"), "GAME.TAP", deck);
        ASSERT_TRUE(tape);
        CheckTape(*tape);
    }
}

}  // namespace
