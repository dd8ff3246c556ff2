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

// The search over a stretch, made once for every end it may have.
class PulseSequence {
public:
    // Searches from the stretch's start to the latest end asked for: its end.
    explicit PulseSequence(const PulseStretch& stretch);
    // The bits of the best sequence of exactly the stretch's pulses that ends
    // within its end reach of `end` (at most the stretch's end), or nothing
    // where none does.
    std::optional<std::vector<SequenceBit>> EndingAt(double end) const;

private:
    std::optional<size_t> State(size_t place, int32_t count) const;
    size_t PlaceOf(double time) const;

    size_t pulses_ = 0;
    double first_ = 0, step_ = 1, end_reach_ = 0;
    size_t places_ = 0;  // none where the stretch cannot be searched
    std::vector<int32_t> heard_before_;
    // Each place holds, for each count of pulses about the heard one, the
    // best sequence to it: its score, where its last pulse truly ended, the
    // state before it and its last bit.
    std::vector<double> scores_, ends_;
    std::vector<int32_t> previous_;
    std::vector<uint8_t> last_bits_;
};
