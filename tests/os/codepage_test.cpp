// SPDX-License-Identifier: GPL-2.0-or-later
#include "codepage.h"

#include <gtest/gtest.h>

namespace {

// Checks the conversions between Windows-1252 and UTF-8, then the path and display functions that
// deal with names Windows-1252 cannot hold. PathFromDisk turns what it can into Windows-1252 and
// keeps the other bytes behind a marker, so that PathToDisk can restore the name exactly.
// ScreenText and EscapeControlBytes take such strings and must tell kept bytes from look-alike
// ones. The round trip here needs a different character for each byte from 1 to 255, including
// those Windows-1252 leaves unassigned.
TEST(CodePage, EveryByteSurvivesTheRoundTrip) {
    std::string all;
    for (int byte = 1; byte < 256; ++byte) all += static_cast<char>(byte);
    const auto back = Utf8ToWin1252(Win1252ToUtf8(all));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, all);
}

TEST(CodePage, MapsTheWindowsCharacters) {
    struct Row {
        const char* name;
        std::string win1252;
        std::string utf8;
    };
    const Row rows[] = {
        {"euro", "\x80", "\u20AC"},
        {"unassigned byte as C1 control", "\x81", "\xC2\x81"},
        {"left double quote", "\x93", "\u201C"},
        {"u umlaut", "\xFC", "\u00FC"},
        {"plain ascii", "GAME.BAS", "GAME.BAS"},
    };
    // Each row is checked both ways, so a mapping added to only one direction fails.
    for (const auto& row : rows) {
        EXPECT_EQ(Win1252ToUtf8(row.win1252), row.utf8) << row.name;
        EXPECT_EQ(Utf8ToWin1252(row.utf8), row.win1252) << row.name;
    }
}

// Refusal is an empty result, not a substitute character. The overlong row matters for paths: a
// lax decoder would take the low six bits of 0xAF and get 0x2F, a second spelling of the slash.
TEST(CodePage, RefusesWhatCannotBeCarried) {
    const char* rows[] = {
        "\u4E2D",            // outside Windows-1252
        "\xC3",              // cut short
        "\xC0\xAF",          // overlong slash
        "\x80",              // stray continuation byte
        "\xF0\x9F\x98\x80",  // emoji
    };
    for (const char* utf8 : rows) EXPECT_FALSE(Utf8ToWin1252(utf8)) << utf8;
}

}  // namespace

namespace {

TEST(DiskPath, EveryNameSurvivesTheRoundTrip) {
    const std::string names[] = {
        "/home/\xD0\x94\xD0\xBE\xD0\xBC/x.tap",       // Cyrillic
        "\xE4\xBD\x9C\xE6\xA5\xAD/\xE9\x9F\xB3.wav",  // CJK
        "\xF0\x9F\x98\x80",                           // emoji
        "\xFF\xFE\x80 not UTF-8",
        "\xC2\x81 the unassigned byte's own character",
        "\xC3\xA9t\xC3\xA9 plain Windows-1252",
        "\xE6\x97",  // cut short
    };
    // A disk name is just bytes, so invalid UTF-8 must come back unchanged too, or the file could
    // not be opened again by its name.
    for (const std::string& disk : names) EXPECT_EQ(PathToDisk(PathFromDisk(disk)), disk) << disk;

    std::string every_byte;
    // In rising order no lead byte is followed by a continuation byte, so everything from 0x80 up
    // is invalid UTF-8 and has to be kept byte by byte.
    for (int byte = 1; byte < 256; ++byte) every_byte += static_cast<char>(byte);
    EXPECT_EQ(PathToDisk(PathFromDisk(every_byte)), every_byte);
}

TEST(DiskPath, WindowsTextStaysTextAndOnlyTheRestIsKept) {
    EXPECT_EQ(PathFromDisk("\xC3\xA9t\xC3\xA9/A.BAS"), "\xE9t\xE9/A.BAS");
    EXPECT_EQ(PathFromDisk("\xC3\xA9t\xC3\xA9/A.BAS").find(kDiskByte), std::string::npos);
    const std::string kept = PathFromDisk("\xD0\x94/x");
    // Cyrillic has no place in Windows-1252, so the marker must appear.
    EXPECT_NE(kept.find(kDiskByte), std::string::npos);
    // A kept byte is never a slash or a dot: path splitting sees the same folders.
    EXPECT_EQ(kept.substr(kept.find('/')), "/x");
}

TEST(ScreenText, ShowsKeptCharactersAndNoSmuggledControl) {
    EXPECT_EQ(ScreenText(PathFromDisk("\xD0\x94\xD0\xBE\xD0\xBC")), "\xD0\x94\xD0\xBE\xD0\xBC");
    EXPECT_EQ(ScreenText("\xE9t\xE9"), "\xC3\xA9t\xC3\xA9");
    // Bytes from a tape that look kept: a control (U+009B) or a lone byte shows as U+FFFD.
    EXPECT_EQ(ScreenText("\x81\xC2\x81\x9B"), "\uFFFD\uFFFD");
    // 0xE9 opens a three-byte sequence, so alone after 0x81 it is no character; without the 0x81
    // it is the e acute above.
    EXPECT_EQ(ScreenText("\x81\xE9"), "\uFFFD");
    EXPECT_EQ(ScreenText(PathFromDisk("\xFF")), "\uFFFD");
}

TEST(EscapeControlBytes, KeepsPathsOnlyWhenAsked) {
    // Three cases in one string: a real control, a properly kept name, and a 0x81 at the end with
    // nothing after it to keep.
    const std::string line = "x\x1B" + PathFromDisk("\xD0\x94") + "\x81";
    EXPECT_EQ(EscapeControlBytes(line, true), "x\\x1B" + PathFromDisk("\xD0\x94") + "\\x81");
    // Without the second argument 0x81 is escaped like other controls, even before a byte it could
    // be keeping.
    EXPECT_EQ(EscapeControlBytes("\x81\xE9"), "\\x81\xE9");
}

}  // namespace
