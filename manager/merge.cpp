// SPDX-License-Identifier: GPL-2.0-or-later
#include "merge.h"

#include <algorithm>
#include <cerrno>

#include "audio_steps.h"
#include "paths.h"
#include "tape_blocks.h"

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

std::optional<TapeImage> ReadCopy(const std::string& path, Progress& progress) {
    if (!HasTapeSignature(path)) return DecodeToImage(path, Channel::kAuto, progress);
    TapeReadResult read = LoadTapeImage(path);
    if (auto* image = std::get_if<TapeImage>(&read)) return std::move(*image);
    progress.Fail(std::get<Failure>(std::move(read)));
    return std::nullopt;
}

int32_t DamagedBlocks(const TapeImage& image) {
    int32_t damaged = 0;
    for (int32_t k = 1; k <= image.BlockCount(); ++k) {
        if (!CheckBlockHealth(image.Block(k)).Whole()) ++damaged;
    }
    return damaged;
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

MergedTape MergeCopies(const std::vector<TapeImage>& copies) {
    MergedTape merged;
    int32_t blocks = 0;
    for (const TapeImage& copy : copies) blocks = std::max(blocks, copy.BlockCount());
    for (int32_t k = 1; k <= blocks; ++k) {
        std::vector<ByteSpan> candidates;
        for (const TapeImage& copy : copies) {
            if (k <= copy.BlockCount()) candidates.push_back(copy.Block(k));
        }
        const Block block = MergeBlock(candidates);
        const BlockHealth health = CheckBlockHealth(block);
        if (!health.Whole()) {
            merged.still_damaged.push_back({k, health});
        }
        merged.image.data.insert(merged.image.data.end(), block.begin(), block.end());
        merged.image.table[static_cast<size_t>(k)] = static_cast<int32_t>(merged.image.data.size());
    }
    return merged;
}

Outcome MergeTapes(const std::vector<std::string>& inputs, const std::string& output,
                   Progress& progress) {
    progress.Emit(event::LogCleared{});
    progress.Emit(event::MergeStarted{});
    std::vector<TapeImage> copies;
    for (const std::string& path : inputs) {
        std::optional<TapeImage> copy = ReadCopy(path, progress);
        if (!copy) return Outcome::kTerminated;
        progress.Emit(event::CopyRead{BaseName(path), copy->BlockCount(), DamagedBlocks(*copy)});
        copies.push_back(std::move(*copy));
    }
    const MergedTape merged = MergeCopies(copies);
    std::string damaged;
    for (const auto& block : merged.still_damaged) {
        progress.Emit(block);
        damaged += (damaged.empty() ? "" : ", ") + std::to_string(block.block);
    }
    if (merged.image.BlockCount() == 0) {
        progress.Emit(event::NoTapeData{});
        return progress.End(Outcome::kAborted);
    }
    if (const FileResult written = WriteTapeImage(merged.image, output); !written) {
        return progress.Fail(Failure::CantSaveTape(output).Because(written.error()));
    }
    progress.Emit(event::BuiltImageSaved{BaseName(output)});
    if (!damaged.empty()) return progress.Fail(Failure::DamagedBlocks(damaged));
    return progress.End(Outcome::kComplete);
}
