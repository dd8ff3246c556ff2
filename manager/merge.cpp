#include "merge.h"

#include <algorithm>

#include "tape_blocks.h"

namespace {

using Block = std::vector<uint8_t>;

size_t DamageOf(const BlockHealth& health) {
    return health.bad_chunks.size() + (health.id_ok ? 0 : 1) + (health.cut_short ? 1 : 0);
}

// The bytes of chunk n (from 1) of a block, length byte and checksum included.
std::optional<std::pair<size_t, size_t>> ChunkSpan(Bytes block, int32_t n) {
    const BlockView view = ReadBlock(block, 0);
    if (n < 1 || static_cast<size_t>(n) > view.chunks.size()) return std::nullopt;
    const ChunkView& chunk = view.chunks[static_cast<size_t>(n - 1)];
    if (!chunk.stored) return std::nullopt;
    return std::pair(chunk.offset, 1 + chunk.data.size() + 2);
}

// Mends each damaged chunk of frame from a copy whose same chunk, at the same
// place and of the same length, verifies.
void MendChunks(Block& frame, const std::vector<Bytes>& candidates) {
    for (const int32_t n : CheckBlockHealth(frame).bad_chunks) {
        const auto place = ChunkSpan(frame, n);
        for (const Bytes other : candidates) {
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

Block MergeBlock(const std::vector<Bytes>& candidates) {
    const auto least_damaged =
        std::min_element(candidates.begin(), candidates.end(), [](const Bytes a, const Bytes b) {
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
        std::vector<Bytes> candidates;
        for (const TapeImage& copy : copies) {
            if (k <= copy.BlockCount()) candidates.push_back(copy.Block(k));
        }
        const Block block = MergeBlock(candidates);
        const BlockHealth health = CheckBlockHealth(block);
        if (!health.Whole()) {
            merged.still_damaged.push_back(
                {k, health.bad_chunks, health.cut_short || !health.id_ok});
        }
        merged.image.data.insert(merged.image.data.end(), block.begin(), block.end());
        merged.image.table[static_cast<size_t>(k)] = static_cast<int32_t>(merged.image.data.size());
    }
    return merged;
}
