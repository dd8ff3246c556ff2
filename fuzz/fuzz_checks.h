// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "manager_deck.h"

// A broken promise of the code under test: reported and ended as a crash, so
// that libFuzzer keeps the input that caused it.
inline void Require(bool holds, const char* promise) {
    if (holds) return;
    std::fprintf(stderr, "broken promise: %s\n", promise);
    std::abort();
}

inline bool EndsWith(const TestDeck& deck, const std::string& line) {
    return !deck.LogLines().empty() && deck.LogLines().back() == line;
}

inline bool Logged(const TestDeck& deck, const std::string& line) {
    for (const auto& logged : deck.LogLines()) {
        if (logged == line) return true;
    }
    return false;
}

inline bool IsEmptyFolder(const std::string& folder) {
    std::error_code error;
    return std::filesystem::is_empty(folder, error) && !error;
}

// One deck for the whole process, its folders made once. A run leaves it as
// it found it, so that all a run allocates is freed within it and the leak
// check after each run has nothing to look into.
template <class Deck>
class DeckRun {
public:
    ~DeckRun() {
        deck.ClearLog();
        deck.message_boxes = {};
        deck.save_dialog_runs = 0;
        deck.save_answer.reset();
        deck.offered_names = {};
        deck.player_file_name = {};
        if constexpr (requires { deck.chosen; }) {
            deck.chosen = {};
            deck.seen = {};
        }
    }

    Deck& deck = Shared();

private:
    static Deck& Shared() {
        static Deck shared;
        return shared;
    }
};

inline void RemoveAll(const std::string& path) {
    std::error_code error;
    std::filesystem::remove_all(path, error);
}

// The dialogs make the chosen file's folder current; every run starts from
// the folder the fuzzer was started in, never from a removed one.
class KeepCurrentFolder {
public:
    KeepCurrentFolder() : folder_(std::filesystem::current_path()) {}
    ~KeepCurrentFolder() { std::filesystem::current_path(folder_); }

private:
    std::filesystem::path folder_;
};
