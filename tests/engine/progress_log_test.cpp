// SPDX-License-Identifier: GPL-2.0-or-later
#include "progress_log.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "temp_files.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Records what the log asks of its host, in order.
class RecordingDeck : public ProgressLog {
public:
    // The hooks share one vector, so a test can check the order between different hooks and also
    // see that one was not called. They capture this, so a copied deck would still write into the
    // first one's events.
    RecordingDeck() {
        on_dock = [this] { events.push_back("dock"); };
        on_show = [this] { events.push_back("show"); };
        on_line_added = [this](const std::string& line) { events.push_back("line " + line); };
        on_repaint = [this] { events.push_back("repaint"); };
        on_focus_deck = [this] { events.push_back("focus"); };
        on_cleared = [this] { events.push_back("clear"); };
    }
    const std::vector<std::string>& LogLines() const { return Lines(); }
    void ClearLog() { Clear(); }
    std::vector<std::string> events;
};

using Events = std::vector<std::string>;

TEST(ProgressLog, ReportDocksShowsAppendsRepaintsAndFocuses) {
    RecordingDeck deck;
    deck.Report("Processing file:");
    EXPECT_EQ(deck.events, (Events{"dock", "show", "line Processing file:", "repaint", "focus"}));
}

// An empty text is dropped before the box is docked or shown, so it cannot bring up the box for
// nothing.
TEST(ProgressLog, AnEmptyReportDoesNothing) {
    RecordingDeck deck;
    deck.Report("");
    deck.Report(std::string());
    EXPECT_TRUE(deck.events.empty());
    EXPECT_TRUE(deck.LogLines().empty());
}

// Hiding suppresses only the dock and show requests. An error adds its text and the closing line
// with no repaint between them, and asks for the focus once, at the end.
TEST(ProgressLog, AHiddenBoxStillGathersLines) {
    RecordingDeck deck;
    deck.hidden = true;
    deck.Report("..File type: EP TAPE");
    deck.ReportError(kCantReadTape);
    EXPECT_EQ(deck.events, (Events{"line ..File type: EP TAPE", "repaint", "focus",
                                   "line Can't read TAPE", "line Process TERMINATED", "focus"}));
}

TEST(ProgressLog, ErrorCodesAndTheirTexts) {
    // Codes 0 to 5 have a text each; 6, the first past them, and the largest 32-bit value both get
    // the general one.
    const std::pair<uint32_t, const char*> rows[] = {
        {0, "Invalid TAPE file"}, {1, "Can't create TAPE"},       {2, "Can't read TAPE"},
        {3, "Can't create WAVE"}, {4, "Can't read WAVE"},         {5, "Can't open MCI"},
        {6, "Error occured."},    {0xFFFFFFFF, "Error occured."},
    };
    for (const auto& [code, text] : rows) {
        RecordingDeck deck;
        deck.ReportError(code);
        EXPECT_EQ(deck.LogLines(), (Events{text, "Process TERMINATED"})) << code;
        EXPECT_EQ(deck.events.front(), "dock") << "an error shows the box too";
    }
}

TEST(ProgressLog, ClearingEmptiesTheLog) {
    RecordingDeck deck;
    deck.Report("one");
    deck.ClearLog();
    deck.Report("two");
    EXPECT_EQ(deck.LogLines(), Events{"two"});
}

// With no hook set, each call must skip the host and still keep its lines: one from the report,
// two from the error and none from the notice make three.
TEST(ProgressLog, RunsWithoutAnyHost) {
    ProgressLog bare;
    bare.Report("line");
    bare.ReportError(3);
    bare.Emit(event::Notice{ExtractNotice::kBlockIdError});
    EXPECT_EQ(bare.Lines().size(), 3u);
}

TEST(TempFolder, LiesInThePrivateCache) {
    const TempFolder temp;
    const fs::path& cache = temp.path();
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    // An empty folder gives an empty path, not the bare file name, which would point into the
    // working directory.
    EXPECT_EQ(TempPath("", "~vedori.wav"), "");
    const std::string folder = LocateTempFolder();
    EXPECT_EQ(folder, (cache / "vori/TEMP/").string());
    EXPECT_EQ(TempPath(folder, "~vedori.wav"), (cache / "vori/TEMP/~vedori.wav").string());
    // The variable belongs to the whole process, so it must not outlive the test. The checks above
    // are EXPECTs, so a mismatch still reaches this line.
    unsetenv("XDG_CACHE_HOME");
}

}  // namespace
