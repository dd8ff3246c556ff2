// SPDX-License-Identifier: GPL-2.0-or-later
#include "merge.h"

#include <algorithm>
#include <cerrno>

#include "gathering.h"
#include "paths.h"
#include "tape_blocks.h"
#include "tape_side.h"

namespace {

using Block = std::vector<uint8_t>;

size_t DamageOf(const BlockHealth& health) {
    return health.bad_chunks.size() + (health.id_ok ? 0 : 1) + (health.cut_short ? 1 : 0) +
           (health.bytes_after > 0 ? 1 : 0);
}

// The bytes of chunk n (from 1) of a block, length byte and checksum included.
std::optional<std::pair<size_t, size_t>> ChunkSpan(ByteSpan block, int32_t n) {
    const BlockView view = ReadBlock(block, 0);
    if (n < 1 || static_cast<size_t>(n) > view.chunks.size()) return std::nullopt;
    const ChunkView& chunk = view.chunks[static_cast<size_t>(n - 1)];
    if (!chunk.stored) return std::nullopt;
    return std::pair(chunk.offset, 1 + chunk.data.size() + 2);
}

// Mends each damaged chunk of frame from a copy whose same chunk, at the same
// place and of the same length, verifies.
void MendChunks(Block& frame, const std::vector<ByteSpan>& candidates) {
    for (const int32_t n : CheckBlockHealth(frame).bad_chunks) {
        const auto place = ChunkSpan(frame, n);
        for (const ByteSpan other : candidates) {
            const auto there = ChunkSpan(other, n);
            const BlockHealth health = CheckBlockHealth(other);
            const bool good = std::find(health.bad_chunks.begin(), health.bad_chunks.end(), n) ==
                              health.bad_chunks.end();
            if (place && there && *place == *there && good) {
                std::copy_n(other.begin() + static_cast<ptrdiff_t>(there->first), there->second,
                            frame.begin() + static_cast<ptrdiff_t>(place->first));
                break;
            }
        }
    }
}

std::optional<std::vector<TapeImage>> ReadCopy(const std::string& path, Progress& progress,
                                               bool repair) {
    if (!HasTapeSignature(path)) return DecodeToSide(path, Channel::kAuto, progress, repair);
    TapeReadResult read = LoadTapeImage(path);
    if (auto* image = std::get_if<TapeImage>(&read)) return std::vector{std::move(*image)};
    progress.Fail(std::get<Failure>(std::move(read)));
    return std::nullopt;
}

// A side's blocks, one image after another.
std::vector<ByteSpan> BlocksOf(const std::vector<TapeImage>& side) {
    std::vector<ByteSpan> blocks;
    for (const TapeImage& image : side) {
        for (int32_t k = 1; k <= image.BlockCount(); ++k) blocks.push_back(image.Block(k));
    }
    return blocks;
}

int32_t DamagedBlocks(const std::vector<ByteSpan>& blocks) {
    return static_cast<int32_t>(std::count_if(blocks.begin(), blocks.end(), [](ByteSpan block) {
        return !CheckBlockHealth(block).Whole();
    }));
}

// The images to output and beside it, each named as saved; false, the failure told, at the first
// that cannot be written.
bool WriteSide(const std::vector<TapeImage>& images, const std::string& output,
               Progress& progress) {
    for (size_t i = 0; i < images.size(); ++i) {
        const std::string path = SideImagePath(output, static_cast<int32_t>(i + 1));
        if (const FileResult written = WriteTapeImage(images[i], path); !written) {
            progress.Fail(Failure::CantSaveTape(path).Because(written.error()));
            return false;
        }
        progress.Emit(event::BuiltImageSaved{BaseName(path)});
    }
    return true;
}

Block MergeBlock(const std::vector<ByteSpan>& candidates) {
    const auto least_damaged = std::min_element(
        candidates.begin(), candidates.end(), [](const ByteSpan a, const ByteSpan b) {
            return DamageOf(CheckBlockHealth(a)) < DamageOf(CheckBlockHealth(b));
        });
    Block frame(least_damaged->begin(), least_damaged->end());
    if (!CheckBlockHealth(frame).Whole()) MendChunks(frame, candidates);
    return frame;
}

}  // namespace

MergedTape MergeCopies(const std::vector<std::vector<TapeImage>>& copies) {
    std::vector<std::vector<ByteSpan>> sides;
    size_t blocks = 0;
    for (const auto& copy : copies) {
        sides.push_back(BlocksOf(copy));
        blocks = std::max(blocks, sides.back().size());
    }
    MergedTape merged;
    TapeSide side;
    for (size_t at = 0; at < blocks; ++at) {
        const auto k = static_cast<int32_t>(at + 1);
        std::vector<ByteSpan> candidates;
        for (const auto& copy : sides) {
            if (at < copy.size()) candidates.push_back(copy[at]);
        }
        const Block block = MergeBlock(candidates);
        const BlockHealth health = CheckBlockHealth(block);
        if (!health.Whole()) merged.still_damaged.push_back({k, health});
        const TapeSide::Kept kept = side.Keep(block);
        if (kept.image_begun)
            merged.begun.push_back({kept.image, k - kept.moved, kept.split ? kept.file : 0});
        if (kept.gap) merged.incomplete.push_back(*kept.gap);
    }
    if (const auto gap = side.End()) merged.incomplete.push_back(*gap);
    merged.images = side.Images();
    return merged;
}

Outcome MergeTapes(const std::vector<std::string>& inputs, const std::string& output,
                   Progress& progress, bool repair) {
    progress.Emit(event::LogCleared{});
    progress.Emit(event::MergeStarted{});
    std::vector<std::vector<TapeImage>> copies;
    for (const std::string& path : inputs) {
        std::optional<std::vector<TapeImage>> copy = ReadCopy(path, progress, repair);
        if (!copy) return Outcome::kTerminated;
        const std::vector<ByteSpan> blocks = BlocksOf(*copy);
        progress.Emit(event::CopyRead{BaseName(path), static_cast<int32_t>(blocks.size()),
                                      DamagedBlocks(blocks)});
        copies.push_back(std::move(*copy));
    }
    const MergedTape merged = MergeCopies(copies);
    std::vector<int32_t> damaged, incomplete;
    for (const auto& block : merged.still_damaged) {
        progress.Emit(block);
        damaged.push_back(block.block);
    }
    for (const auto& begun : merged.begun) progress.Emit(begun);
    for (const auto& file : merged.incomplete) {
        progress.Emit(event::FileIncomplete{file});
        incomplete.push_back(file.file);
    }
    if (merged.images.empty()) {
        progress.Emit(event::NoTapeData{});
        return progress.End(Outcome::kAborted);
    }
    if (!WriteSide(merged.images, output, progress)) return Outcome::kTerminated;
    return EndSaved(damaged, incomplete, progress);
}
