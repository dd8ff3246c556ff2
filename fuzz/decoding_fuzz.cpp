// Any file decoded as a recording, the save dialog answered into the deck's
// own folder.
#include <cstddef>
#include <cstdint>

#include "conversion.h"
#include "fuzz_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KeepCurrentFolder keep;
    DeckRun<TestDeck> run;
    TestDeck& deck = run.deck;
    deck.SaveAnswer = deck.Folder("saved.tap");
    RemoveAll(*deck.SaveAnswer);
    const std::string recording = deck.Folder("recording.wav");
    WriteBytes(recording, {data, data + size});
    Conversion conversion(deck, recording);
    conversion.WaveToTape();
    Require(IsEmptyFolder(deck.TempDir), "the temporary image is removed");
    if (!Logged(deck, "..File: " + *deck.SaveAnswer + " saved")) {
        Require(!FileExists(*deck.SaveAnswer), "nothing is saved unless said");
        return 0;
    }
    Workspace quiet;
    const TapeFormat saved(quiet, *deck.SaveAnswer);
    Require(saved.Loaded, "a saved image reads back");
    const int32_t blocks = saved.BlockCount();
    Require(saved.BlockTable[blocks] == saved.DataLength, "the table ends with the data area");
    return 0;
}
