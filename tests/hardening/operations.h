// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "audio_steps.h"
#include "build.h"
#include "extract.h"
#include "manager_deck.h"

// The four operations that write files, each with inputs that it turns into
// several kilobytes of output, and what it would present as its result.
struct Operation {
    const char* name;
    std::function<void(ManagerDeck&)> prepare;  // writes the inputs and answers the dialogs
    std::function<void(ManagerDeck&)> run;
    // The file the operation presents as complete when it succeeds.
    std::function<std::string(ManagerDeck&)> result;
};

inline std::string SavedImage(ManagerDeck& deck) { return deck.Folder("OUT.TAP"); }

inline const Operation kSynthesize{
    "Synthesize",
    [](ManagerDeck& deck) { WriteBytes(deck.Folder("A.TAP"), TapeImageBytes({Pattern(300)})); },
    [](ManagerDeck& deck) {
        if (BuildAudio(deck.Folder("A.TAP"), Speed::kNormal, deck.WavePath(), deck) ==
            Outcome::kComplete) {
            deck.player_file_name = deck.WavePath();
        }
    },
    [](ManagerDeck& deck) { return deck.player_file_name; },
};

inline const Operation kDecode{
    "Decode",
    [](ManagerDeck& deck) {
        Signal().Block(Pattern(3000)).Gap().Save(deck.Folder("REC.WAV"));
        deck.save_answer = SavedImage(deck);
    },
    [](ManagerDeck& deck) {
        DecodeRecording(deck.Folder("REC.WAV"), deck.temp_dir, deck, deck, kExactDecoding);
    },
    SavedImage,
};

inline const Operation kExtract{
    "Extract",
    [](ManagerDeck& deck) {
        WriteBytes(deck.Folder("GAME.TAP"), TapeImageBytes(FileBlocks("X", Pattern(5000))));
        deck.chosen = {deck.Folder("GAME.TAP")};
    },
    [](ManagerDeck& deck) { ExtractTapeImage(deck, deck); },
    [](ManagerDeck& deck) { return deck.Folder("GAME/X"); },
};

inline const Operation kBuild{
    "Build",
    [](ManagerDeck& deck) {
        WriteBytes(deck.Folder("A.BIN"), Pattern(5000));
        deck.chosen = {deck.Folder("A.BIN")};
        deck.save_answer = SavedImage(deck);
    },
    [](ManagerDeck& deck) { BuildTapeImage(deck.temp_dir, deck, deck); },
    SavedImage,
};

inline void PrintTo(const Operation& operation, std::ostream* out) { *out << operation.name; }

inline std::string OperationName(const testing::TestParamInfo<Operation>& info) {
    return info.param.name;
}
