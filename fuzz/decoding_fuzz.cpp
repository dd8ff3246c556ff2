// Any file decoded as a recording, the save dialog answered into the deck's
// own folder.
#include <cstddef>
#include <cstdint>

#include "audio_steps.h"
#include "file_io.h"
#include "fuzz_checks.h"
#include "tape_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KeepCurrentFolder keep;
    DeckRun<TestDeck> run;
    TestDeck& deck = run.deck;
    deck.SaveAnswer = deck.Folder("saved.tap");
    RemoveAll(*deck.SaveAnswer);
    const std::string recording = deck.Folder("recording.wav");
    WriteBytes(recording, {data, data + size});
    const Outcome outcome = DecodeRecording(recording, deck.TempDir, deck, deck);
    Require(IsEmptyFolder(deck.TempDir), "the temporary image is removed");
    if (!Logged(deck, "..File: " + *deck.SaveAnswer + " saved")) {
        Require(!FileExists(*deck.SaveAnswer), "nothing is saved unless said");
        return 0;
    }
    Require(outcome == Outcome::kComplete, "a saved image completes the decoding");
    const TapeReadResult read = LoadTapeImage(*deck.SaveAnswer);
    const auto* saved = std::get_if<TapeImage>(&read);
    Require(saved && saved->HasSignature(), "a saved image reads back");
    const int32_t blocks = saved->BlockCount();
    Require(static_cast<size_t>(saved->table[blocks]) == saved->data.size(),
            "the table ends with the data area");
    return 0;
}
