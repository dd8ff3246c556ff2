// SPDX-License-Identifier: GPL-2.0-or-later
// Any file played: read as a tape image and synthesized into the temporary
// wave file at the speed the first byte picks.
#include <cstddef>
#include <cstdint>
#include <fstream>

#include "audio_steps.h"
#include "fuzz_checks.h"

namespace {

Speed SpeedOf(uint8_t choice) {
    constexpr Speed kSpeeds[] = {Speed::kHalf, Speed::kNormal, Speed::kMax};
    return kSpeeds[choice % 3];
}

// A finished wave file's header gives its own length.
bool SizesMatchFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> header(44);
    in.read(reinterpret_cast<char*>(header.data()), 44);
    const auto length = std::filesystem::file_size(path);
    return in && length >= 44 && Le32(header, 4) == length - 8 && Le32(header, 40) == length - 44;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    KeepCurrentFolder keep;
    DeckRun<TestDeck> run;
    TestDeck& deck = run.deck;
    const std::string path = deck.Folder("tape.tap");
    WriteBytes(path, {data + 1, data + size});
    const Outcome outcome = BuildAudio(path, SpeedOf(data[0]), deck.WavePath(), deck);
    Require((outcome == Outcome::kComplete) == EndsWith(deck, "Process complete"),
            "the outcome is what the log says");
    if (outcome == Outcome::kComplete) {
        Require(SizesMatchFile(deck.WavePath()), "the wave header gives the file's sizes");
        RemoveAll(deck.WavePath());
    } else {
        Require(outcome == Outcome::kTerminated, "a failed synthesis says so");
        Require(IsEmptyFolder(deck.temp_dir), "a failed synthesis leaves no file behind");
    }
    return 0;
}
