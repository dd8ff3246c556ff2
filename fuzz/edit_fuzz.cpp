// SPDX-License-Identifier: GPL-2.0-or-later
// The edits of a tape image over any image: four bytes choose the edit and
// its arguments, the rest is the image. An edit reads only within the image,
// leaves it as it was, lays its result out as Build does, and keeps every
// block it does not touch byte for byte.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_checks.h"
#include "tape_edit.h"
#include "tape_image.h"
#include "tape_listing.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes FileOf(const TapeImage& image) {
    const TapeHeaderBytes header = image.EncodeHeader();
    Bytes bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), image.data.begin(), image.data.end());
    return bytes;
}

std::vector<Bytes> BlocksOf(const TapeImage& image) {
    std::vector<Bytes> blocks;
    for (int32_t k = 1; k <= image.BlockCount(); ++k) {
        const ByteSpan block = image.Block(k);
        blocks.emplace_back(block.begin(), block.end());
    }
    return blocks;
}

// The blocks of the files at these positions (from 1), taken out of all.
std::vector<Bytes> Without(const TapeImage& image, const std::vector<int32_t>& positions) {
    std::vector<Bytes> kept;
    const std::vector<TapeFile> files = TapeFiles(image);
    const std::vector<Bytes> blocks = BlocksOf(image);
    for (size_t k = 0; k < blocks.size(); ++k) {
        bool removed = false;
        for (const int32_t position : positions) {
            const TapeFile& file = files[static_cast<size_t>(position - 1)];
            const auto block = static_cast<int32_t>(k + 1);
            removed =
                removed || (block >= file.first_block && block < file.first_block + file.blocks);
        }
        if (!removed) kept.push_back(blocks[k]);
    }
    return kept;
}

bool SameBlocks(std::vector<Bytes> a, std::vector<Bytes> b) {
    // An empty block can never be the first; the layout leaves it out there.
    std::erase_if(a, [](const Bytes& block) { return block.empty(); });
    std::erase_if(b, [](const Bytes& block) { return block.empty(); });
    std::sort(a.begin(), a.end());
    std::sort(b.begin(), b.end());
    return a == b;
}

// What any result must be: an image that reads back as it is, laid out as
// Build lays one out, with at most 31 blocks.
void CheckLaidOut(const TapeImage& result, const TapeImage& start, bool describes) {
    const TapeReadResult read = ReadTapeImage(FileOf(result), DescriptionAs::kStored);
    const auto* back = std::get_if<TapeImage>(&read);
    Require(back && back->HasSignature(), "an edited image reads back as a tape image");
    Require(FileOf(*back) == FileOf(result), "an edited image reads back as it was made");
    const int32_t blocks = result.BlockCount();
    Require(blocks <= kMaxBlocks, "at most 31 blocks");
    Require(result.table[0] == 0, "the first block starts the data area");
    Require(result.table[static_cast<size_t>(blocks)] == static_cast<int32_t>(result.data.size()),
            "the table ends with the data area");
    for (size_t k = static_cast<size_t>(blocks) + 1; k < kTableEntries; ++k)
        Require(result.table[k] == 0, "the entries after the last are zero");
    Require(result.signature == start.signature, "the signature stays");
    if (!describes) Require(result.description == start.description, "the description stays");
    CheckTape(result);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const uint8_t op = data[0], first = data[1], second = data[2], third = data[3];
    TapeReadResult read = ReadTapeImage({data + 4, size - 4}, DescriptionAs::kStored);
    const auto* tape = std::get_if<TapeImage>(&read);
    if (!tape) return 0;
    const Bytes before = FileOf(*tape);
    const auto files = static_cast<int32_t>(TapeFiles(*tape).size());
    // Positions mostly on the tape, now and then just off it.
    const auto position = [files](uint8_t byte) { return byte % (files + 2); };
    const std::string name(static_cast<size_t>(third) + (op & 0x80 ? 3 : 0),
                           static_cast<char>(second));

    EditResult result = Failure::EmptyName();
    std::vector<Bytes> expected;  // the blocks an edit keeps, when it keeps them all
    bool keeps_blocks = false;
    switch (op % 7) {
        case 0:
            result = AddFiles(*tape, {{name, Bytes(static_cast<size_t>(first) * 97, second)}},
                              op & 0x40 ? std::optional<int32_t>(position(first)) : std::nullopt);
            break;
        case 1: {
            const std::vector<int32_t> positions = {position(first), position(second)};
            result = RemoveFiles(*tape, positions);
            if (std::holds_alternative<TapeImage>(result)) {
                expected = Without(*tape, positions);
                keeps_blocks = true;
            }
            break;
        }
        case 2:
            result = RenameFile(*tape, position(first), name);
            break;
        case 3:
            result = MoveFile(*tape, position(first), position(second));
            expected = BlocksOf(*tape);
            keeps_blocks = true;
            break;
        case 4:
            result = SetDescription(*tape, std::string(reinterpret_cast<const char*>(data + 4),
                                                       std::min<size_t>(size - 4, first * 2)));
            expected = BlocksOf(*tape);
            keeps_blocks = true;
            break;
        case 5:
            result = JoinTapes({*tape, *tape});
            expected = BlocksOf(*tape);
            for (Bytes& block : BlocksOf(*tape)) expected.push_back(std::move(block));
            keeps_blocks = true;
            break;
        case 6: {
            auto found = FindFiles(*tape, {name});
            if (const auto* positions = std::get_if<std::vector<int32_t>>(&found))
                result = RemoveFiles(*tape, *positions);
            break;
        }
    }
    Require(FileOf(*tape) == before, "the image edited stays as it was");
    if (const auto* edited = std::get_if<TapeImage>(&result)) {
        CheckLaidOut(*edited, *tape, op % 7 == 4);
        if (keeps_blocks) Require(SameBlocks(BlocksOf(*edited), expected), "untouched blocks stay");
        // Blocks before the first file stay first (an empty one may go, see SameBlocks).
        const auto filled = [](std::vector<Bytes> blocks, size_t count) {
            blocks.resize(std::min(blocks.size(), count));
            std::erase_if(blocks, [](const Bytes& block) { return block.empty(); });
            return blocks;
        };
        const size_t leading = files > 0
                                   ? static_cast<size_t>(TapeFiles(*tape).front().first_block - 1)
                                   : static_cast<size_t>(tape->BlockCount());
        const std::vector<Bytes> was = filled(BlocksOf(*tape), leading);
        const std::vector<Bytes> now = filled(BlocksOf(*edited), kTableEntries);
        Require(now.size() >= was.size() && std::equal(was.begin(), was.end(), now.begin()),
                "blocks before the first file stay first");
    }
    return 0;
}
