// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "dialogs.h"
#include "progress_log.h"
#include "temp_files.h"
#include "temp_folder.h"

inline void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

inline std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline uint32_t Le32(const std::vector<uint8_t>& bytes, size_t offset) {
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 |
           uint32_t{bytes[offset + 3]} << 24;
}

inline void PutLe32(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    for (size_t b = 0; b < 4; ++b) bytes[offset + b] = static_cast<uint8_t>(value >> (8 * b));
}

// A deck without a window: its private folder lies in a temporary folder,
// message boxes are kept, and the save dialog confirms SaveAnswer when set.
class TestDeck : public ProgressLog, public Dialogs {
public:
    TestDeck() {
        setenv("XDG_CACHE_HOME", (home_ / "cache").c_str(), 1);
        temp_dir = LocateTempFolder();
        on_message_box = [this](const std::string& text, const std::string&) {
            message_boxes.push_back(text);
        };
    }

    std::vector<std::string> AskOpen(const OpenRequest&) override { return {}; }
    std::optional<std::string> AskSave(const std::string& file_name) override {
        ++save_dialog_runs;
        offered_names.push_back(file_name);
        if (before_save) before_save();
        return save_answer;
    }

    const std::vector<std::string>& LogLines() const { return Lines(); }
    void ClearLog() { Clear(); }
    std::string Folder(const std::string& name) const { return home_ / name; }
    std::string TempPath(const std::string& name) const { return ::TempPath(temp_dir, name); }
    std::string WavePath() const { return TempPath(kTempWaveName); }

    std::string temp_dir;
    std::optional<std::string> save_answer;
    int save_dialog_runs = 0;
    std::vector<std::string> offered_names;
    std::vector<std::string> message_boxes;
    // Runs as the save dialog is answered.
    std::function<void()> before_save;
    // The wave file PLAY would hand to the player: set only by a complete build.
    std::string player_file_name;

private:
    TempFolder home_;
};

// A tape image file holding these blocks back to back, with this description.
inline std::vector<uint8_t> TapeImageBytes(const std::vector<std::vector<uint8_t>>& blocks,
                                           const std::string& description = "") {
    std::vector<uint8_t> bytes(512, 0);
    const std::string signature = "ENTERPRISE 128K TAPE FILE       ";
    std::copy(signature.begin(), signature.end(), bytes.begin() + 128);
    std::copy(description.begin(), description.end(), bytes.begin() + 160);
    uint32_t end = 0;
    for (size_t k = 0; k < blocks.size(); ++k) {
        bytes.insert(bytes.end(), blocks[k].begin(), blocks[k].end());
        end += static_cast<uint32_t>(blocks[k].size());
        PutLe32(bytes, 4 * (k + 1), end);
    }
    return bytes;
}

// Samples of a hand-made tape signal, written as a wave file: pulses are a
// high half then a low half, as the synthesis makes them.
class Signal {
public:
    Signal& Level(uint8_t level, int count) {
        samples_.insert(samples_.end(), static_cast<size_t>(count), level);
        return *this;
    }
    Signal& Pulse(int period, int count = 1, uint8_t high = 151, uint8_t low = 104) {
        for (int i = 0; i < count; ++i) Level(high, period / 2).Level(low, period - period / 2);
        return *this;
    }
    // Eight Normal-speed bit pulses, least significant bit first.
    Signal& Byte(uint8_t value) {
        for (int bit = 0; bit < 8; ++bit) Pulse((value >> bit) & 1 ? 14 : 22);
        return *this;
    }
    // Long enough for the 5000 samples the decoder passes over once a block starts.
    Signal& Leader() { return Pulse(18, 300); }
    Signal& Sync() { return Pulse(30); }
    Signal& Bytes(const std::vector<uint8_t>& bytes) {
        for (const uint8_t byte : bytes) Byte(byte);
        return *this;
    }
    Signal& Trailer(int pulses = 4) { return Pulse(18, pulses); }
    Signal& Closing() { return Level(151, 9).Level(104, 15); }
    // One Normal-speed block, as the synthesis makes it but for a shorter leader.
    Signal& Block(const std::vector<uint8_t>& bytes, int trailer = 4) {
        return Leader().Sync().Bytes(bytes).Trailer(trailer).Closing();
    }
    // What follows a closing pulse: the high level of the next block's gap.
    Signal& Gap() { return Level(151, 200); }

    void Save(const std::string& path) const {
        std::vector<uint8_t> bytes(44, 0);
        bytes.insert(bytes.end(), samples_.begin(), samples_.end());
        WriteBytes(path, bytes);
    }
    std::vector<uint8_t>& samples() { return samples_; }

private:
    std::vector<uint8_t> samples_;
};

// Lengths of the runs of equal samples, with their level.
struct SampleRun {
    uint8_t level;
    size_t length;
    bool operator==(const SampleRun&) const = default;
};

inline std::vector<SampleRun> Runs(const std::vector<uint8_t>& samples, size_t from = 0) {
    std::vector<SampleRun> runs;
    for (size_t i = from; i < samples.size(); ++i) {
        if (runs.empty() || runs.back().level != samples[i]) runs.push_back({samples[i], 0});
        ++runs.back().length;
    }
    return runs;
}
