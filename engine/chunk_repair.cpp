// SPDX-License-Identifier: GPL-2.0-or-later
#include "chunk_repair.h"

#include <algorithm>
#include <vector>

#include "tape_blocks.h"

namespace {

constexpr size_t kChecksumBytes = 2;
// Bits taken into the candidates: the three cheapest pairs never reach
// further than the fourth least sure bit.
constexpr size_t kRepairBits = 4;

struct Candidate {
    float cost = 0;  // how strongly the evidence backs the bits it flips
    size_t first = 0;
    std::optional<size_t> second;
};

bool Matches(std::span<const uint8_t> chunk) {
    const auto data = chunk.subspan(1, chunk.size() - 1 - kChecksumBytes);
    const auto stored = static_cast<uint16_t>(chunk[chunk.size() - 2] | chunk.back() << 8);
    return ChunkChecksum(data) == stored;
}

bool Bit(std::span<const uint8_t> chunk, size_t at) { return (chunk[at / 8] >> (at % 8)) & 1; }

void Flip(std::span<uint8_t> chunk, const Candidate& candidate) {
    chunk[candidate.first / 8] ^= static_cast<uint8_t>(1 << (candidate.first % 8));
    if (candidate.second)
        chunk[*candidate.second / 8] ^= static_cast<uint8_t>(1 << (*candidate.second % 8));
}

// How well bit at's lean backs the bit as heard: 1 surely, 0 not at all, below
// 0 when it leans the other way.
float Backing(std::span<const uint8_t> chunk, std::span<const float> leans, size_t at) {
    return Bit(chunk, at) ? leans[at] : -leans[at];
}

// Below this backing a bit is clearly less sure than the chunk's bits are as
// a rule: a noisy chunk's doubt is judged against its median bit.
float UnsureBelow(std::span<const uint8_t> chunk, std::span<const float> leans) {
    std::vector<float> backing;
    for (size_t at = 8; at < 8 * chunk.size(); ++at) backing.push_back(Backing(chunk, leans, at));
    const auto middle = backing.begin() + static_cast<ptrdiff_t>(backing.size() / 2);
    std::nth_element(backing.begin(), middle, backing.end());
    return std::min(kUnsureBelow, 1 - kDoubtTimes * (1 - *middle));
}

// The data and checksum bits (never the length byte's) below the backing
// given, least backed first, as many as the candidates can use.
std::vector<size_t> UnsureBits(std::span<const uint8_t> chunk, std::span<const float> leans,
                               float below) {
    std::vector<size_t> bits;
    for (size_t at = 8; at < 8 * chunk.size(); ++at) {
        if (Backing(chunk, leans, at) < below) bits.push_back(at);
    }
    const size_t kept = std::min(kRepairBits, bits.size());
    std::partial_sort(
        bits.begin(), bits.begin() + static_cast<ptrdiff_t>(kept), bits.end(),
        [&](size_t a, size_t b) { return Backing(chunk, leans, a) < Backing(chunk, leans, b); });
    bits.resize(kept);
    return bits;
}

// The single flips of the least sure bits and the cheapest pairs of them or
// of one with the bit after it, as many of each as are tried.
std::vector<Candidate> Candidates(std::span<const uint8_t> chunk, std::span<const float> leans,
                                  const std::vector<size_t>& bits) {
    std::vector<Candidate> candidates;
    std::vector<Candidate> pairs;
    // A 1 and a 0 the wrong way round: the first pulse's bit was wrong, and
    // the next was read from where that one ended, so its backing tells nothing.
    const auto swapped = [&](size_t at) {
        return at + 1 < 8 * chunk.size() && Bit(chunk, at) != Bit(chunk, at + 1);
    };
    for (size_t i = 0; i < bits.size(); ++i) {
        const float cost = Backing(chunk, leans, bits[i]);
        if (i < kSingleTries) candidates.push_back({cost, bits[i], std::nullopt});
        if (swapped(bits[i])) pairs.push_back({cost, bits[i], bits[i] + 1});
        for (size_t j = 0; j < i; ++j) {
            const size_t low = std::min(bits[i], bits[j]), high = std::max(bits[i], bits[j]);
            if (high == low + 1 && swapped(low)) continue;  // tried as a swap, cheaper
            pairs.push_back({cost + Backing(chunk, leans, bits[j]), bits[j], bits[i]});
        }
    }
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const Candidate& a, const Candidate& b) { return a.cost < b.cost; });
    const size_t tried = std::min(pairs.size(), static_cast<size_t>(kPairTries));
    candidates.insert(candidates.end(), pairs.begin(),
                      pairs.begin() + static_cast<ptrdiff_t>(tried));
    return candidates;
}

bool SizeAgrees(std::span<const uint8_t> chunk) {
    const size_t size = chunk[0] == 0 ? kChunkRoom : chunk[0];
    return size == chunk.size() - 1 - kChecksumBytes;
}

// Whether none of the length byte's bits would be among those tried: the
// bits given (least sure first), or any below the backing given while fewer.
bool LengthSure(std::span<const uint8_t> chunk, std::span<const float> leans,
                const std::vector<size_t>& tried, float below) {
    const float sure_from =
        tried.size() < kRepairBits ? below : Backing(chunk, leans, tried.back());
    for (size_t at = 0; at < 8; ++at) {
        if (Backing(chunk, leans, at) < sure_from) return false;
    }
    return true;
}

}  // namespace

std::optional<int32_t> RepairChunk(std::span<uint8_t> chunk, std::span<const float> leans) {
    if (chunk.size() < 2 + kChecksumBytes || chunk.size() > 1 + kChunkRoom + kChecksumBytes ||
        leans.size() < 8 * chunk.size())
        return std::nullopt;
    if (!SizeAgrees(chunk)) return std::nullopt;
    if (Matches(chunk)) return 0;
    // A length byte changes where the checksum sits: that is no longer a few
    // wrong bits of one message, and the checksum's guarantees say nothing of it.
    const float below = UnsureBelow(chunk, leans);
    const std::vector<size_t> unsure = UnsureBits(chunk, leans, below);
    if (!LengthSure(chunk, leans, unsure, below)) return std::nullopt;
    std::optional<Candidate> found;
    for (const Candidate& candidate : Candidates(chunk, leans, unsure)) {
        Flip(chunk, candidate);
        const bool matches = Matches(chunk);
        Flip(chunk, candidate);
        if (!matches) continue;
        // Two matching changes would leave a guess. The checksum's distance of 4
        // rules that out for these candidates; kept so that it stays true if they change.
        if (found) return std::nullopt;
        found = candidate;
    }
    if (!found) return std::nullopt;
    Flip(chunk, *found);
    return found->second ? 2 : 1;
}
