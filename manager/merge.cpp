// SPDX-License-Identifier: GPL-2.0-or-later
#include "merge.h"

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "chunk_repair.h"
#include "gathering.h"
#include "paths.h"
#include "tape_blocks.h"
#include "tape_side.h"

namespace {

using Block = std::vector<uint8_t>;
using Place = std::pair<size_t, size_t>;  // offset and length in a block's bytes

// How sure an image is of each bit it holds. It keeps the bits a decoding
// chose but not how sure that was, and a chunk damaged in it is wrong
// somewhere: half sure (right three times in four), so that a recording's
// sure bit outweighs it and its unsure one does not, and two images that
// disagree leave the bit to repair.
constexpr float kImageLean = 0.5f;
// A lean of 1 would outweigh any evidence against it.
constexpr double kSurest = 1 - 1e-6;

struct Candidate {
    int32_t copy;  // from 1, in the order the copies come
    const CopyBlock* block;
};

size_t DamageOf(const BlockHealth& health) {
    return health.bad_chunks.size() + (health.id_ok ? 0 : 1) + (health.cut_short ? 1 : 0) +
           (health.bytes_after > 0 ? 1 : 0);
}

// The bytes of chunk n (from 1) of a block, length byte and checksum included.
std::optional<Place> ChunkSpan(ByteSpan block, int32_t n) {
    const BlockView view = ReadBlock(block, 0);
    if (n < 1 || static_cast<size_t>(n) > view.chunks.size()) return std::nullopt;
    const ChunkView& chunk = view.chunks[static_cast<size_t>(n - 1)];
    if (!chunk.stored) return std::nullopt;
    return Place(chunk.offset, 1 + chunk.data.size() + 2);
}

bool ChunkVerifies(ByteSpan block, int32_t n) {
    const std::vector<int32_t> bad = CheckBlockHealth(block).bad_chunks;
    return std::find(bad.begin(), bad.end(), n) == bad.end();
}

// Mends each damaged chunk of frame from a copy whose same chunk, at the same
// place and of the same length, verifies.
void MendChunks(Block& frame, const std::vector<Candidate>& candidates) {
    for (const int32_t n : CheckBlockHealth(frame).bad_chunks) {
        const auto place = ChunkSpan(frame, n);
        for (const Candidate& candidate : candidates) {
            const ByteSpan other = candidate.block->bytes;
            const auto there = ChunkSpan(other, n);
            if (place && there && *place == *there && ChunkVerifies(other, n)) {
                std::copy_n(other.begin() + static_cast<ptrdiff_t>(there->first), there->second,
                            frame.begin() + static_cast<ptrdiff_t>(place->first));
                break;
            }
        }
    }
}

bool BitOf(ByteSpan bytes, size_t bit) { return (bytes[bit / 8] >> (bit % 8)) & 1; }

void SetBit(std::span<uint8_t> bytes, size_t bit, bool one) {
    const auto mask = static_cast<uint8_t>(1 << (bit % 8));
    bytes[bit / 8] = static_cast<uint8_t>(one ? bytes[bit / 8] | mask : bytes[bit / 8] & ~mask);
}

// A lean is how likely the bit is a 1 rather than a 0, tanh of half the
// log-likelihood ratio: the ratios of independent copies add.
double Weight(double lean) { return std::atanh(std::clamp(lean, -kSurest, kSurest)); }

// Adds the weight of the copy's lean for each bit of its bytes at place to sum.
void AddEvidence(const CopyBlock& block, const Place& place, std::vector<double>& sum) {
    for (size_t i = 0; i < sum.size(); ++i) {
        const size_t bit = 8 * place.first + i;
        if (bit < block.leans.size()) {
            sum[i] += Weight(block.leans[bit]);
        } else {
            sum[i] += Weight(BitOf(block.bytes, bit) ? kImageLean : -kImageLean);
        }
    }
}

// What the copies that hold chunk n at place say of each of its bits together.
struct Evidence {
    std::vector<double> weights;  // per bit: above 0 for a 1
    std::vector<int32_t> copies;
};

Evidence Weigh(const std::vector<Candidate>& candidates, int32_t n, const Place& place) {
    Evidence evidence{std::vector<double>(8 * place.second), {}};
    for (const Candidate& candidate : candidates) {
        if (ChunkSpan(candidate.block->bytes, n) != place) continue;
        AddEvidence(*candidate.block, place, evidence.weights);
        evidence.copies.push_back(candidate.copy);
    }
    return evidence;
}

// Chunk n of frame (block k), damaged in every copy, from the evidence of the
// copies that hold it at the same place: each bit as their leans weighed
// together say (a tie keeps the frame's). Mended when its checksum then
// matches, or repair with the combined leans makes it match.
std::optional<event::ChunkMerged> CombineChunk(Block& frame, int32_t k, int32_t n,
                                               const std::vector<Candidate>& candidates,
                                               bool repair) {
    const auto place = ChunkSpan(frame, n);
    if (!place) return std::nullopt;
    const Evidence evidence = Weigh(candidates, n, *place);
    if (evidence.copies.size() < 2) return std::nullopt;
    Block combined = frame;
    const std::span<uint8_t> chunk(combined.data() + place->first, place->second);
    std::vector<float> leans;
    for (size_t i = 0; i < evidence.weights.size(); ++i) {
        const double weight = evidence.weights[i];
        if (weight != 0) SetBit(chunk, i, weight > 0);
        leans.push_back(static_cast<float>(std::tanh(weight)));
    }
    event::ChunkMerged merged{k, n, evidence.copies};
    if (repair) {
        const std::optional<int32_t> repaired = RepairChunk(chunk, leans);
        if (!repaired) return std::nullopt;
        merged.bits_repaired = *repaired;
    } else if (!ChunkVerifies(combined, n)) {
        return std::nullopt;
    }
    frame = std::move(combined);
    return merged;
}

std::optional<TapeCopy> ReadCopy(const std::string& path, Progress& progress, bool repair) {
    if (!HasTapeSignature(path)) {
        const std::optional<DecodedRecording> recording =
            HearRecording(path, Channel::kAuto, progress, repair);
        if (!recording) return std::nullopt;
        return CopyOfRecording(*recording);
    }
    TapeReadResult read = LoadTapeImage(path);
    if (auto* image = std::get_if<TapeImage>(&read)) return CopyOfImages({std::move(*image)});
    progress.Fail(std::get<Failure>(std::move(read)));
    return std::nullopt;
}

int32_t DamagedBlocks(const TapeCopy& copy) {
    return static_cast<int32_t>(std::count_if(copy.begin(), copy.end(), [](const CopyBlock& block) {
        return !CheckBlockHealth(block.bytes).Whole();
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

// Block k of the side from its candidates; each chunk mended from their
// evidence is added to merged.
Block MergeBlock(const std::vector<Candidate>& candidates, int32_t k, bool repair,
                 std::vector<event::ChunkMerged>& merged) {
    const auto least_damaged = std::min_element(
        candidates.begin(), candidates.end(), [](const Candidate& a, const Candidate& b) {
            return DamageOf(CheckBlockHealth(a.block->bytes)) <
                   DamageOf(CheckBlockHealth(b.block->bytes));
        });
    Block frame = least_damaged->block->bytes;
    if (CheckBlockHealth(frame).Whole()) return frame;
    MendChunks(frame, candidates);
    for (const int32_t n : CheckBlockHealth(frame).bad_chunks) {
        if (auto chunk = CombineChunk(frame, k, n, candidates, repair))
            merged.push_back(std::move(*chunk));
    }
    return frame;
}

}  // namespace

TapeCopy CopyOfImages(const std::vector<TapeImage>& side) {
    TapeCopy copy;
    for (const TapeImage& image : side) {
        for (int32_t k = 1; k <= image.BlockCount(); ++k) {
            const ByteSpan block = image.Block(k);
            copy.push_back({{block.begin(), block.end()}, {}});
        }
    }
    return copy;
}

TapeCopy CopyOfRecording(const DecodedRecording& recording) {
    TapeCopy copy;
    TapeSide kept;  // as the recording's images kept the blocks heard
    for (const HeardBlock& block : recording.blocks) {
        if (!kept.Keep(block.bytes).left_out) copy.push_back({block.bytes, block.leans});
    }
    return copy;
}

MergedTape MergeCopies(const std::vector<TapeCopy>& copies, bool repair) {
    size_t blocks = 0;
    for (const TapeCopy& copy : copies) blocks = std::max(blocks, copy.size());
    MergedTape merged;
    TapeSide side;
    for (size_t at = 0; at < blocks; ++at) {
        const auto k = static_cast<int32_t>(at + 1);
        std::vector<Candidate> candidates;
        for (size_t c = 0; c < copies.size(); ++c) {
            if (at < copies[c].size())
                candidates.push_back({static_cast<int32_t>(c + 1), &copies[c][at]});
        }
        const Block block = MergeBlock(candidates, k, repair, merged.merged_chunks);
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
    std::vector<TapeCopy> copies;
    for (const std::string& path : inputs) {
        std::optional<TapeCopy> copy = ReadCopy(path, progress, repair);
        if (!copy) return Outcome::kTerminated;
        progress.Emit(event::CopyRead{BaseName(path), static_cast<int32_t>(copy->size()),
                                      DamagedBlocks(*copy)});
        copies.push_back(std::move(*copy));
    }
    const MergedTape merged = MergeCopies(copies, repair);
    for (const auto& chunk : merged.merged_chunks) progress.Emit(chunk);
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
