// SPDX-License-Identifier: GPL-2.0-or-later
// Any file decoded as a recording by the tolerant decoder: read through
// libsndfile in whatever format it claims, its blocks verified, the save
// dialog answered into the deck's own folder.
#include <cstddef>
#include <cstdint>

#include "audio_steps.h"
#include "file_io.h"
#include "fuzz_checks.h"
#include "tape_blocks.h"
#include "tape_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KeepCurrentFolder keep;
    DeckRun<TestDeck> run;
    TestDeck& deck = run.deck;
    deck.save_answer = deck.Folder("saved.tap");
    RemoveAll(*deck.save_answer);
    const std::string recording = deck.Folder("recording");
    WriteBytes(recording, {data, data + size});
    const Outcome outcome = DecodeRecording(recording, deck.temp_dir, deck, deck);
    Require(IsEmptyFolder(deck.temp_dir), "the temporary image is removed");
    Require((outcome == Outcome::kComplete) == EndsWith(deck, "Process complete"),
            "the outcome is what the log says");
    if (!Logged(deck, "..File: " + *deck.save_answer + " saved")) {
        Require(!FileExists(*deck.save_answer), "nothing is saved unless said");
        return 0;
    }
    const TapeReadResult read = LoadTapeImage(*deck.save_answer);
    const auto* saved = std::get_if<TapeImage>(&read);
    Require(saved && saved->HasSignature(), "a saved image reads back");
    bool whole = true;
    for (int32_t k = 1; k <= saved->BlockCount(); ++k) {
        whole = whole && CheckBlockHealth(saved->Block(k)).Whole();
    }
    Require(whole == (outcome == Outcome::kComplete), "damage is never passed as good");
    return 0;
}
