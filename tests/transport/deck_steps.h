// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// Steps of the deck tests that run on the null sink: the keys as the user
// clicks them, the log's lines, the tool playing the Enterprise's side, and
// the file dialogs answered.
#include <QProcess>
#include <QString>
#include <QTest>
#include <algorithm>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "audio_test_support.h"
#include "deck_harness.h"
#include "deck_key.h"
#include "deck_window.h"
#include "file_dialog.h"
#include "tape_counter.h"

using Bytes = std::vector<uint8_t>;

// Which of RECORD, PLAY, STOP, PAUSE, EJECT are enabled, as "RP..E".
inline QString Keys() {
    QString keys;
    const std::vector<DeckKey*> all = DeckKeys();
    for (size_t n = 0; n < all.size(); ++n) keys += all[n]->isEnabled() ? "RPSUE"[n] : '.';
    return keys;
}

inline int Count(const std::string& line) {
    const auto& lines = Deck()->log().Lines();
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

inline bool WaitForLine(const std::string& line, int times = 1) {
    return WaitUntil([&] { return Count(line) >= times; }, 60000);
}

// A click on the key of that object name ("play_key", ...).
inline void Click(const char* key) { QTest::mouseClick(Part<DeckKey>(key), Qt::LeftButton); }

// What the deck's counter shows.
inline int Counter() { return Part<TapeCounter>("counter")->Value(); }

inline Bytes RandomBlock(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes block(size);
    for (auto& byte : block) byte = static_cast<uint8_t>(random());
    return block;
}

// Runs the tool with these arguments, the event loop turning; whether it succeeded.
inline bool ToolRuns(const QStringList& arguments) {
    QProcess tool;
    tool.start(VORI_TAPE_TOOL, arguments);
    if (!tool.waitForStarted()) return false;
    return WaitUntil([&] { return tool.state() == QProcess::NotRunning; }, 60000) &&
           tool.exitCode() == 0;
}

// Plays the tape image at path into the default sink with the tool, the event loop turning.
inline bool ToolPlays(const QString& path) { return ToolRuns({"play", path}); }

// The save dialog answers with this path from now on; cancelled when it is empty.
inline void AnswerSave(const QString& path) {
    file_dialog_answer = [path](DialogKind kind, FileDialog& dialog) {
        if (kind != DialogKind::kSave || path.isEmpty()) return false;
        dialog.file_name = path.toStdString();
        return true;
    };
}

// The open dialog chooses this path from now on; open_dialog_runs counts its runs.
inline int open_dialog_runs = 0;
inline void AnswerOpen(const QString& path) {
    file_dialog_answer = [path](DialogKind kind, FileDialog& dialog) {
        if (kind != DialogKind::kOpen) return false;
        ++open_dialog_runs;
        dialog.file_name = path.toStdString();
        return true;
    };
}
