// SPDX-License-Identifier: GPL-2.0-or-later
// Any file read as a tape image, and everything that consumes the image
// without writing: the block count, every block, and the `list` check.
#include <cstddef>
#include <cstdint>

#include "fuzz_checks.h"
#include "tape_image.h"
#include "tape_listing.h"

namespace {

// An empty block passes wherever it points. A block's end may equal the end of the data, as both
// are one past the last byte.
bool WithinData(const TapeImage& tape, std::span<const uint8_t> block) {
    if (block.empty()) return true;
    const uint8_t* begin = tape.data.data();
    return block.data() >= begin && block.data() + block.size() <= begin + tape.data.size();
}

// Control bytes of a hostile image must never reach the terminal raw.
bool PlainText(const std::string& line) {
    for (const char c : line) {
        // Where char is signed, a byte such as 0xE9 would be negative and fall below 0x20; as
        // unsigned it is 233 and passes.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F) return false;
    }
    return true;
}

}  // namespace

// Reads the same input through a file and straight from memory, and requires both to accept it or
// both to refuse it. Block and listing checks follow for an accepted image.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    KeepCurrentFolder keep;
    DeckRun<TestDeck> run;
    TestDeck& deck = run.deck;
    const std::string path = deck.Folder("tape.tap");
    WriteBytes(path, {data, data + size});
    const std::optional<TapeImage> opened = OpenTapeImage(path, path, deck);
    const TapeReadResult read = ReadTapeImage({data, size});
    Require(opened.has_value() == std::holds_alternative<TapeImage>(read),
            "a file and its bytes read alike");
    if (!opened) {
        Require(EndsWith(deck, "Process TERMINATED"), "a refused image says so");
        return 0;
    }
    const TapeImage& tape = *opened;
    // With a signature the header is kept apart, so the data is shorter by its size; without one
    // the whole input is data.
    Require(tape.data.size() == (tape.HasSignature() ? size - kTapeHeaderSize : size),
            "the data area is whole");
    const int32_t blocks = tape.BlockCount();
    Require(blocks >= 0 && blocks <= kMaxBlocks, "the table holds at most 31 blocks");
    // Blocks count from 1, so 0 and blocks + 1 ask just outside them and must still give an empty
    // span or one inside the data.
    for (int32_t k = 0; k <= blocks + 1; ++k) {
        Require(WithinData(tape, tape.Block(k)), "a block lies within the data area");
    }
    const TapeListing listing = CheckTape(tape);
    Require(listing.blocks.size() == static_cast<size_t>(blocks), "every block is listed");
    for (const auto& line : ListingLines(listing, path)) {
        Require(PlainText(line), "the listing is plain text");
    }
    return 0;
}
