// SPDX-License-Identifier: GPL-2.0-or-later
// What the user chose changes on disk after the dialog: the chosen file is
// gone before it is read, or the folder to extract into cannot be made.
#include <gtest/gtest.h>

#include <filesystem>

#include "operations.h"

namespace {

using Lines = std::vector<std::string>;
namespace fs = std::filesystem;

// Confirms the deck's answer, then removes the first chosen file.
void RemoveAfterTheDialog(ManagerDeck& deck) {
    deck.after_open = [](const std::vector<std::string>& chosen) { fs::remove(chosen.front()); };
}

TEST(ChosenFileTest, RemovedBeforeExtractReadsItMakesNoFolder) {
    ManagerDeck deck;
    kExtract.prepare(deck);
    RemoveAfterTheDialog(deck);
    kExtract.run(deck);
    EXPECT_EQ(deck.LogLines(),
              (Lines{"Processing file:", "GAME.TAP", "Can't read TAPE", "Process TERMINATED"}));
    EXPECT_EQ(FolderContents(deck.Folder("")), Lines{"cache"});
}

TEST(ChosenFileTest, RemovedBeforeBuildReadsItOffersNothing) {
    ManagerDeck deck;
    kBuild.prepare(deck);
    RemoveAfterTheDialog(deck);
    kBuild.run(deck);
    EXPECT_EQ(deck.LogLines().back(), "Process TERMINATED");
    EXPECT_EQ(deck.save_dialog_runs, 0);
    EXPECT_EQ(FolderContents(deck.Folder("")), Lines{"cache"});
    EXPECT_TRUE(FolderContents(deck.temp_dir).empty());
}

// A link standing where the folder would be made leads out of the image's folder.
TEST(ExtractTargetTest, ALinkInPlaceOfTheFolderIsNotFollowed) {
    ManagerDeck deck;
    kExtract.prepare(deck);
    fs::create_directory(deck.Folder("elsewhere"));
    fs::create_directory_symlink(deck.Folder("elsewhere"), deck.Folder("GAME"));
    kExtract.run(deck);
    EXPECT_TRUE(FolderContents(deck.Folder("elsewhere")).empty());
    EXPECT_EQ(deck.message_boxes, Lines{"Cannot create image file"});
}

}  // namespace
