// SPDX-License-Identifier: GPL-2.0-or-later
// Any file extracted: whatever its headers name, files land only inside the
// folder named after the image, and nothing else is made.
#include <cstddef>
#include <cstdint>
#include <filesystem>

#include "extract.h"
#include "fuzz_checks.h"

namespace {

namespace fs = std::filesystem;

// A failed open leaves the loop nothing to visit, so only the error tested at the end tells it
// from an empty folder. is_regular_file follows links, so a link to a file needs its own test.
bool HoldsOnlyPlainFiles(const fs::path& folder) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
        if (!entry.is_regular_file() || entry.is_symlink()) return false;
    }
    return !error;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KeepCurrentFolder keep;
    DeckRun<ManagerDeck> run;
    ManagerDeck& deck = run.deck;
    // The deck is shared by all runs: a folder left from an earlier input would count as made by
    // this one.
    RemoveAll(deck.Folder("GAME"));
    const std::string image = deck.Folder("GAME.TAP");
    WriteBytes(image, {data, data + size});
    deck.chosen = {image};
    ExtractTapeImage(deck, deck);
    const auto made = FolderContents(deck.Folder(""));
    // Order counts in this comparison: the names stand in byte order, capitals before lowercase.
    const bool folderMade = made == std::vector<std::string>{"GAME", "GAME.TAP", "cache"};
    Require(folderMade || made == std::vector<std::string>{"GAME.TAP", "cache"},
            "nothing is made beside the target folder");
    Require(!folderMade || HoldsOnlyPlainFiles(deck.Folder("GAME")),
            "the target folder holds plain files only");
    Require(IsEmptyFolder(deck.temp_dir), "extraction leaves no temporary file");
    return 0;
}
