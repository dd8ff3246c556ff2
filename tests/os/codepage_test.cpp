#include "codepage.h"

#include <gtest/gtest.h>

namespace {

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
    for (const auto& row : rows) {
        EXPECT_EQ(Win1252ToUtf8(row.win1252), row.utf8) << row.name;
        EXPECT_EQ(Utf8ToWin1252(row.utf8), row.win1252) << row.name;
    }
}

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
