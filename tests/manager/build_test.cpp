// SPDX-License-Identifier: GPL-2.0-or-later
#include "build.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "file_io.h"
#include "manager_deck.h"

namespace {

using Lines = std::vector<std::string>;

// Runs BuildTapeImage from the choice of files to the saved image and checks the log, the dialogs
// and the bytes written. A ManagerDeck stands on both sides of the call: it answers the dialogs
// from chosen and save_answer, and it collects the reported lines. A test therefore writes its
// source files and sets those answers before the call. The build reads and checks the files,
// writes a temporary image, asks where to save and copies the image there, and the tests stop it
// at different points along that path.
struct SourceSpec {
    std::string name;
    size_t size;
};

// The table holds the offset of the first block and then the end of each block, counted from byte
// 512, so n blocks use n + 1 entries. The image length is 512 plus the last entry in use.
struct LayoutCase {
    const char* label;
    std::vector<SourceSpec> files;
    std::vector<uint32_t> table;  // the entries in use; the rest must be zero
    size_t image_length;
};

// GoogleTest finds this by argument-dependent lookup and prints the label for a row instead of its
// raw bytes.
void PrintTo(const LayoutCase& row, std::ostream* out) { *out << row.label; }

class BuildLayoutTest : public testing::TestWithParam<LayoutCase> {};

TEST_P(BuildLayoutTest, WritesTableAndBlocks) {
    ManagerDeck deck;
    std::vector<std::vector<uint8_t>> blocks;
    for (const auto& [name, size] : GetParam().files) {
        // The first letter of the name seeds the pattern, so A.BIN and LONGER.NAME differ in
        // content and a mix-up of their data would show.
        const auto data = Pattern(size, static_cast<uint8_t>(name[0]));
        WriteBytes(deck.Folder(name), data);
        deck.chosen.push_back(deck.Folder(name));
        // The blocks of all files go into one flat list in the order of choice, which is the order
        // the image must have.
        for (auto& block : FileBlocks(name, data)) blocks.push_back(block);
    }
    deck.save_answer = deck.Folder("OUT.TAP");
    BuildTapeImage(deck.temp_dir, deck, deck);

    const auto image = ReadBytes(deck.Folder("OUT.TAP"));
    // This has to stop the test on a mismatch, since the loop below reads the first 128 bytes of
    // the image.
    ASSERT_EQ(image.size(), GetParam().image_length);
    for (size_t k = 0; k < 32; ++k) {
        const uint32_t expected = k < GetParam().table.size() ? GetParam().table[k] : 0;
        EXPECT_EQ(Le32(image, 4 * k), expected) << "entry " << k;
    }
    EXPECT_EQ(image, TapeImageBytes(blocks)) << "blocks, signature and a zero description";
}

// A first block takes the name length plus 8 bytes: E.TXT ends at 13. Data is cut into blocks of
// 4096 bytes, each with 3 extra bytes per started 256 and 3 more: 300 bytes take 300 + 6 + 3 =
// 309, so the end is 13 + 309 = 322. A file of exactly 4096 bytes fills a block of 4147 and is
// followed by an empty one of 3. The 122879 bytes of BIG make 29 full blocks and one of 4095
// bytes, which with the name block is 31 and uses all 32 entries.
INSTANTIATE_TEST_SUITE_P(
    Layouts, BuildLayoutTest,
    testing::Values(LayoutCase{"empty_file", {{"E.TXT", 0}}, {0, 13, 16}, 528},
                    LayoutCase{"300_bytes", {{"A.BIN", 300}}, {0, 13, 322}, 834},
                    LayoutCase{"4096_bytes", {{"A.BIN", 4096}}, {0, 13, 4160, 4163}, 4675},
                    LayoutCase{"two_files",
                               {{"A.BIN", 256}, {"LONGER.NAME", 5000}},
                               {0, 13, 275, 294, 4441, 5360},
                               512 + 5360},
                    LayoutCase{"largest_single_file",
                               {{"BIG", 122879}},
                               {0,     11,    4158,   8305,   12452,  16599,  20746,  24893,
                                29040, 33187, 37334,  41481,  45628,  49775,  53922,  58069,
                                62216, 66363, 70510,  74657,  78804,  82951,  87098,  91245,
                                95392, 99539, 103686, 107833, 111980, 116127, 120274, 124420},
                               512 + 124420}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(BuildTest, ReportsEachFileAndTheSavedName) {
    ManagerDeck deck;
    for (const char* name : {"A.BIN", "B.BIN"}) {
        WriteBytes(deck.Folder(name), Pattern(10));
        deck.chosen.push_back(deck.Folder(name));
    }
    std::filesystem::create_directory(deck.Folder("OUT"));
    // The answer lies in a subfolder to show that the log names only the file, not its path.
    deck.save_answer = deck.Folder("OUT/MY.TAP");
    BuildTapeImage(deck.temp_dir, deck, deck);
    EXPECT_EQ(deck.LogLines(), (Lines{"Adding files:", "(File type: ANY)", "..A.BIN", "..B.BIN",
                                      "File: MY.TAP saved", "Process complete"}));
    EXPECT_FALSE(FileExists(deck.TempImage()));
    EXPECT_EQ(deck.offered_names, Lines{"Untitled.tap"});
}

// With save_answer left unset the deck cancels the save dialog. That still counts as a completed
// process, and the temporary image must be removed all the same.
TEST(BuildTest, CancelledSaveLeavesNothingBehind) {
    ManagerDeck deck;
    WriteBytes(deck.Folder("A.BIN"), Pattern(10));
    deck.chosen = {deck.Folder("A.BIN")};
    BuildTapeImage(deck.temp_dir, deck, deck);
    EXPECT_EQ(deck.LogLines(), (Lines{"Adding files:", "(File type: ANY)", "..A.BIN",
                                      "File not saved", "Process complete"}));
    EXPECT_EQ(deck.save_dialog_runs, 1);
    EXPECT_FALSE(FileExists(deck.TempImage()));
}

TEST(BuildTest, CancelledChoiceReportsNothing) {
    ManagerDeck deck;
    // A line already in the log shows that a cancelled choice neither adds to the log nor clears
    // it.
    deck.Report("earlier line");
    BuildTapeImage(deck.temp_dir, deck, deck);
    EXPECT_EQ(deck.LogLines(), Lines{"earlier line"});
    EXPECT_EQ(deck.save_dialog_runs, 0);
}

TEST(BuildTest, AsksForAnyFilesAtOnce) {
    // The dialog must be set up the same way whether the user cancels or chooses a file.
    for (const bool choose : {false, true}) {
        ManagerDeck deck;
        WriteBytes(deck.Folder("A.BIN"), {});
        if (choose) deck.chosen = {deck.Folder("A.BIN")};
        BuildTapeImage(deck.temp_dir, deck, deck);
        ASSERT_EQ(deck.seen.size(), 1u);
        EXPECT_TRUE(deck.seen[0].multi_select);
        EXPECT_EQ(deck.seen[0].filter_index, 2);
        EXPECT_EQ(deck.seen[0].file_name, "*.*");
    }
}

struct RefusalCase {
    const char* label;
    std::vector<SourceSpec> files;  // size kMissing: not created; FOLDER: a folder
    std::string failure;            // @ stands for the test's folder
};

void PrintTo(const RefusalCase& row, std::ostream* out) { *out << row.label; }

// Zero is a valid file size, so the mark for a file that is not created has to be a size no test
// file can have.
constexpr size_t kMissing = SIZE_MAX;

class BuildRefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(BuildRefusalTest, RefusesBeforeTheSaveDialog) {
    ManagerDeck deck;
    for (const auto& [name, size] : GetParam().files) {
        if (size == 0 && name == "FOLDER")
            std::filesystem::create_directory(deck.Folder(name));
        else if (size != kMissing)
            WriteBytes(deck.Folder(name), Pattern(size));
        // The path is chosen even when nothing was created there, as that is what the missing file
        // case needs.
        deck.chosen.push_back(deck.Folder(name));
    }
    std::string failure = GetParam().failure;
    // The folder differs from run to run, so the expected text can only be completed here.
    if (const size_t at = failure.find('@'); at != std::string::npos)
        failure.replace(at, 1, deck.Folder(""));
    deck.save_answer = deck.Folder("OUT.TAP");
    BuildTapeImage(deck.temp_dir, deck, deck);
    // No "..A" line is expected even where A itself is fine: a later bad file stops the build
    // before any file is reported as added.
    EXPECT_EQ(deck.LogLines(),
              (Lines{"Adding files:", "(File type: ANY)", failure, "Process TERMINATED"}));
    EXPECT_EQ(deck.save_dialog_runs, 0);
    EXPECT_FALSE(FileExists(deck.Folder("OUT.TAP")));
    EXPECT_FALSE(FileExists(deck.TempImage()));
}

// One byte over the limit of 253, yet within the 255 bytes that common Linux file systems allow,
// so the file really exists and only its length is refused.
const std::string kLongName(254, 'N');

// One byte more than the largest file that fits gives BIG 30 full blocks, an empty one and the
// name block, 32 in all. Empty files take two blocks each, so fifteen use 30 and F16 would bring
// the count to 32.
INSTANTIATE_TEST_SUITE_P(
    Refusals, BuildRefusalTest,
    testing::Values(
        RefusalCase{"one_file_of_32_blocks",
                    {{"BIG", 122880}},
                    "Too many blocks: the files need 32, a tape holds 31; BIG is the first that "
                    "does not fit"},
        RefusalCase{"sixteen_files",
                    {{"F1", 0},
                     {"F2", 0},
                     {"F3", 0},
                     {"F4", 0},
                     {"F5", 0},
                     {"F6", 0},
                     {"F7", 0},
                     {"F8", 0},
                     {"F9", 0},
                     {"F10", 0},
                     {"F11", 0},
                     {"F12", 0},
                     {"F13", 0},
                     {"F14", 0},
                     {"F15", 0},
                     {"F16", 0}},
                    "Too many blocks: the files need 32, a tape holds 31; F16 is the first that "
                    "does not fit"},
        RefusalCase{"name_of_254_bytes",
                    {{"A", 1}, {kLongName, 1}},
                    "Name longer than 253 bytes by 1: " + kLongName},
        RefusalCase{"missing_file", {{"A", 1}, {"GONE", kMissing}}, "Can't read file: @GONE"},
        RefusalCase{"folder", {{"FOLDER", 0}}, "Can't read file: @FOLDER"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(BuildTest, NameOf253BytesFits) {
    ManagerDeck deck;
    const std::string name(253, 'N');
    WriteBytes(deck.Folder(name), Pattern(3));
    deck.chosen = {deck.Folder(name)};
    deck.save_answer = deck.Folder("OUT.TAP");
    BuildTapeImage(deck.temp_dir, deck, deck);
    EXPECT_EQ(deck.LogLines().back(), "Process complete");
    const auto image = ReadBytes(deck.Folder("OUT.TAP"));
    // The longest name brings this byte to 255, the most a byte can hold; the name length itself
    // stands two bytes further on.
    EXPECT_EQ(image[512 + 3], 255);
    EXPECT_EQ(image[512 + 5], 253);
}

// Readers share a file, but one still being written is not taken half-made.
TEST(BuildTest, FileHeldByAWriterIsRefused) {
    ManagerDeck deck;
    // The handle stays open until the test ends, so the file is still held for writing while the
    // build runs.
    FileHandle held = FileHandle::Create(deck.Folder("A.BIN"));
    ASSERT_TRUE(held.Valid());
    ASSERT_TRUE(held.Write(Pattern(3).data(), 3));
    deck.chosen = {deck.Folder("A.BIN")};
    deck.save_answer = deck.Folder("OUT.TAP");
    BuildTapeImage(deck.temp_dir, deck, deck);
    EXPECT_EQ(deck.LogLines(),
              (Lines{"Adding files:", "(File type: ANY)",
                     "Can't read file: " + deck.Folder("A.BIN"), "Process TERMINATED"}));
    EXPECT_EQ(deck.save_dialog_runs, 0);
}

TEST(BuildTest, TemporaryImageThatCannotBeCreatedIsReported) {
    ManagerDeck deck;
    // A folder at the path of the temporary image keeps a file from being created there, whatever
    // rights the test runs with.
    std::filesystem::create_directory(deck.TempImage());
    WriteBytes(deck.Folder("A.BIN"), Pattern(3));
    deck.chosen = {deck.Folder("A.BIN")};
    deck.save_answer = deck.Folder("OUT.TAP");
    BuildTapeImage(deck.temp_dir, deck, deck);
    EXPECT_EQ(deck.LogLines(), (Lines{"Adding files:", "(File type: ANY)", "..A.BIN",
                                      "Can't create TAPE", "Process TERMINATED"}));
    EXPECT_EQ(deck.save_dialog_runs, 0);
}

TEST(BuildTest, FailedCopyIsNeverReportedAsSaved) {
    ManagerDeck deck;
    WriteBytes(deck.Folder("A.BIN"), Pattern(3));
    deck.chosen = {deck.Folder("A.BIN")};
    // The parent folder does not exist, so the failure comes only after the save dialog, when the
    // finished image is copied. The temporary image must be gone even then.
    deck.save_answer = deck.Folder("NO-SUCH-FOLDER/OUT.TAP");
    BuildTapeImage(deck.temp_dir, deck, deck);
    EXPECT_EQ(deck.LogLines(), (Lines{"Adding files:", "(File type: ANY)", "..A.BIN",
                                      "Can't save TAPE: " + deck.Folder("NO-SUCH-FOLDER/OUT.TAP"),
                                      "Process TERMINATED"}));
    EXPECT_FALSE(FileExists(deck.TempImage()));
}

TEST(BuildTest, ReplacesAnExistingImage) {
    ManagerDeck deck;
    // The old file is far longer than the new image, so a size of 528 (512 + 13 + 3) proves that
    // no tail of it is left.
    WriteBytes(deck.Folder("OUT.TAP"), Pattern(100000));
    WriteBytes(deck.Folder("E.TXT"), {});
    deck.chosen = {deck.Folder("E.TXT")};
    deck.save_answer = deck.Folder("OUT.TAP");
    BuildTapeImage(deck.temp_dir, deck, deck);
    EXPECT_EQ(ReadBytes(deck.Folder("OUT.TAP")).size(), 528u);
}

}  // namespace
