/*
 * Exercises the workspace's log, dialogs, temporary folder and player hand-off without a window,
 * by filling its callback fields with lambdas or leaving them unset. The log tests use a subclass
 * that turns callbacks into text entries in one vector, so a single comparison checks both which
 * calls came and in what order. The dialog and temporary folder tests change state of the whole
 * process, the current folder and XDG_CACHE_HOME, so those steps must stay in order and be undone
 * before the test ends.
 */
#include "workspace.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>

#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Records what the log asks of its host, in order.
class RecordingDeck : public Workspace {
public:
    // The lambdas capture this, so a copied deck would still write into the events of the one it
    // was copied from.
    RecordingDeck() {
        OnDockOutputBox = [this] { events.push_back("dock"); };
        OnShowOutputBox = [this] { events.push_back("show"); };
        // The prefix keeps text apart from the bare callback entries: a reported "dock" is
        // recorded as "line dock".
        OnLineAdded = [this](const std::string& line) { events.push_back("line " + line); };
        OnRepaintLog = [this] { events.push_back("repaint"); };
        OnFocusDeck = [this] { events.push_back("focus"); };
        OnLogCleared = [this] { events.push_back("clear"); };
    }
    std::vector<std::string> events;
};

using Events = std::vector<std::string>;

TEST(ProgressLog, ReportDocksShowsAppendsRepaintsAndFocuses) {
    RecordingDeck deck;
    deck.Report("Processing file:");
    EXPECT_EQ(deck.events, (Events{"dock", "show", "line Processing file:", "repaint", "focus"}));
}

TEST(ProgressLog, AnEmptyReportDoesNothing) {
    RecordingDeck deck;
    deck.Report("");
    deck.Report(std::string());
    EXPECT_TRUE(deck.events.empty());
    EXPECT_TRUE(deck.LogLines().empty());
}

TEST(ProgressLog, AHiddenBoxStillGathersLines) {
    RecordingDeck deck;
    deck.OutputHidden = true;
    deck.Report("..File type: EP TAPE");
    deck.ReportError(kCantReadTape);
    // Hiding drops only "dock" and "show". The report gives line, repaint, focus; the error then
    // gives its two lines and a focus, with no repaint.
    EXPECT_EQ(deck.events, (Events{"line ..File type: EP TAPE", "repaint", "focus",
                                   "line Can't read TAPE", "line Process TERMINATED", "focus"}));
}

TEST(ProgressLog, ErrorCodesAndTheirTexts) {
    // Codes 0 to 5 have their own text; 6, the first past them, and the largest 32-bit value both
    // get the general one.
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
    // Checked on LogLines, because the deck's events only grow and would still hold "line one".
    EXPECT_EQ(deck.LogLines(), Events{"two"});
}

TEST(ProgressLog, RunsWithoutAnyHost) {
    Workspace bare;
    bare.Report("line");
    bare.ReportError(3);
    bare.MessageBox("Block ID error", "Error");
    bare.ProcessMessages();
    bare.RepaintMain();
    // One line from Report and two from ReportError; the message box adds none.
    EXPECT_EQ(bare.LogLines().size(), 3u);
}

TEST(Dialogs, StartWithTheirDesignSettings) {
    Workspace deck;
    EXPECT_EQ(deck.dlgOpen.FileName, "*.tap");
    EXPECT_EQ(deck.dlgOpen.DefaultExt, "TAP");
    EXPECT_EQ(deck.dlgOpen.FilterIndex, 1);
    EXPECT_FALSE(deck.dlgOpen.OverwritePrompt);
    EXPECT_EQ(deck.dlgSave.FileName, "Untitled.tap");
    EXPECT_TRUE(deck.dlgSave.OverwritePrompt);
    EXPECT_EQ(deck.dlgSave.Filter, "EP Tape Files (*.tap)|*.tap|All files (*.*)|*.*");
    EXPECT_TRUE(deck.mnuNormal.Checked);
    EXPECT_FALSE(deck.mnuHalf.Checked || deck.mnuMax.Checked);
}

TEST(Dialogs, AConfirmedChoiceMakesItsFolderCurrent) {
    const fs::path before = fs::current_path();
    const TempFolder temp;
    const fs::path& tapes = temp.path();
    Workspace deck;
    // Run plays the user: it fills in the name, and its result says whether the choice was
    // confirmed.
    deck.dlgOpen.Run = [&](FileDialog& dialog) {
        dialog.FileName = (tapes / "GAME.TAP").string();
        return true;
    };
    ASSERT_TRUE(deck.dlgOpen.Execute());
    // The system reports the current folder with links resolved, so the expected path is resolved
    // too.
    EXPECT_EQ(fs::current_path(), fs::canonical(tapes));
    EXPECT_EQ(deck.dlgOpen.Files, Events{(tapes / "GAME.TAP").string()});

    deck.dlgOpen.Run = [](FileDialog&) { return false; };
    // Going back first gives the last check its meaning: a cancelled dialog that still changed
    // folder would end up in tapes again. It also leaves the temporary folder before that is
    // destroyed.
    fs::current_path(before);
    EXPECT_FALSE(deck.dlgOpen.Execute());
    EXPECT_EQ(fs::current_path(), before);
}

TEST(Dialogs, WithoutAnAnswerTheyCancel) {
    Workspace deck;
    EXPECT_FALSE(deck.dlgSave.Execute());
}

TEST(TempFolder, LiesInThePrivateCache) {
    const TempFolder temp;
    const fs::path& cache = temp.path();
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    Workspace deck;
    // Until LocateTempDir has run the answer is empty, not a bare name that would land in the
    // current folder.
    EXPECT_EQ(deck.TempPath("~vedori.wav"), "");
    deck.LocateTempDir();
    EXPECT_EQ(deck.TempDir, (cache / "vori/TEMP/").string());
    EXPECT_EQ(deck.TempPath("~vedori.wav"), (cache / "vori/TEMP/~vedori.wav").string());
    EXPECT_TRUE(deck.WavePath.empty());
    unsetenv("XDG_CACHE_HOME");
}

TEST(Player, AttachingSetsTheFileName) {
    Workspace deck;
    std::string seen;
    deck.OnPlayerFileName = [&](const std::string& path) { seen = path; };
    deck.AttachToPlayer("/tmp/x/~vedori.wav");
    EXPECT_EQ(deck.PlayerFileName, "/tmp/x/~vedori.wav");
    EXPECT_EQ(seen, deck.PlayerFileName);
}

}  // namespace
