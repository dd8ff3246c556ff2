// SPDX-License-Identifier: GPL-2.0-or-later
#include "tape_side.h"

#include <cctype>
#include <utility>

namespace {

// Spreads the blocks of a tape side over as many images as they need, and reports files whose
// beginning or end is missing. KindOf sorts each block by its leading bytes, and FileTracker
// follows those kinds to know whether a file is open. TapeSide::Keep asks the tracker for its
// state before feeding it the new block, since that state decides whether a full image hands its
// open file on to the next. SideImagePath names the images.
enum class Kind { kHeader, kData, kLastData, kUnknown };

Kind KindOf(ByteSpan block) {
    const BlockView view = ReadBlock(block, 0);
    if (!view.id_ok || !view.kind) return Kind::kUnknown;
    if (view.IsHeader()) return Kind::kHeader;
    if (*view.kind > kChunksPerBlock) return Kind::kUnknown;
    if (*view.kind < kChunksPerBlock) return Kind::kLastData;
    // A full block is followed by another; a last chunk shorter than its room ends the file.
    const size_t last_length = kBlockPrefix + (kChunksPerBlock - 1) * kChunkStride;
    // The sixteenth chunk's length byte is at 3 + 15 * 259 = 3888. There 0 means 256 bytes, so the
    // file goes on; 1 to 255 ends it. A block too short to reach it counts as going on.
    return last_length < block.size() && block[last_length] != 0 ? Kind::kLastData : Kind::kData;
}

}  // namespace

std::optional<IncompleteFile> FileTracker::Next(ByteSpan block) {
    const Kind kind = KindOf(block);
    // Takes whether the previous block was unknown while recording the same for this one.
    const bool unsure = std::exchange(unsure_, kind == Kind::kUnknown);
    std::optional<IncompleteFile> gap;
    switch (kind) {
        case Kind::kUnknown:
            // An unreadable block may have begun or ended a file, so one is assumed open, and
            // neither a following header nor End reports a gap.
            open_ = true;
            return std::nullopt;
        case Kind::kHeader:
            // Reported before files_ grows, so the number is that of the file left unfinished.
            if (open_ && !unsure) gap = IncompleteFile{files_, FileGap::kNoLastBlock};
            ++files_;
            open_ = true;
            return gap;
        case Kind::kData:
        case Kind::kLastData:
            if (!open_) {
                ++files_;
                gap = IncompleteFile{files_,
                                     files_ == 1 ? FileGap::kStartsInside : FileGap::kNoHeader};
            }
            open_ = kind == Kind::kData;
            return gap;
    }
    return gap;
}

std::optional<IncompleteFile> FileTracker::End() const {
    if (!open_ || unsure_) return std::nullopt;
    return IncompleteFile{files_, FileGap::kEndsInside};
}

TapeSide::Kept TapeSide::Keep(ByteSpan block) {
    Kept kept;
    if (images_.empty() && block.empty()) {
        kept.left_out = LeftOut::kEmpty;
        return kept;
    }
    // Blocks no file was seen begin can be parted anywhere.
    const bool continues =
        files_.Files() > 0 && files_.InsideFile() && KindOf(block) != Kind::kHeader;
    if (images_.empty() || images_.back().BlockCount() == kMaxBlocks) BeginImage(kept, continues);
    AppendBlock(images_.back(), block);
    ++blocks_;
    kept.image = static_cast<int32_t>(images_.size());
    kept.gap = files_.Next(block);
    kept.file = files_.Files();
    if (!files_.InsideFile()) {
        open_header_.reset();
    } else if (KindOf(block) == Kind::kHeader) {
        // The count just after appending is the header's own block number, from 1.
        open_header_ = images_.back().BlockCount();
    }
    return kept;
}

// A file begun in the full image moves whole into the new one, unless it began
// that image: then it could not fit any image, and goes on split.
void TapeSide::BeginImage(Kept& kept, bool continues) {
    TapeImage next;
    kept.image_begun = !images_.empty();
    if (kept.image_begun && continues && open_header_ && *open_header_ > 1) {
        TapeImage& full = images_.back();
        // Copied before the old image is cut, as Block returns views into its data. With the
        // header at block 30, blocks 30 and 31 move, the old image keeps 29, and the header
        // becomes block 1.
        for (int32_t k = *open_header_; k <= kMaxBlocks; ++k) AppendBlock(next, full.Block(k));
        full.data.resize(static_cast<size_t>(full.table[static_cast<size_t>(*open_header_ - 1)]));
        for (int32_t k = *open_header_; k <= kMaxBlocks; ++k)
            full.table[static_cast<size_t>(k)] = 0;
        kept.moved = kMaxBlocks - *open_header_ + 1;
        open_header_ = 1;
    } else {
        kept.split = kept.image_begun && continues;
        open_header_.reset();
    }
    images_.push_back(std::move(next));
}

std::string SideImagePath(const std::string& first, int32_t image) {
    if (image <= 1) return first;
    const std::string suffix = "-" + std::to_string(image);
    const size_t dot = first.size() < 4 ? 0 : first.size() - 4;
    std::string extension = first.substr(dot);
    // tolower is undefined for negative values, which a plain char can hold.
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (extension != ".tap") return first + suffix;
    // The extension keeps its case: image 2 of "Side.TAP" is "Side-2.TAP", while "side.bin"
    // becomes "side.bin-2".
    return first.substr(0, dot) + suffix + first.substr(dot);
}
