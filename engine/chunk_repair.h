// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <span>

// Repair of a chunk by its checksum: the bits the decoder was least sure of
// are flipped, singly and in pairs (or with the unlike bit after one), and a
// change is kept only when the checksum then matches. docs/repair.md gives the reasoning and the
// bound.

// Changes tried per chunk, at most: single bits and pairs. The checksum sees
// every odd number of wrong bits, so a wrong change passes only when its
// parity is the damage's, and then about once in 32,768: three of each keep a
// wrong repair below 1 in 10,000 (3 / 32,768 = 0.92 in 10,000).
inline constexpr int32_t kSingleTries = 3;
inline constexpr int32_t kPairTries = 3;
// A bit is a candidate only while its evidence backs it less than this (on
// the lean's scale, 1 surely) and its doubt (1 less its backing) is at least
// kDoubtTimes the doubt of the chunk's median bit: a chunk that failed its
// checksum with no bit standing out was damaged where the decoder did not notice.
inline constexpr float kUnsureBelow = 0.96f;
inline constexpr float kDoubtTimes = 2;

// chunk: one chunk as heard (length byte, data, checksum low byte first);
// leans: one per bit of it (8 per byte, least significant first, -1 surely 0
// .. 1 surely 1). Mends chunk in place and gives the bits changed (0 when its
// checksum already matches), or nothing, chunk untouched, when it refuses:
// no single candidate matches, the length byte disagrees with the chunk's
// size or holds a bit as unsure as those tried, or no bit is clearly less
// sure than the rest.
std::optional<int32_t> RepairChunk(std::span<uint8_t> chunk, std::span<const float> leans);
