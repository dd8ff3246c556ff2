// SPDX-License-Identifier: GPL-2.0-or-later
// Any file decoded as a recording by the tolerant decoder: read through
// libsndfile in whatever format it claims, its blocks verified, the save
// dialog answered into the deck's own folder.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "audio_steps.h"
#include "file_io.h"
#include "fuzz_checks.h"
#include "tape_blocks.h"
#include "tape_image.h"
#include "tape_side.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KeepCurrentFolder keep;
    DeckRun<TestDeck> run;
    TestDeck& deck = run.deck;
    deck.save_answer = deck.Folder("saved.tap");
    RemoveAll(*deck.save_answer);
    const std::string recording = deck.Folder("recording");
    WriteBytes(recording, {data, data + size});
    DecodedRecording heard;
    const Outcome outcome = DecodeRecording(recording, deck.temp_dir, deck, deck, {}, &heard);
    for (const HeardBlock& block : heard.blocks) {
        Require(block.leans.size() == 8 * block.bytes.size() &&
                    block.byte_times.size() == block.bytes.size() && block.measures,
                "every bit has its lean, every byte its time, every block its measures");
    }
    Require(IsEmptyFolder(deck.temp_dir), "the temporary image is removed");
    Require((outcome == Outcome::kComplete) == EndsWith(deck, "Process complete"),
            "the outcome is what the log says");
    if (!Logged(deck, "..File: " + *deck.save_answer + " saved")) {
        Require(!FileExists(*deck.save_answer), "nothing is saved unless said");
        return 0;
    }
    // Every image of the side that the log names reads back; damage in any is never passed as good.
    bool whole = true;
    for (int32_t image = 1;; ++image) {
        const std::string path = SideImagePath(*deck.save_answer, image);
        if (!Logged(deck, "..File: " + path + " saved")) break;
        const TapeReadResult read = LoadTapeImage(path);
        const auto* saved = std::get_if<TapeImage>(&read);
        Require(saved && saved->HasSignature(), "a saved image reads back");
        for (int32_t k = 1; k <= saved->BlockCount(); ++k) {
            whole = whole && CheckBlockHealth(saved->Block(k)).Whole();
        }
    }
    const auto& lines = deck.LogLines();
    const bool incomplete = std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        return line.starts_with("..Incomplete files: ");
    });
    Require(whole == (outcome == Outcome::kComplete || incomplete),
            "damage is never passed as good");
    Require(!incomplete || outcome != Outcome::kComplete, "a file told incomplete fails the run");
    return 0;
}
