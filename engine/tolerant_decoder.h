// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "block_sink.h"
#include "pulse_sequence.h"
#include "tape_blocks.h"
#include "timing.h"

// The tolerant decoder: reads real recordings at any sample rate. The signal
// is band-limited and sliced against its own envelope; each block's leader
// gives the pulse period and the speed; every sync heard is placed by the
// signal kept, and one that noise hid is looked for there once the leader
// fades. Through the data every pulse is weighed whole against the signal
// with the one after it (a matched filter over their halves, which is blind
// to the level) and its end placed by the balance of the signal on either
// side; the periods are followed through the block, and its trailer is looked
// for where the block's own bytes say it ends. Every chunk's checksum is
// verified, a failing one tried a few bits to either side and then read
// again as one sequence of pulses on the signal as recorded, and each block
// goes to the sink as read, its damage with it, and the evidence: its
// measures, each bit's lean and each byte's time. Memory is bounded by one
// block, whatever the recording's length.
class TolerantDecoder {
public:
    // Conditioned samples kept: a pulse at 192 kHz, many times.
    static constexpr size_t kRingSize = 4096;
    // Leader periods before the leader was taken to have faded that its
    // period is taken from: more than a sync and the 0 bits that pass for
    // leader periods.
    static constexpr size_t kPeriodsBeforeFade = 32;

    TolerantDecoder(double samples_per_second, BlockSink& sink);

    // The next samples of one channel, about -1 to 1, in pieces of any length.
    void Push(std::span<const float> samples);
    // The recording has ended: a block still open is closed as heard.
    void Finish();

private:
    enum class State { kSearching, kInLeader, kSeekingSync, kInData };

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
    // The input's sums since the recording's start, its peak since a mark: a
    // block's level. Tallied apart from the conditioning, piece by piece, so
    // that its sums neither wait on the filters nor crowd out their registers.
    struct Tally {
        int64_t position = 0;
        double sum = 0, squares = 0, peak = 0;
    };
    // A sample that followed one of the other sign, or of the same sign as
    // the last edge: it and the one before it place a crossing of zero.
    struct Crossing {
        int64_t at = 1;
        double before = 0, after = 1;
        double Time() const { return static_cast<double>(at - 1) + before / (before - after); }
    };
    // The conditioning's state from one sample to the next; the low-pass's
    // input is the high-pass's output, held within a few times the level so
    // that a click cannot outweigh a pulse.
    struct Slicer {
        double in1 = 0, in2 = 0;      // the last two samples
        double high1 = 0, high2 = 0;  // high-passed, short of the gain the low-pass applies
        double held1 = 0, held2 = 0;  // and held within the level
        double low1 = 0, low2 = 0;    // and low-passed
        double last = 0;              // the last value conditioned
        double area = 0;              // under the conditioned signal since the start
        double envelope = 0;          // over its step: a product less per sample
        double sign = 1;              // 1 while the signal is low, the next edge a rising one
        int64_t position = 0;
    };
    // A bit as heard: where its pulse began, in samples, and its matched
    // filter's output against the typical pulse's, positive for a 1.
    struct Bit {
        double start = 0;
        float lean = 0;
        uint8_t value = 0;
    };
    // Each bit of a block's bytes, as an index into bits_, or kFilled where
    // a hole or a slip left it to be filled.
    using Layout = std::vector<int32_t>;
    static constexpr int32_t kFilled = -1;
    struct Assembly {
        std::vector<uint8_t> bytes;
        Layout layout;
        int64_t unheard_beyond = 0;  // bytes the holes' estimates put past what was laid out
    };
    // What the signal around one pulse says.
    struct Reading {
        int bit = 0;
        bool leader = false;  // it may be a leader period
        bool timed = false;   // its end was found where a pulse ends
        double shift = 0;     // of its end from where it was expected
        double strength = 0;  // of the signal's turn there
        double lean = 0;      // of the pulse alone, positive for a 1
    };

    void SetLowPass(double hz);
    void AtEdge(double time, bool rising);
    void SearchLeader(double time, double period);
    void FollowLeader(double time, double period, double half, double previous_half, bool rising);
    Speed SpeedOf(double sync_period) const;
    void LookForSync(int64_t available);
    void Due(int64_t available);
    bool LeaderGoesOn(double from, double end, double match) const;
    void StartData(double sync_period);
    double PhaseGain() const;
    double ConditioningDelay(double hz) const;
    // The area under the conditioned signal from its start to time, the
    // signal taken as straight between samples: a pulse may be a few samples long.
    static double AreaIn(const double* levels, const double* areas, double time) {
        const auto i = static_cast<int64_t>(time);
        const double f = time - static_cast<double>(i);
        const size_t at = static_cast<size_t>(i) & (kRingSize - 1);
        const double level = levels[at];
        const double next = levels[(at + 1) & (kRingSize - 1)];
        return areas[at] + f * (level + 0.5 * f * (next - level));
    }
    double Area(double time) const { return AreaIn(levels_.data(), areas_.data(), time); }
    double Between(double from, double to) const;
    // The area under the signal at a pulse's landmarks, from its start: the
    // middles and ends of a 1 and a 0, where the pulse and the pair are both weighed.
    struct Landmarks {
        double mid1 = 0, end1 = 0, mid0 = 0, end0 = 0;
    };
    Reading Read(int64_t available) const;
    std::optional<double> CrossingNear(double expected, double reach) const;
    double PairLean(double t, const Landmarks& at) const;
    int64_t DecideAt(double t) const;
    void Decide(int64_t available);
    void JudgeTrailer(int64_t available);
    void NoteDescribedEnd();
    uint8_t ByteAt(int64_t at) const;
    int64_t LastChunkShift() const;
    void TellStarted();
    void ResumeLeader();
    bool MoreToCome() const;
    bool AtDescribedEnd() const;
    bool EndCounted() const;
    double AsPulses(double start, double end, double period) const;
    double AsRead(double end) const;
    std::optional<double> AsIdentifier(double start, double end) const;
    struct Pending;
    void Take(const Bit& bit, double period, bool learn);
    void TakePending(const Pending& pending);
    void TakeBit(const Bit& bit, double period, bool learn);
    void LoseSignal(int64_t available);
    void CloseHole();
    // The block ends at end_time, where its trailer begins or the signal
    // went; its signal at signal_end, its input tallied to `to`.
    void EndBlock(double end_time, double signal_end, const Tally& to);
    void EndWhereSignalWent();
    Assembly AssembleBytes() const;
    void KeepSignal();
    double PulseUnit(const BlockView& view, const Layout& layout, double end_time) const;
    void ReadAgain(Assembly& assembly, double end_time);
    bool ReadChunkAgain(Assembly& assembly, const BlockView& view, const std::vector<bool>& good,
                        size_t c, double unit, double end_time);
    bool BitsInOneRun(size_t from, size_t count) const;
    bool TakeReading(const std::vector<SequenceBit>& read, Assembly& assembly, size_t offset,
                     size_t from);
    void Resync(Assembly& assembly, int64_t end_shift) const;
    std::vector<uint8_t> Packed(const Layout& layout) const;
    double LeanSpread() const;
    double NoiseGain() const;
    BlockMeasures Measure(double signal_end, const Tally& to) const;
    std::vector<float> Leans(const Layout& layout, double spread) const;
    std::vector<double> ByteTimes(const Layout& layout) const;
    void ResetSearch(double start, double period);
    // The tally up to position, within the piece being pushed.
    void TallyTo(int64_t position);
    template <bool kLowPass>
    size_t Condition(std::span<const float> samples);
    const Crossing& FindCrossing(bool below);
    bool EdgesOnlyNoted() const;
    bool NoteEdge(double time);

    const double rate_;
    BlockSink& sink_;
    int32_t found_ = 0;

    // Conditioning.
    Biquad high_pass_;
    Biquad low_pass_;
    bool low_pass_on_ = false;
    // The envelope follows the level by a step, its rise bounded: the next is
    // min(keep e + |x|, rise e + floor), two sums that need not wait on each other.
    double envelope_step_ = 0;
    double envelope_keep_ = 0;
    double envelope_rise_ = 0;
    double threshold_ = 0;   // of the envelope, for an edge
    double hold_limit_ = 0;  // of the level, for the high-passed signal in the data
    double hold_ = 0;        // the one in force
    Slicer slicer_;
    double level_ = 0;  // the envelope's at the last edge, as the signal's level
    // The latest samples after one below zero ([1]) and after one at or above
    // it ([0]): at an edge, the latest crossing towards it.
    Crossing after_[2];
    int64_t crossings_to_[2] = {0, 0};  // the samples each was looked for in
    // The latest conditioned samples and the area under the signal up to each,
    // by position modulo their size: what a pulse is weighed on.
    std::vector<double> levels_;
    std::vector<double> areas_;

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
    double steady_level_ = 0;  // at the leader's last edge in its window
    // A sync as its edges placed it, until the signal places it.
    struct HeardSync {
        double start = 0;
        double period = 0;  // 0 when none was heard
        bool rising = false;
    };
    HeardSync heard_sync_;
    std::span<const float> piece_;  // being pushed
    int64_t piece_start_ = 0;
    Tally tally_;
    Tally block_from_;  // where the run that may be a leader began
    // The leader's periods, for the block's speed.
    double leader_sum_ = 0;
    int32_t leader_periods_ = 0;
    // The leader's period after each of its last periods, by their number
    // modulo the size.
    std::array<double, kPeriodsBeforeFade> recent_{};
    size_t recent_periods_ = 0;
    // What is left of the leader once each period is taken from the next, for its noise.
    double leader_residual_ = 0;
    int32_t leader_residuals_ = 0;

    // The block being read.
    double leader_start_ = 0;
    double leader_ = 0;         // the leader period, in samples
    double block_leader_ = 0;   // as the block's leader gave it
    double speed_ = 1;          // the leader's against Normal's
    double phase_gain_ = 0;     // of each pulse's end
    double trailer_ = 0;        // the trailer's length, in leader periods
    double data_start_ = 0;     // where the first bit's pulse began
    bool pulse_rising_ = true;  // the edge each pulse starts with
    double pulse_start_ = 0;
    int64_t decide_at_ = 0;  // samples needed to weigh the pulse at pulse_start_
    bool locked_ = false;    // on the pulses; else waiting for an edge after lost signal
    double ratio1_ = 0, ratio0_ = 0;
    double centre1_ = 0, centre0_ = 0;  // the periods of 1 and 0 bits as they come
    double mean_bit_ = 0;
    double strength_ = 0;  // of a pulse's end as they come
    double lean_ = 0;      // and of its lean to a 1 or a 0
    int32_t outside_ = 0;  // pulses out of both bits' windows
    int32_t weak_ = 0;     // pulses in a row whose end was not found
    size_t weak_at_ = 0;
    double weak_start_ = 0;
    // Pulses read since one that may start the trailer.
    struct Pending {
        Bit bit;
        bool doubtful = false;    // it leans to neither bit as a leader period would
        bool looked_for = false;  // where the bytes put a trailer, whatever it leans to
        bool outside = false;
    };
    std::vector<Pending> pending_;
    std::vector<Bit> bits_;
    bool started_told_ = false;
    bool identifier_heard_ = false;  // the sync was placed by it: no trailer within it
    bool finished_ = false;          // the recording has ended: no more samples to wait for
    size_t described_end_ = 0;       // in bits, by the block's own bytes; 0 while unknown
    int64_t bits_beyond_ = 0;        // bits past what the block's room holds
    std::vector<Hole> holes_;
    bool in_hole_ = false;
    size_t hole_at_ = 0;
    double hole_start_ = 0;
    double after_hole_start_ = 0;
    Tally hole_input_;             // where the signal went
    std::vector<Bit> after_hole_;  // bits of well-timed pulses since the signal came back
    // The latest samples as they came, by position modulo their size, and the
    // block's from where its data began, within its room: what a damaged
    // chunk is read again on.
    std::vector<float> raw_;
    int64_t raw_to_ = 0;  // the position after the last sample in it
    std::vector<float> block_signal_;
    int64_t block_signal_from_ = 0;
    size_t block_signal_room_ = 0;
    double signal_delay_ = 0;  // of the conditioned signal behind it, in samples
};
