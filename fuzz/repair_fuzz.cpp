// SPDX-License-Identifier: GPL-2.0-or-later
// Repair of damaged chunks: a random chunk, damage and leans from each input.
// Within the damage the search covers (one or two wrong bits of the data or
// checksum, the least sure of the chunk; or any wrong length byte), a chunk is
// mended to the original or left as heard, never passed wrong. Outside it
// (wrong bits the search does not reach, three or more, a burst) a wrong pass
// is possible but rare: those are counted and told when the process ends.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string_view>
#include <vector>

#include "chunk_repair.h"
#include "fuzz_checks.h"
#include "tape_blocks.h"

namespace {

enum Damage { kLeastSure, kLengthByte, kAnyPair, kMany, kBurst, kDamages };
constexpr std::array<const char*, kDamages> kDamageNames = {
    "least sure 1-2 bits", "length byte", "any 2 bits", "3-8 unsure bits", "burst of 3-16 bits"};

struct Tally {
    std::array<std::array<uint64_t, 4>, kDamages> counts{};  // runs, mended, refused, wrong
    ~Tally() {
        for (size_t d = 0; d < kDamages; ++d) {
            const auto& c = counts[d];
            std::fprintf(
                stderr, "repair tally: %s: %llu runs, %llu mended, %llu refused, %llu wrong\n",
                kDamageNames[d], static_cast<unsigned long long>(c[0]),
                static_cast<unsigned long long>(c[1]), static_cast<unsigned long long>(c[2]),
                static_cast<unsigned long long>(c[3]));
        }
    }
};
Tally tally;

float Uniform(std::mt19937_64& random, float low, float high) {
    return low + (high - low) * static_cast<float>(random() >> 40) / static_cast<float>(1 << 24);
}

size_t Pick(std::mt19937_64& random, size_t low, size_t high) {
    return std::uniform_int_distribution<size_t>(low, high)(random);
}

std::vector<uint8_t> RandomChunk(std::mt19937_64& random) {
    const size_t size = random() % 2 ? kChunkRoom : Pick(random, 1, kChunkRoom);
    std::vector<uint8_t> chunk = {static_cast<uint8_t>(size)};
    for (size_t i = 0; i < size; ++i) chunk.push_back(static_cast<uint8_t>(random()));
    const uint16_t checksum = ChunkChecksum(ByteSpan(chunk).subspan(1));
    chunk.push_back(static_cast<uint8_t>(checksum & 0xFF));
    chunk.push_back(static_cast<uint8_t>(checksum >> 8));
    return chunk;
}

// The bits flipped, distinct, data and checksum only unless the length byte's.
std::vector<size_t> DamageOf(Damage damage, size_t bits, std::mt19937_64& random) {
    std::vector<size_t> wrong;
    const auto add = [&](size_t at) {
        if (std::find(wrong.begin(), wrong.end(), at) == wrong.end()) wrong.push_back(at);
    };
    switch (damage) {
        case kLengthByte:
            add(Pick(random, 0, 7));
            while (random() % 2) add(Pick(random, 0, bits - 1));
            break;
        case kLeastSure:
            add(Pick(random, 8, bits - 1));
            if (random() % 2) add(Pick(random, 8, bits - 1));
            break;
        case kAnyPair:
            while (wrong.size() < 2) add(Pick(random, 8, bits - 1));
            break;
        case kMany:
            for (size_t n = Pick(random, 3, 8); wrong.size() < n;) add(Pick(random, 8, bits - 1));
            break;
        case kBurst: {
            const size_t length = std::min(Pick(random, 3, 16), bits - 8);
            const size_t first = Pick(random, 8, bits - length);
            for (size_t at = first; at < first + length; ++at) {
                if (random() % 4) add(at);  // a burst flips most of its bits, not all
            }
            while (wrong.size() < 3) add(Pick(random, 8, bits - 1));
            break;
        }
        case kDamages:
            break;
    }
    return wrong;
}

// How well the decoder backed each bit as heard: the chunk's bits by a level
// of its own (a clean or a noisy recording), a few decoys less, the wrong bits
// least when the damage is the least sure kind, at random otherwise.
std::vector<float> BackingOf(Damage damage, size_t bits, const std::vector<size_t>& wrong,
                             std::mt19937_64& random) {
    const float level = Uniform(random, 0.2f, 1.0f);
    std::vector<float> backing(bits);
    for (float& b : backing) b = Uniform(random, level * 0.6f, level);
    float wrong_most = -1;
    for (const size_t at : wrong) {
        backing[at] =
            damage == kAnyPair ? Uniform(random, -0.3f, 1.0f) : Uniform(random, -0.3f, 0.4f);
        wrong_most = std::max(wrong_most, backing[at]);
    }
    if (damage == kLeastSure) {
        for (size_t at = 0; at < bits; ++at) {
            if (std::find(wrong.begin(), wrong.end(), at) == wrong.end())
                backing[at] = std::max(backing[at], wrong_most + 0.01f);
        }
    }
    for (size_t decoys = Pick(random, 0, 8); decoys > 0; --decoys) {
        const size_t at = Pick(random, 8, bits - 1);
        if (std::find(wrong.begin(), wrong.end(), at) != wrong.end()) continue;
        // Least sure damage stays least sure: decoys are backed above it.
        const float low = damage == kLeastSure ? wrong_most + 0.01f : -0.3f;
        if (low < 0.5f) backing[at] = std::min(backing[at], Uniform(random, low, 0.5f));
    }
    return backing;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1) return 0;
    const auto damage = static_cast<Damage>(data[0] % kDamages);
    std::mt19937_64 random(
        std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(data), size)));

    const std::vector<uint8_t> original = RandomChunk(random);
    const size_t bits = 8 * original.size();
    const std::vector<size_t> wrong = DamageOf(damage, bits, random);
    std::vector<uint8_t> heard = original;
    for (const size_t at : wrong) heard[at / 8] ^= static_cast<uint8_t>(1 << (at % 8));
    const std::vector<float> backing = BackingOf(damage, bits, wrong, random);
    std::vector<float> leans(bits);
    for (size_t at = 0; at < bits; ++at)
        leans[at] = (heard[at / 8] >> (at % 8)) & 1 ? backing[at] : -backing[at];

    std::vector<uint8_t> chunk = heard;
    const std::optional<int32_t> mended = RepairChunk(chunk, leans);
    auto& count = tally.counts[damage];
    ++count[0];
    if (!mended) {
        Require(chunk == heard, "a refused chunk is left as heard");
        ++count[2];
    } else if (chunk == original) {
        Require(*mended == static_cast<int32_t>(wrong.size()), "the bits told are the bits mended");
        ++count[1];
    } else {
        Require(damage != kLeastSure && damage != kLengthByte,
                "damage the search covers is mended right or refused");
        ++count[3];
    }
    return 0;
}
