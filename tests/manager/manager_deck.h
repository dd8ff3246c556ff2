// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tape_blocks.h"
#include "test_deck.h"

// The settings the open dialog showed when it ran.
struct OpenDialogSettings {
    bool multi_select = false;
    int filter_index = 0;
    std::string file_name;
};

// A test deck whose open dialog confirms Chosen, or is cancelled when it is empty.
class ManagerDeck : public TestDeck {
public:
    std::vector<std::string> AskOpen(const OpenRequest& request) override {
        seen.push_back({request.multiple, request.filter_index, request.file_name});
        if (after_open && !chosen.empty()) after_open(chosen);
        return chosen;
    }

    std::string TempImage() const { return TempPath("~vedori.tap"); }

    std::vector<std::string> chosen;
    std::vector<OpenDialogSettings> seen;
    // Runs once the open dialog has been answered, before the choice is used.
    std::function<void(const std::vector<std::string>&)> after_open;
};

inline std::vector<uint8_t> Pattern(size_t size, uint8_t seed = 1) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
    return bytes;
}

inline std::vector<uint8_t> HeaderBlock(const std::string& name) {
    std::vector<uint8_t> block;
    AppendHeaderBlock(block, name);
    return block;
}

inline std::vector<uint8_t> DataBlock(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> block;
    AppendDataBlock(block, data);
    return block;
}

// The blocks of one file as Build lays them out.
inline std::vector<std::vector<uint8_t>> FileBlocks(const std::string& name,
                                                    const std::vector<uint8_t>& data) {
    std::vector<std::vector<uint8_t>> blocks = {HeaderBlock(name)};
    for (size_t at = 0;; at += kBlockDataRoom) {
        const size_t size = std::min(kBlockDataRoom, data.size() - at);
        blocks.push_back(DataBlock({data.begin() + at, data.begin() + at + size}));
        if (size < kBlockDataRoom) return blocks;
    }
}

inline std::vector<std::string> FolderContents(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
