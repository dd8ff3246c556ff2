// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "build.h"
#include "dialogs.h"
#include "file_io.h"
#include "progress_log.h"
#include "temp_files.h"

// The most one tape image holds: 31 blocks.
constexpr size_t kLargestFile = 122'879;

// Build's dialogs, answered with the one file and where the image goes.
struct BuildAnswers : Dialogs {
    BuildAnswers(std::string file, std::string image)
        : file(std::move(file)), image(std::move(image)) {}
    std::vector<std::string> AskOpen(const OpenRequest&) override { return {file}; }
    std::optional<std::string> AskSave(const std::string&) override { return image; }
    std::string file;
    std::string image;
};

// A private home for the deck, and in it the largest image, built by Build
// from one file of random content.
struct Home {
    Home() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vori-bench-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
            setenv(name, folder.c_str(), 1);
        }
        std::filesystem::current_path(folder);
        WriteRandomFile(folder + "/LARGEST");
        BuildAnswers answers(folder + "/LARGEST", TapePath());
        ProgressLog log;
        BuildTapeImage(LocateTempFolder(), answers, log);
    }
    ~Home() { std::filesystem::remove_all(folder); }
    Home(const Home&) = delete;
    Home& operator=(const Home&) = delete;

    static void WriteRandomFile(const std::string& path) {
        std::mt19937 random(kLargestFile);
        std::vector<uint8_t> bytes(kLargestFile);
        for (auto& byte : bytes) byte = static_cast<uint8_t>(random());
        FileHandle file = FileHandle::Create(path);
        file.Write(bytes.data(), bytes.size());
    }
    std::string TapePath() const { return folder + "/largest.tap"; }

    std::string folder;
};
