// Inputs far larger than any tape: refused with a clear line before any
// memory or disk is spent on them.
#include <gtest/gtest.h>

#include "operations.h"

namespace {

using Lines = std::vector<std::string>;

// Played at Half speed, a file of 13 MB would take more than the 4 GB a wave file holds.
TEST(LimitsTest, AFileTooLongForAWaveFileIsRefusedBeforeAnySample) {
    ManagerDeck deck;
    WriteBytes(deck.Folder("HUGE.BIN"), Pattern(13'000'000));
    deck.mnuNormal.Checked = false;
    deck.mnuHalf.Checked = true;
    Conversion(deck, deck.Folder("HUGE.BIN"), "~vedori.wav", kSamplesPerSecond, 1, 1).TapeToWave();
    EXPECT_EQ(
        Lines(deck.LogLines().end() - 3, deck.LogLines().end()),
        (Lines{"..Building audio...", "Tape too long for a wave file", "Process TERMINATED"}));
    EXPECT_TRUE(FolderContents(deck.TempDir).empty());
    EXPECT_TRUE(deck.PlayerFileName.empty());
}

}  // namespace
