// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "block_sink.h"
#include "timing.h"

// The tolerant decoder: reads real recordings at any sample rate. The signal
// is band-limited and sliced against its own envelope; each block's leader
// gives the pulse period that every later pulse is measured against, and the
// speed; the period is then followed through the block. Every chunk's checksum
// is verified, and each block goes to the sink as read, its damage with it.
// Memory is bounded by one block, whatever the recording's length.
class TolerantDecoder {
public:
    TolerantDecoder(double samples_per_second, BlockSink& sink);

    // The next samples of one channel, about -1 to 1, in pieces of any length.
    void Push(std::span<const float> samples);
    // The recording has ended: a block still open is closed as heard.
    void Finish();

private:
    enum class State { kSearching, kInLeader, kInData };
    enum class PulseKind { kBit1, kLeader, kBit0, kInvalid };

    // Bits lost in the block at bits_[at]: their number is only estimated
    // from the time they took.
    struct Hole {
        size_t at = 0;
        double estimate = 0;
    };

    // A Butterworth biquad. Its numerator is b0 (1, -2, 1) for the high-pass
    // and b0 (1, 2, 1) for the low-pass, summed by the caller without products.
    struct Biquad {
        double b0 = 1, a1 = 0, a2 = 0;
        static Biquad Butterworth(double hz, double rate, bool high);
        // The output for the numerator's sum, after outputs y1 and y2.
        double Run(double sum, double y1, double y2) const { return b0 * sum - a2 * y2 - a1 * y1; }
    };
    // A sample that followed one of the other sign, or of the same sign as
    // the last edge: it and the one before it place a crossing of zero.
    struct Crossing {
        int64_t at = 1;
        double before = 0, after = 1;
        double Time() const { return static_cast<double>(at - 1) + before / (before - after); }
    };
    // The conditioning's state from one sample to the next; the low-pass's
    // input is the high-pass's output.
    struct Slicer {
        double in1 = 0, in2 = 0;      // the last two samples
        double high1 = 0, high2 = 0;  // high-passed, short of the gain the low-pass applies
        double low1 = 0, low2 = 0;    // and low-passed
        double last = 0;              // the last value conditioned
        double envelope = 0;          // over its step: a product less per sample
        double sign = 1;              // 1 while the signal is low, the next edge a rising one
        int64_t position = 0;
    };

    void SetLowPass(double hz);
    void AtEdge(double time, bool rising);
    void SearchLeader(double time, double period);
    void FollowLeader(double time, double period, double half, double previous_half, bool rising);
    void StartData(double sync_period);
    void Lookahead(double period, double first_half);
    void AtPulse(double period, double first_half);
    PulseKind Classify(double period) const;
    int NearestBit(double period) const;
    void Follow(PulseKind kind, double period, bool learn);
    void TakeBit(int bit, double period, bool learn);
    void TakeInvalid(double period);
    void CloseHole();
    void EndBlock(double end_time);
    std::vector<uint8_t> AssembleBytes();
    void ResetSearch(double start, double period);

    const double rate_;
    BlockSink& sink_;
    int32_t found_ = 0;

    // Conditioning.
    Biquad high_pass_;
    Biquad low_pass_;
    bool low_pass_on_ = false;
    // The envelope follows the level by a step, its rise bounded: the next is
    // min(keep e + |x|, rise e + floor), two sums that need not wait on each other.
    double envelope_keep_ = 0;
    double envelope_rise_ = 0;
    double threshold_ = 0;  // of the envelope, for an edge
    Slicer slicer_;
    // The latest samples after one below zero ([1]) and after one at or above
    // it ([0]): at an edge, the latest crossing towards it.
    Crossing after_[2];

    // Edges: the last two, and the halves between them.
    double last_edge_ = -1;
    double half_ = 0;
    double previous_half_ = 0;
    int32_t edges_ = 0;

    State state_ = State::kSearching;
    // The run of steady periods that may be a leader.
    double run_start_ = 0;
    double run_mean_ = 0;
    int32_t run_count_ = 0;
    double run_misses_ = 0;

    // The block being read.
    double leader_start_ = 0;
    double leader_ = 0;         // the leader period, in samples
    bool pulse_rising_ = true;  // the edge each pulse starts with
    double pulse_start_ = 0;
    double mid_edge_ = 0;  // where the pulse's first half ended
    double ratio1_ = 0, ratio0_ = 0;
    double centre1_ = 0, centre0_ = 0;  // the periods of 1 and 0 bits as they come
    double half1_ = 0, half0_ = 0;      // and their first halves
    double mean_bit_ = 0;
    bool held_ = false;  // a pulse kept back a step, to be joined if noise split it
    double held_period_ = 0;
    double held_first_ = 0;
    std::vector<double> trailer_;  // leader periods in a row since the last bit
    std::vector<uint8_t> bits_;
    int64_t bits_beyond_ = 0;  // bits past what the block's room holds
    std::vector<Hole> holes_;
    bool in_hole_ = false;
    size_t hole_at_ = 0;
    double hole_start_ = 0;
    double hole_time_ = 0;
    std::vector<double> after_hole_;  // valid pulses since the hole's last invalid one
};
