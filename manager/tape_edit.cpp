// SPDX-License-Identifier: GPL-2.0-or-later
#include "tape_edit.h"

#include <algorithm>
#include <string_view>

#include "file_header.h"
#include "tape_blocks.h"
#include "tape_layout.h"

namespace {

// The blocks of an image grouped by file: each as its bytes in the data area.
struct Files {
    std::vector<ByteSpan> leading;  // before the first header block
    // As SplitFiles fills them, each file begins with its header block, so none is empty, and
    // listed[i] describes files[i]. Edits rearrange files alone. The spans own no bytes: whatever
    // they point into must live until LayOut is done.
    std::vector<std::vector<ByteSpan>> files;
    std::vector<TapeFile> listed;

    size_t Blocks() const {
        size_t blocks = leading.size();
        for (const auto& file : files) blocks += file.size();
        return blocks;
    }
};

// A block is a header block by its own kind byte, whatever follows it.
Files SplitFiles(const TapeImage& image) {
    Files split;
    for (int32_t k = 1; k <= image.BlockCount(); ++k) {
        const ByteSpan block = image.Block(k);
        const BlockView view = ReadBlock(block, 0);
        if (view.IsHeader()) {
            split.files.emplace_back();
            // The count starts at 0 because the line after the push raises it for the header block
            // as well.
            split.listed.push_back({view.name, k, 0});
        }
        (split.files.empty() ? split.leading : split.files.back()).push_back(block);
        if (!split.listed.empty()) ++split.listed.back().blocks;
    }
    return split;
}

std::optional<Failure> CheckTape(const TapeImage& image) {
    if (!image.HasSignature()) return Failure::InvalidTape();
    return std::nullopt;
}

std::optional<Failure> CheckPosition(int32_t position, size_t last) {
    // The sign is tested before the cast, which would turn a negative position into a huge one.
    // Positions count from 1, and last is itself allowed.
    if (position >= 1 && static_cast<size_t>(position) <= last) return std::nullopt;
    return Failure::NoSuchPosition(static_cast<uint64_t>(std::max(position, 0)), last);
}

// Bytes Windows-1252 leaves without a character, and the zero that would end a name.
bool IsCharacter(char c) {
    constexpr std::string_view kUnassigned("\x81\x8D\x8F\x90\x9D", 5);
    return c != '\0' && kUnassigned.find(c) == std::string_view::npos;
}

// The header and the blocks come separately, so an edit can lay one image's blocks under another's
// header, as SetDescription does.
EditResult LayOut(const TapeImage& header, const Files& split) {
    TapeLayout layout(header);
    for (const ByteSpan block : split.leading) layout.AddBlock(block);
    for (const auto& file : split.files) {
        for (const ByteSpan block : file) layout.AddBlock(block);
    }
    return std::move(layout).Finish();
}

// The blocks Build makes of a new file.
std::vector<std::vector<uint8_t>> BlocksOf(const NewFile& file) {
    TapeLayout layout;
    layout.AddFile(file.name, file.bytes);
    const TapeImage made = std::move(layout).Finish();
    std::vector<std::vector<uint8_t>> blocks;
    for (int32_t k = 1; k <= made.BlockCount(); ++k) {
        // Copied, because the span points into made, which ends with this function.
        const ByteSpan block = made.Block(k);
        blocks.emplace_back(block.begin(), block.end());
    }
    return blocks;
}

}  // namespace

std::vector<TapeFile> TapeFiles(const TapeImage& image) { return SplitFiles(image).listed; }

std::optional<Failure> CheckName(const std::string& name) {
    if (name.empty()) return Failure::EmptyName();
    // Names hold one byte a character, so the size in bytes is the length in characters.
    if (name.size() > kMaxNameLength) return Failure::NameTooLong(name, kMaxNameLength);
    if (!std::all_of(name.begin(), name.end(), IsCharacter)) return Failure::NotWindows1252(name);
    return std::nullopt;
}

EditResult AddFiles(const TapeImage& image, const std::vector<NewFile>& files,
                    std::optional<int32_t> position) {
    if (auto problem = CheckTape(image)) return *problem;
    Files split = SplitFiles(image);
    // Without a position the files go after the last one. A tape of 3 files takes positions 1 to
    // 4, where 4 appends.
    const size_t at = position ? static_cast<size_t>(*position) : split.files.size() + 1;
    if (auto problem = CheckPosition(static_cast<int32_t>(at), split.files.size() + 1))
        return *problem;
    // The budget starts from the blocks already there and is asked only after every new file is
    // added to it, so either all the files go in or none, and nothing is built for a refusal.
    BlockBudget budget(split.Blocks());
    for (const NewFile& file : files) {
        if (auto problem = CheckName(file.name)) return *problem;
        budget.Add(file.name, file.bytes.size());
    }
    if (auto refusal = budget.Refusal()) return *refusal;
    // The new blocks live here until laid out, the spans pointing into them.
    std::vector<std::vector<std::vector<uint8_t>>> made;
    for (const NewFile& file : files) made.push_back(BlocksOf(file));
    std::vector<std::vector<ByteSpan>> added;
    for (const auto& blocks : made) added.emplace_back(blocks.begin(), blocks.end());
    // Position 1 goes before the first file but still after the leading blocks, which belong to no
    // file and stay in front.
    split.files.insert(split.files.begin() + static_cast<ptrdiff_t>(at - 1), added.begin(),
                       added.end());
    return LayOut(image, split);
}

EditResult RemoveFiles(const TapeImage& image, const std::vector<int32_t>& positions) {
    if (auto problem = CheckTape(image)) return *problem;
    Files split = SplitFiles(image);
    // Positions are marked first and the files left out afterwards, so each position means the
    // tape as it was given, whatever their order, and a repeated one changes nothing.
    std::vector<bool> removed(split.files.size(), false);
    for (const int32_t position : positions) {
        if (auto problem = CheckPosition(position, split.files.size())) return *problem;
        removed[static_cast<size_t>(position - 1)] = true;
    }
    Files kept{split.leading, {}, {}};
    for (size_t i = 0; i < split.files.size(); ++i) {
        if (!removed[i]) kept.files.push_back(split.files[i]);
    }
    return LayOut(image, kept);
}

EditResult RenameFile(const TapeImage& image, int32_t position, const std::string& name) {
    if (auto problem = CheckTape(image)) return *problem;
    Files split = SplitFiles(image);
    if (auto problem = CheckPosition(position, split.files.size())) return *problem;
    if (auto problem = CheckName(name)) return *problem;
    // A reference into split, so that assigning to it below puts the new block in the old one's
    // place; the file's other blocks are untouched.
    ByteSpan& header = split.files[static_cast<size_t>(position - 1)].front();
    // The new name, under the protection byte the file had.
    std::vector<uint8_t> renamed;
    AppendHeaderBlock(renamed, name,
                      ProtectionOf(ReadBlock(header, 0)).value_or(kNotProtected));
    // The span only points at renamed, which therefore has to live until LayOut returns.
    header = renamed;
    return LayOut(image, split);
}

EditResult MoveFile(const TapeImage& image, int32_t from, int32_t to) {
    if (auto problem = CheckTape(image)) return *problem;
    Files split = SplitFiles(image);
    if (auto problem = CheckPosition(from, split.files.size())) return *problem;
    if (auto problem = CheckPosition(to, split.files.size())) return *problem;
    auto& files = split.files;
    // A copy, not a reference, since the erase shifts or destroys the element it would refer to.
    const auto file = files[static_cast<size_t>(from - 1)];
    files.erase(files.begin() + (from - 1));
    // to is the place the file has after the move. Moving 1 to 3 in A B C erases A, then inserts
    // it at index 2 of B C, giving B C A.
    files.insert(files.begin() + (to - 1), file);
    return LayOut(image, split);
}

EditResult SetDescription(const TapeImage& image, const std::string& text) {
    if (auto problem = CheckTape(image)) return *problem;
    if (text.size() > kDescriptionSize) {
        return Failure::DescriptionTooLong(text.size(), kDescriptionSize);
    }
    if (text.find('\0') != std::string::npos) return Failure::NotWindows1252(text);
    // Starting from a new image means that a shorter text leaves no tail of the old description
    // behind it.
    TapeImage described;
    std::copy(text.begin(), text.end(), described.description.begin());
    return LayOut(described, SplitFiles(image));
}

EditResult JoinTapes(const std::vector<TapeImage>& tapes) {
    std::vector<Files> splits;
    // Counted over all tapes before joining, so that a refusal can give the full number of blocks.
    size_t total = 0;
    for (const TapeImage& tape : tapes) {
        if (auto problem = CheckTape(tape)) return *problem;
        splits.push_back(SplitFiles(tape));
        total += splits.back().Blocks();
    }
    // Blocks follow one another as they lay on each tape: blocks before a
    // tape's first header block go after the file that ends the tape before.
    Files joined;
    for (const Files& split : splits) {
        // This reference is used up before files grows below, which could move what it refers to.
        auto& before = joined.files.empty() ? joined.leading : joined.files.back();
        before.insert(before.end(), split.leading.begin(), split.leading.end());
        for (size_t i = 0; i < split.files.size(); ++i) {
            // Testing total first spares the recount when everything fits. Otherwise the first
            // file to cross the limit is named: with a limit of 10 and 8 blocks joined, a file of
            // 3 is refused.
            if (total > static_cast<size_t>(kMaxBlocks) &&
                joined.Blocks() + split.files[i].size() > static_cast<size_t>(kMaxBlocks)) {
                return Failure::TooManyBlocks(split.listed[i].name.value_or(""), total);
            }
            joined.files.push_back(split.files[i]);
        }
    }
    // Reached when no file crossed the limit by itself, as when the last tape holds only leading
    // blocks and these go over it.
    if (total > static_cast<size_t>(kMaxBlocks)) return Failure::TooManyBlocks({}, total);
    // The joined tape takes the first tape's header; with no tapes at all it is laid out from a
    // new image.
    return LayOut(tapes.empty() ? TapeImage() : tapes.front(), joined);
}

std::variant<std::vector<int32_t>, Failure> FindFiles(const TapeImage& image,
                                                      const std::vector<std::string>& names) {
    const std::vector<TapeFile> files = TapeFiles(image);
    // Each file is given out once, so a repeated name finds the next file that bears it: asking
    // for A twice on a tape of A, B, A gives 1 and 3, and a third A fails. A file without a name
    // matches nothing.
    std::vector<bool> taken(files.size(), false);
    std::vector<int32_t> positions;
    for (const std::string& name : names) {
        size_t i = 0;
        while (i < files.size() && (taken[i] || files[i].name != name)) ++i;
        if (i == files.size()) return Failure::UnknownName(name);
        taken[i] = true;
        positions.push_back(static_cast<int32_t>(i + 1));
    }
    return positions;
}
