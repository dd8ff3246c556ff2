// Any file played: read as a tape image and synthesized into the temporary
// wave file at the speed the first byte picks.
#include <cstddef>
#include <cstdint>
#include <fstream>

#include "conversion.h"
#include "fuzz_checks.h"

namespace {

void TickSpeed(Workspace& deck, uint8_t choice) {
    deck.mnuHalf.Checked = choice % 3 == 0;
    deck.mnuNormal.Checked = choice % 3 == 1;
    deck.mnuMax.Checked = choice % 3 == 2;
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
    TickSpeed(deck, data[0]);
    const std::string path = deck.Folder("tape.tap");
    WriteBytes(path, {data + 1, data + size});
    Conversion conversion(deck, path, "~vedori.wav", kSamplesPerSecond, 1, 1);
    conversion.TapeToWave();
    if (EndsWith(deck, "Process complete")) {
        Require(deck.PlayerFileName == deck.WavePath, "the finished audio is handed to the player");
        Require(SizesMatchFile(deck.WavePath), "the wave header gives the file's sizes");
        RemoveAll(deck.WavePath);
    } else {
        Require(deck.PlayerFileName.empty(), "unfinished audio is never played");
        Require(IsEmptyFolder(deck.TempDir), "a failed synthesis leaves no file behind");
    }
    return 0;
}
