// SPDX-License-Identifier: GPL-2.0-or-later
// Faults of the disk and the file system while an operation writes: each
// ends with a clear error and "Process TERMINATED", presents nothing partial
// as complete, leaves no temporary file and loses nothing that was there.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <optional>

#include "file_limit.h"
#include "operations.h"

namespace {

using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

bool TempFolderIsClean(const ManagerDeck& deck) {
    return !fs::is_directory(deck.temp_dir) || FolderContents(deck.temp_dir).empty();
}

void ExpectTerminatedWithNothingPresented(ManagerDeck& deck, const Operation& operation) {
    const Lines& log = deck.LogLines();
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log.back(), "Process TERMINATED");
    EXPECT_FALSE(log[log.size() - 2].empty());
    const std::string result = operation.result(deck);
    EXPECT_TRUE(result.empty() || !fs::exists(result)) << result;
    EXPECT_TRUE(TempFolderIsClean(deck));
}

class DiskFullTest : public testing::TestWithParam<Operation> {};

TEST_P(DiskFullTest, EndsTerminatedWithoutAPartialResult) {
    ManagerDeck deck;
    GetParam().prepare(deck);
    {
        FileSizeLimit limit(2000);
        GetParam().run(deck);
    }
    ExpectTerminatedWithNothingPresented(deck, GetParam());
}

INSTANTIATE_TEST_SUITE_P(Hardening, DiskFullTest,
                         testing::Values(kSynthesize, kDecode, kExtract, kBuild), OperationName);

class TempFolderTest : public testing::TestWithParam<Operation> {};

// As root no permission bit stops a write; a regular file where the folder
// should be stops every one.
TEST_P(TempFolderTest, ReplacedByAFileStopsTheOperation) {
    ManagerDeck deck;
    GetParam().prepare(deck);
    const std::string folder = deck.temp_dir.substr(0, deck.temp_dir.size() - 1);
    fs::remove_all(folder);
    WriteBytes(folder, Pattern(3));
    GetParam().run(deck);
    ExpectTerminatedWithNothingPresented(deck, GetParam());
    EXPECT_EQ(ReadBytes(folder), Pattern(3));
    EXPECT_EQ(deck.save_dialog_runs, 0);
}

TEST_P(TempFolderTest, RemovedStopsTheOperationOrIsMadeAgain) {
    ManagerDeck deck;
    GetParam().prepare(deck);
    fs::remove_all(deck.temp_dir);
    GetParam().run(deck);
    if (deck.LogLines().back() == "Process complete") {
        EXPECT_TRUE(fs::exists(GetParam().result(deck)));
        EXPECT_TRUE(TempFolderIsClean(deck));
    } else {
        ExpectTerminatedWithNothingPresented(deck, GetParam());
    }
}

// A second user's deck pointed at the same cache never writes into the folder
// the first one made there.
TEST_P(TempFolderTest, OwnedByAnotherUserIsNeverUsed) {
    ManagerDeck deck;
    GetParam().prepare(deck);
    const std::string shared = deck.Folder("shared");
    fs::create_directories(shared + "/vori/TEMP");
    if (chown((shared + "/vori/TEMP").c_str(), geteuid() + 1, getegid()) != 0) {
        GTEST_SKIP() << "giving a folder to another user needs root";
    }
    setenv("XDG_CACHE_HOME", shared.c_str(), 1);
    deck.temp_dir = LocateTempFolder();
    GetParam().run(deck);
    ExpectTerminatedWithNothingPresented(deck, GetParam());
    EXPECT_TRUE(FolderContents(shared + "/vori/TEMP").empty());
}

INSTANTIATE_TEST_SUITE_P(Hardening, TempFolderTest, testing::Values(kSynthesize, kDecode, kBuild),
                         OperationName);

class SaveTest : public testing::TestWithParam<Operation> {};

// The disk fills while the finished image is copied to where the user chose:
// the image saved there before must survive.
TEST_P(SaveTest, AFailedCopyKeepsTheFileThatWasThere) {
    ManagerDeck deck;
    GetParam().prepare(deck);
    WriteBytes(SavedImage(deck), Pattern(100));
    const Lines before = FolderContents(deck.Folder(""));
    std::optional<FileSizeLimit> limit;
    deck.before_save = [&] { limit.emplace(10); };
    GetParam().run(deck);
    limit.reset();
    EXPECT_EQ(deck.LogLines().back(), "Process TERMINATED");
    EXPECT_EQ(ReadBytes(SavedImage(deck)), Pattern(100));
    EXPECT_EQ(FolderContents(deck.Folder("")), before) << "no piece of the copy is left beside it";
    EXPECT_TRUE(TempFolderIsClean(deck));
}

TEST_P(SaveTest, AFolderAsTheSavePathIsLeftAlone) {
    ManagerDeck deck;
    GetParam().prepare(deck);
    fs::create_directory(SavedImage(deck));
    WriteBytes(SavedImage(deck) + "/INSIDE", Pattern(5));
    GetParam().run(deck);
    EXPECT_EQ(deck.LogLines().back(), "Process TERMINATED");
    EXPECT_EQ(FolderContents(SavedImage(deck)), Lines{"INSIDE"});
    EXPECT_EQ(ReadBytes(SavedImage(deck) + "/INSIDE"), Pattern(5));
    EXPECT_TRUE(TempFolderIsClean(deck));
}

INSTANTIATE_TEST_SUITE_P(Hardening, SaveTest, testing::Values(kDecode, kBuild), OperationName);

}  // namespace
