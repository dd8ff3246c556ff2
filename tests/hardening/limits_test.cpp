// SPDX-License-Identifier: GPL-2.0-or-later
// Inputs far larger than any tape: refused with a clear line before any
// memory or disk is spent on them.
#include <gtest/gtest.h>

#include "operations.h"

namespace {

using Lines = std::vector<std::string>;

struct LongFile {
    const char* name;
    bool half;
};

// 13 MB of zero bytes: at Half speed more than the 4 GB a wave file holds; at
// Normal less than that, but more samples in its one block than a 32-bit count.
TEST(LimitsTest, AFileTooLongForAWaveFileIsRefusedBeforeAnySample) {
    const LongFile rows[] = {{"half speed", true}, {"normal speed", false}};
    for (const auto& row : rows) {
        ManagerDeck deck;
        WriteBytes(deck.Folder("HUGE.BIN"), std::vector<uint8_t>(13'000'000, 0));
        const Outcome outcome =
            BuildAudio(deck.Folder("HUGE.BIN"), row.half ? Speed::kHalf : Speed::kNormal,
                       deck.WavePath(), deck);
        EXPECT_EQ(
            Lines(deck.LogLines().end() - 3, deck.LogLines().end()),
            (Lines{"..Building audio...", "Tape too long for a wave file", "Process TERMINATED"}))
            << row.name;
        EXPECT_TRUE(FolderContents(deck.temp_dir).empty()) << row.name;
        EXPECT_EQ(outcome, Outcome::kTerminated) << row.name;
    }
}

}  // namespace
