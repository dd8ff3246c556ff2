// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

// A stretch of pulses read as one sequence: of every way its bits could lay
// 1 and 0 pulses over the signal between two places, the one that matches
// the signal best over the whole stretch. Where a pulse is all but erased,
// as a lossy coder leaves one, a decision on one pulse and the next cannot
// tell "1 1 1" from "0 0"; the whole stretch can, because each choice moves
// every pulse after it.
struct PulseStretch {
    std::span<const float> signal;  // the first sample at time `from`
    int64_t from = 0;
    // Where its first pulse begins and the one after its last, each within its reach.
    double start = 0, end = 0;
    double start_reach = 0, end_reach = 0;
    size_t pulses = 0;
    // Where the pulses were heard to begin, one by one: a sequence strays
    // from their count by a few pulses at most.
    std::span<const double> heard;
    double period1 = 0, period0 = 0;  // in samples
    bool rising = true;               // the edge each pulse starts with
};

struct SequenceBit {
    double start = 0;
    uint8_t value = 0;
};

// The stretch's bits, or nothing where no sequence of exactly its pulses
// reaches from start to end within the signal.
std::optional<std::vector<SequenceBit>> ReadPulseSequence(const PulseStretch& stretch);
