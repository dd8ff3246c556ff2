// SPDX-License-Identifier: GPL-2.0-or-later
// Any file decoded as a recording, the save dialog answered into the deck's
// own folder.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "audio_steps.h"
#include "file_io.h"
#include "fuzz_checks.h"
#include "tape_image.h"

// Stores the input as a recording, decodes it, and holds the outcome, the log and the saved file
// against each other. The log line for the save picks the path: without it the run ends once no
// file is found at the output path, with it the image is loaded again and its table checked.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KeepCurrentFolder keep;
    DeckRun<TestDeck> run;
    TestDeck& deck = run.deck;
    deck.save_answer = deck.Folder("saved.tap");
    // The deck's folder outlasts a run, so an image saved for an earlier input would fail the
    // check that nothing was saved.
    RemoveAll(*deck.save_answer);
    const std::string recording = deck.Folder("recording.wav");
    WriteBytes(recording, {data, data + size});
    const Outcome outcome = DecodeRecording(recording, deck.temp_dir, deck, deck, kExactDecoding);
    Require(IsEmptyFolder(deck.temp_dir), "the temporary image is removed");
    if (!Logged(deck, "..File: " + *deck.save_answer + " saved")) {
        Require(!FileExists(*deck.save_answer), "nothing is saved unless said");
        return 0;
    }
    const bool told_cut = std::any_of(deck.LogLines().begin(), deck.LogLines().end(),
                                      [](const std::string& line) {
                                          return line.starts_with("..Last block not found: ");
                                      });
    Require(outcome == (told_cut ? Outcome::kTerminated : Outcome::kComplete),
            "a saved image completes the decoding, or names the file that lost its last block");
    const TapeReadResult read = LoadTapeImage(*deck.save_answer);
    const auto* saved = std::get_if<TapeImage>(&read);
    Require(saved && saved->HasSignature(), "a saved image reads back");
    // The block count is also the index of the table's closing entry.
    const int32_t blocks = saved->BlockCount();
    Require(static_cast<size_t>(saved->table[blocks]) == saved->data.size(),
            "the table ends with the data area");
    return 0;
}
