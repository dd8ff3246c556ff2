// SPDX-License-Identifier: GPL-2.0-or-later
// Build over a generated choice: files of any name and size, missing files
// and folders among them, the save dialog confirmed, cancelled or answered
// with a folder. A saved image must list exactly the files chosen.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "build.h"
#include "codepage.h"
#include "file_io.h"
#include "fuzz_checks.h"
#include "paths.h"
#include "tape_edit.h"
#include "tape_listing.h"

namespace {

namespace fs = std::filesystem;

// Takes the input byte by byte; zeros once it is used up.
class InputBytes {
public:
    InputBytes(const uint8_t* data, size_t size) : data_(data), left_(size) {}
    uint8_t Next() {
        if (left_ == 0) return 0;
        --left_;
        return *data_++;
    }
    bool Empty() const { return left_ == 0; }

private:
    const uint8_t* data_;
    size_t left_;
};

enum class Entry { File, Missing, Folder };

struct Chosen {
    std::string name;  // Windows-1252
    Entry entry = Entry::File;
    size_t size = 0;
};

// A name the disk can hold as one folder entry, in Windows-1252.
std::string EntryName(InputBytes& input) {
    std::string name(input.Next(), '\0');
    for (char& c : name) c = static_cast<char>(input.Next());
    for (char& c : name) {
        if (c == '/' || c == '\0') c = '_';
    }
    if (name.empty() || name == "." || name == "..") name += "_";
    return name;
}

Chosen NextChoice(InputBytes& input) {
    const uint8_t kind = input.Next();
    Chosen chosen{EntryName(input)};
    chosen.entry = kind % 8 == 0 ? Entry::Missing : kind % 8 == 1 ? Entry::Folder : Entry::File;
    const size_t low = input.Next(), high = input.Next();
    // Mostly small files, some over a block or two, now and then one near the
    // largest a tape holds: every byte costs two checksums.
    const size_t value = high << 8 | low;
    chosen.size = kind == 0xFF ? 118000 + value : kind & 0x40 ? value % 9000 : value % 600;
    return chosen;
}

// Makes the entry on disk; false when the disk refuses the name.
bool MakeOnDisk(Chosen& chosen, const std::string& path) {
    const std::string disk = PathToDisk(path);
    std::error_code error;
    fs::remove_all(disk, error);
    if (chosen.entry == Entry::Folder) return fs::create_directory(disk, error);
    if (chosen.entry == Entry::Missing) return true;
    WriteBytes(disk, Pattern(chosen.size, static_cast<uint8_t>(chosen.name.size())));
    return fs::exists(disk, error);
}

// Whether Build must accept the choice, as far as this generator knows it.
bool Fits(const std::vector<Chosen>& choice) {
    size_t blocks = 0;
    for (const Chosen& chosen : choice) {
        if (chosen.entry != Entry::File || CheckName(chosen.name)) return false;
        blocks += BlocksForFile(chosen.size);
    }
    return !choice.empty() && blocks <= static_cast<size_t>(kMaxBlocks);
}

void CheckSavedImage(const std::string& path, const std::vector<Chosen>& choice) {
    const TapeReadResult read = LoadTapeImage(path);
    const auto* image = std::get_if<TapeImage>(&read);
    Require(image && image->HasSignature(), "a saved image reads back");
    const TapeListing listing = CheckTape(*image);
    Require(listing.Ok(), "a built image is sound");
    Require(listing.files.size() == choice.size(), "every chosen file is on the tape");
    for (size_t i = 0; i < choice.size(); ++i) {
        Require(listing.files[i].name == choice[i].name, "files keep their names and order");
        Require(listing.files[i].size == choice[i].size, "files keep their sizes");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KeepCurrentFolder keep;
    InputBytes input(data, size);
    DeckRun<ManagerDeck> run;
    ManagerDeck& deck = run.deck;
    RemoveAll(deck.Folder("src"));
    RemoveAll(deck.Folder("out.tap"));
    const uint8_t save = input.Next();
    const size_t count = input.Next() % 12 + 1;
    std::vector<Chosen> choice;
    fs::create_directory(deck.Folder("src"));
    for (size_t i = 0; i < count && !input.Empty(); ++i) {
        Chosen chosen = NextChoice(input);
        const std::string path = deck.Folder("src") + "/" + chosen.name;
        if (!MakeOnDisk(chosen, path)) chosen.entry = Entry::Missing;
        deck.chosen.push_back(path);
        choice.push_back(chosen);
    }
    // A later file of the same name replaced an earlier one on disk.
    for (size_t i = 0; i < choice.size(); ++i) {
        for (size_t j = i + 1; j < choice.size(); ++j) {
            if (choice[j].name == choice[i].name) choice[i] = choice[j];
        }
    }
    const std::string output = deck.Folder(save % 4 == 1 ? "src" : "out.tap");
    if (save % 4 != 0) deck.save_answer = output;

    BuildTapeImage(deck.temp_dir, deck, deck);
    Require(!FileExists(deck.TempImage()), "the temporary image is removed");
    const bool saved = Logged(deck, "File: " + BaseName(output) + " saved");
    if (saved) CheckSavedImage(output, choice);
    if (!saved && save % 4 != 1) Require(!FileExists(output), "nothing is saved unless said");
    if (Fits(choice) && save % 4 >= 2) Require(saved, "a choice that fits a tape is saved");
    return 0;
}
