// SPDX-License-Identifier: GPL-2.0-or-later
#include "tolerant_decoder.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <complex>
#include <experimental/simd>
#include <numbers>
#include <numeric>
#include <optional>
#include <utility>

#include "tape_blocks.h"
#include "wave_file.h"

namespace {

// Below every tone the three speeds use (Half's sync is about 700 Hz), above
// the drift and hum a recording carries.
constexpr double kHighPassHz = 200;
// Above Max's 1 bit (about 4 kHz); a lower rate band-limits the signal itself.
constexpr double kLowPassHz = 3500;
constexpr double kShortestBitRatio = 0.75;  // Max's 1 bit is 0.73 leaders, the others' 0.78
constexpr double kLowPassOverBit1 = 1.3;    // of the 1 bit's tone, once a leader is heard
constexpr double kEnvelopeSeconds = 0.002;
// A spike raises the envelope by at most this factor of itself per step, so a
// burst does not deafen the slicer for long after it.
constexpr double kEnvelopeCeiling = 4;
constexpr double kEnvelopeFloor = 1e-7;  // lets it rise from silence
constexpr double kHysteresis = 0.3;      // of the envelope
// Below this no edge is heard: what a lossy coder leaves in a silent gap.
constexpr double kEdgeFloor = 1e-4;

// Leader periods any speed gives, ±12% off speed and some wow beyond.
constexpr double kShortestLeader = 250e-6;
constexpr double kLongestLeader = 1100e-6;
constexpr double kRunTolerance = 0.1;
// Edges (two per pulse) of steady period before a run counts as a leader:
// noise never keeps this up.
constexpr int32_t kLeaderEdges = 600;
// Misses a run may carry, each forgiven over many periods that fit: noise
// near the limit adds or drops an edge now and then, often two together.
constexpr double kMissesAllowed = 5;
constexpr double kLeaderMissesAllowed = 6;  // once the leader is heard
constexpr double kMissForgiven = 1.0 / 16;
constexpr double kGapBreaksRun = 2;  // longest leader periods without an edge

// How far, in 1 bits, a damaged chunk's ends may lie from where they are placed.
constexpr double kEndReach = 0.08;

// Leader periods that tell the speeds apart: between Half and Normal, and the
// band where Normal run fast and Max run slow overlap; there the sync decides.
constexpr double kHalfOrNormal = 577e-6;
constexpr double kSurelyMax = 352e-6;
constexpr double kSurelyNormal = 394e-6;
constexpr double kSyncNormalOrMax = 1.6;  // Normal's sync is 1.67 leaders, Max's 1.53

constexpr double kSyncHalf = 0.64;  // each half of a sync, in leader periods, at least
constexpr double kSyncShortest = 1.35;
constexpr double kSyncLongest = 2.2;
// A sync is placed this many leader periods after it was heard or, unheard,
// after the leader faded (then looked for so many back: the 0 bits that pass
// for leader periods may have put the fade well after it), and taken at this
// share of the match a clean one gives. The identifier lasts some 18 leader
// periods.
constexpr double kSyncLookAhead = 16;
constexpr double kSyncLookBack =
    kSyncLookAhead + static_cast<double>(TolerantDecoder::kPeriodsBeforeFade) + 14;
constexpr double kFoundSyncStrength = 0.6;
// A sync heard is looked for from this many leader periods before it (noise
// may hide it and show one in the trailer after it) to so many after.
constexpr double kSyncEarlier = 12;
constexpr double kSyncLater = 2;

constexpr double kCentreStep = 1.0 / 32;
constexpr double kMeanStep = 1.0 / 128;
constexpr double kStrengthStep = 1.0 / 16;
// A pulse's end is moved this share of the way to where the signal puts it:
// its noise is smoothed over a few pulses, wow still followed. Through noise
// an end is less sure and moved less; the leader's noise tells, between these
// signal-to-noise ratios of its half periods.
constexpr double kPhaseGain = 0.4;
constexpr double kNoisyPhaseGain = 0.3;
constexpr double kNoisyLeaderDb = 10;
constexpr double kCleanLeaderDb = 20;
// Of a 1 bit's period on either side of a pulse's end: short of the turns
// before and after it, which the band limit smears.
constexpr double kEdgeWindow = 0.3;
// An end this much weaker than the ones before it is not there: the signal
// is gone (a dropout to a tenth still leaves many times more).
constexpr double kWeakEnd = 0.03;
constexpr int32_t kWeakPulses = 3;  // in a row that lose the signal
constexpr size_t kTrailerSeen = 4;  // leader periods in a row that end the data
// How much better than the data read leader periods must match where the
// block's bytes say it goes on.
constexpr double kEarlyTrailerMargin = 1.25;
// Of what leader periods at the level heard match: about 1 for a trailer.
constexpr double kEarlyTrailerStrength = 0.8;
// Where the bytes say the block ends, leader periods need not match quite as
// well as the data read.
constexpr double kDescribedEndMargin = 0.8;
// Leader periods looked at after a trailer right after the sync: as much of
// a leader's match there as of the trailer's, and it was the leader going on.
// A real trailer's closing pulse gives about a quarter.
constexpr double kLeaderAfter = 4;
constexpr double kLeaderGoesOn = 0.6;
constexpr double kLeaderSlack = 0.15;  // of an end's strength
// A pulse is looked at as a leader period when its lean to a 1 or a 0 is
// this much weaker than most: a leader period leans to neither.
constexpr double kDoubtfulLean = 0.8;
// Of a 1 bit's period: a pair of bits is weighed over two of them and the
// next pulse's first half, the shortest the pairs share.
constexpr double kPairStretch = 2.5;
constexpr double kDriftMost = 2;       // the periods' drift through a block, either way
constexpr size_t kHoleMerge = 12;      // well-timed pulses that close a hole
constexpr double kHoleDoubt = 0.25;    // of a hole's estimate of the bits it took
constexpr double kLongestHole = 0.25;  // seconds of no signal that end a block
// The high-passed signal is held within this many times its level: a click
// of one or two samples at full scale weighs less than a pulse.
constexpr double kHoldLevel = 2;
constexpr double kHoldFloor = 1e-3;  // lets the level rise from silence at once
constexpr double kNoHold = 1e30;     // outside the data, where a click only costs a leader period

// A bit's window: its period as followed, give or take this share of the
// difference between the two bits' periods.
constexpr double kWindowShare = 0.25;
// A pulse's lean is taken to spread at least this much of the typical one's,
// noise or none: a pulse halfway between a 0 and a 1 is a guess even in a
// clean recording.
constexpr double kLeastSpread = 0.5;
// Signal to noise at most: beyond it what is left of the leader is the
// conditioning's own.
constexpr double kBestSnrDb = 60;
// Leader edges after the band changed with the leader heard, before its
// noise is weighed; then at every so many edges, enough for a tenth of a decibel.
constexpr int32_t kLeaderSettled = 16;
constexpr int32_t kNoiseEvery = 8;
// Of the conditioning's response to one sample: its high-pass has long
// faded by then.
constexpr double kResponseSeconds = 0.02;
constexpr double kNormalLeaderSeconds =
    static_cast<double>(TimingOf(Speed::kNormal).leader) / kSamplesPerSecond;

constexpr int64_t kSlipAllowed = 12;  // bits a block may have gained or lost unseen
constexpr int64_t kResyncBits = 3;    // a failing chunk is looked for this far to either side
constexpr size_t kMaxBits = (static_cast<size_t>(kBlockRoom) + 8) * 8;
constexpr int64_t kNever = INT64_MAX;

double Ratio(int32_t period, int32_t leader) {
    return static_cast<double>(period) / static_cast<double>(leader);
}

// A leader period's first half less the next one's: of a periodic signal
// only its noise is left. The halves end where the signal crosses zero, so
// that neither an edge's wander nor the period's error counts.
template <class AreaAt>
double HalfDifference(const AreaAt& area, double time, double period) {
    return (area(time - 1.5 * period) - area(time - 2 * period)) -
           (area(time - 0.5 * period) - area(time - period));
}

// Where a block's own bytes say it ends, in bytes, from the first `read` of
// them: after the chunk its kind byte and its last chunk's length byte
// describe, that chunk taken as full until its length byte is read. 0 where
// they describe no block.
template <class ByteAt>
size_t DescribedEnd(size_t read, const ByteAt& byte) {
    if (read < kBlockPrefix) return 0;
    const uint8_t kind = byte(kBlockPrefix - 1);
    const size_t chunks = kind == kHeaderKind ? 1 : kind;
    if (chunks == 0 || chunks > kChunksPerBlock) return 0;
    const size_t last = kBlockPrefix + kChunkStride * (chunks - 1);
    const uint8_t length = last < read ? byte(last) : 0;
    return last + 1 + (length == 0 ? kChunkRoom : length) + 2;
}

double Decibels(double power) { return 10 * std::log10(std::max(power, 1e-20)); }

// The layout of the heard bits from first on, of length bits; those outside
// the known ones are filled.
std::vector<int32_t> Shifted(int64_t first, size_t length, int64_t known) {
    std::vector<int32_t> layout(length, -1);
    const auto size = static_cast<int64_t>(length);
    const int64_t begin = std::clamp<int64_t>(-first, 0, size);
    const int64_t end = std::clamp<int64_t>(known - first, begin, size);
    std::iota(layout.begin() + begin, layout.begin() + end, static_cast<int32_t>(first + begin));
    return layout;
}

// Whether these bytes, from a chunk's length byte on, are the chunk of that
// many bytes and pass its checksum.
bool ChunkReads(const std::vector<uint8_t>& bytes) {
    const size_t size = bytes.size();
    if ((bytes[0] == 0 ? kChunkRoom : bytes[0]) + kChunkOverhead != size) return false;
    const ChunkView chunk{0, ByteSpan(bytes).subspan(1, size - kChunkOverhead),
                          static_cast<uint16_t>(bytes[size - 2] | (bytes[size - 1] << 8))};
    return chunk.Good();
}

// The identifier's bit k, 0 or 1; 2 past it.
uint8_t IdentifierBit(size_t k) {
    return k < 8 * sizeof kBlockId ? (kBlockId[k / 8] >> (k % 8)) & 1 : 2;
}

}  // namespace

// RBJ biquads, Butterworth Q.
TolerantDecoder::Biquad TolerantDecoder::Biquad::Butterworth(double hz, double rate, bool high) {
    const double w = 2 * std::numbers::pi * hz / rate;
    const double alpha = std::sin(w) / (2 * std::numbers::sqrt2 / 2);
    const double cw = std::cos(w);
    const double a0 = 1 + alpha;
    return {(high ? 1 + cw : 1 - cw) / 2 / a0, -2 * cw / a0, (1 - alpha) / a0};
}

TolerantDecoder::TolerantDecoder(double samples_per_second, BlockSink& sink)
    : rate_(samples_per_second),
      sink_(sink),
      levels_(kRingSize),
      areas_(kRingSize),
      raw_(kRingSize) {
    high_pass_ = Biquad::Butterworth(kHighPassHz, rate_, true);
    SetLowPass(kLowPassHz);
    const double step = 1 / (kEnvelopeSeconds * rate_);
    envelope_step_ = step;
    envelope_keep_ = 1 - step;
    envelope_rise_ = 1 + (kEnvelopeCeiling - 1) * step;
    threshold_ = kHysteresis * step;
    hold_limit_ = kHoldLevel / high_pass_.b0;
    hold_ = kNoHold;
    decide_at_ = kNever;
}

void TolerantDecoder::SetLowPass(double hz) {
    low_pass_on_ = hz < 0.4 * rate_;
    if (!low_pass_on_) return;
    low_pass_ = Biquad::Butterworth(hz, rate_, false);
    low_pass_.b0 *= high_pass_.b0;
}

// The latest crossing of zero upwards (from below), or downwards, brought up
// to the last conditioned: the ring holds every sample since it was last
// looked for, and the latest is seldom far back.
inline const TolerantDecoder::Crossing& TolerantDecoder::FindCrossing(bool below) {
    const int64_t end = slicer_.position;
    for (int64_t at = end - 1; at >= crossings_to_[below]; --at) {
        const double before = levels_[static_cast<size_t>(at - 1) & (kRingSize - 1)];
        const double after = levels_[static_cast<size_t>(at) & (kRingSize - 1)];
        // Only a true crossing: the newest sample may not have crossed yet.
        if (below ? !(before < 0 && after >= 0) : !(before >= 0 && after < 0)) continue;
        after_[below] = {at, before, after};
        break;
    }
    crossings_to_[below] = end;
    return after_[below];
}

// In the data, once the pulses are placed, an edge only tells where it was.
bool TolerantDecoder::EdgesOnlyNoted() const {
    return state_ == State::kInData && locked_ && edges_ >= 2;
}

// Whether the edges are enough for a period.
inline bool TolerantDecoder::NoteEdge(double time) {
    if (last_edge_ >= 0) {
        previous_half_ = half_;
        half_ = time - last_edge_;
    }
    last_edge_ = time;
    return ++edges_ >= 3;
}

// Samples conditioned at most before the crossings are looked for: well
// within the ring, which they are found in.
constexpr size_t kLongestStretch = TolerantDecoder::kRingSize / 2;

void TolerantDecoder::Push(std::span<const float> samples) {
    piece_ = samples;
    piece_start_ = slicer_.position;
    for (size_t done = 0; done < samples.size();) {
        const std::span<const float> stretch =
            samples.subspan(done, std::min(samples.size() - done, kLongestStretch));
        // Kept as it came for a damaged chunk to be read again on.
        const auto at = static_cast<size_t>(slicer_.position) & (kRingSize - 1);
        const size_t before_wrap = std::min(stretch.size(), kRingSize - at);
        std::copy_n(stretch.begin(), before_wrap, raw_.begin() + static_cast<std::ptrdiff_t>(at));
        std::copy(stretch.begin() + static_cast<std::ptrdiff_t>(before_wrap), stretch.end(),
                  raw_.begin());
        raw_to_ = slicer_.position + static_cast<int64_t>(stretch.size());
        done += low_pass_on_ ? Condition<true>(stretch) : Condition<false>(stretch);
        KeepSignal();
        // Brought up to date often enough that they are found within the ring.
        FindCrossing(false);
        FindCrossing(true);
    }
    TallyTo(slicer_.position);
    piece_ = {};
}

// The samples taken: all, or up to where the band changed. The state stays
// in registers, each filter's feedback from the last sample last in its sum:
// that alone is what the next sample waits on. Each run goes up to the next
// pulse to be weighed, so that no sample asks whether one is due; what an
// edge or a pulse changes is read again after them.
template <bool kLowPass>
size_t TolerantDecoder::Condition(std::span<const float> samples) {
    // Apart, not as one structure: the compiler pairs a structure's members
    // into vectors, and the shuffles to shift them cost more than they save.
    double in1 = slicer_.in1, in2 = slicer_.in2;
    double high1 = slicer_.high1, high2 = slicer_.high2;
    double held1 = slicer_.held1, held2 = slicer_.held2;
    double low1 = slicer_.low1, low2 = slicer_.low2;
    double last = slicer_.last, area = slicer_.area, envelope = slicer_.envelope;
    double sign = slicer_.sign;
    int64_t position = slicer_.position;
    const auto keep_state = [&] {
        slicer_ = {in1,  in2,  high1, high2,    held1, held2,   low1,
                   low2, last, area,  envelope, sign,  position};
    };
    constexpr size_t kMask = kRingSize - 1;
    double* const levels = levels_.data();
    double* const areas = areas_.data();
    const Biquad h = high_pass_;
    const double keep = envelope_keep_, rise = envelope_rise_, threshold = threshold_;
    Biquad low = low_pass_;
    // From the level at the last edge: the envelope of this very sample
    // would hold up every filter behind it.
    double limit = hold_ * level_ + kHoldFloor;
    bool noted = EdgesOnlyNoted();
    // The high-pass's numerator needs no feedback: worked out ahead for the
    // stretch, it leaves the samples out of the registers the loop needs.
    std::array<double, kLongestStretch> numerators;
    const size_t n = samples.size();
    if (n > 0) numerators[0] = (samples[0] + in2) - (in1 + in1);
    if (n > 1) numerators[1] = (samples[1] + in1) - (double{samples[0]} + samples[0]);
    for (size_t j = 2; j < n; ++j) {
        numerators[j] =
            (double{samples[j]} + samples[j - 2]) - (double{samples[j - 1]} + samples[j - 1]);
    }
    const auto keep_inputs = [&](size_t taken) {
        if (taken >= 2) {
            in2 = samples[taken - 2];
            in1 = samples[taken - 1];
        } else if (taken == 1) {
            in2 = in1;
            in1 = samples[0];
        }
    };
    size_t i = 0;
    for (;;) {
        const auto due = static_cast<size_t>(
            std::clamp<int64_t>(decide_at_ - position, 1, static_cast<int64_t>(samples.size())));
        const size_t stop = std::min(samples.size(), i + due);
        bool edge = false;
        while (i < stop) {
            const double high = numerators[i++] - h.a2 * high2 - h.a1 * high1;
            const double held = std::clamp(high, -limit, limit);
            double x = h.b0 * held;
            if constexpr (kLowPass) {
                x = low.Run((held + held2) + (held1 + held1), low1, low2);
                low2 = low1;
                low1 = x;
            }
            high2 = high1;
            high1 = high;
            held2 = held1;
            held1 = held;

            area += 0.5 * (last + x);
            const size_t slot = static_cast<size_t>(position) & kMask;
            levels[slot] = x;
            areas[slot] = area;
            last = x;
            ++position;

            envelope = std::min(keep * envelope + std::abs(x), rise * envelope + kEnvelopeFloor);
            if (sign * x > threshold * envelope + kEdgeFloor) {
                sign = -sign;
                level_ = envelope * envelope_step_;
                if (!noted) {
                    edge = true;
                    break;
                }
                // Noted here, without a call that would take the state out of the registers.
                slicer_.position = position;
                const bool rising = sign < 0;
                NoteEdge(FindCrossing(rising).Time());
                limit = hold_ * level_ + kHoldFloor;
            }
        }
        keep_inputs(i);
        keep_state();
        if (edge) {
            const bool rising = sign < 0;
            AtEdge(FindCrossing(rising).Time(), rising);
        }
        if (position >= decide_at_) Due(position);
        if (i == samples.size() || low_pass_on_ != kLowPass) return i;
        low = low_pass_;
        limit = hold_ * level_ + kHoldFloor;
        noted = EdgesOnlyNoted();
    }
}

void TolerantDecoder::AtEdge(double time, bool rising) {
    if (!NoteEdge(time)) return;
    const double period = half_ + previous_half_;
    switch (state_) {
        case State::kSearching:
            SearchLeader(time, period);
            break;
        case State::kInLeader:
            FollowLeader(time, period, half_, previous_half_, rising);
            break;
        case State::kSeekingSync:
            break;
        case State::kInData:
            // The pulses are weighed on the signal itself; an edge only
            // places them again after the signal was lost.
            if (locked_ || rising != pulse_rising_) break;
            if (time - hole_start_ > kLongestHole * rate_) {
                EndWhereSignalWent();
                break;
            }
            locked_ = true;
            pulse_start_ = time;
            after_hole_start_ = time;
            decide_at_ = DecideAt(time);
            break;
    }
}

void TolerantDecoder::ResetSearch(double start, double period) {
    run_start_ = start;
    run_mean_ = period;
    run_count_ = period > 0 ? 1 : 0;
    run_misses_ = 0;
    TallyTo(std::llround(start));
    block_from_ = tally_;
    tally_.peak = 0;
}

void TolerantDecoder::TallyTo(int64_t position) {
    // Never past the piece, whatever time an edge gave.
    position = std::min(position, piece_start_ + static_cast<int64_t>(piece_.size()));
    if (position <= tally_.position) return;
    const std::span<const float> samples =
        piece_.subspan(static_cast<size_t>(tally_.position - piece_start_),
                       static_cast<size_t>(position - tally_.position));
    // Each sum of single precision over a stretch short enough to keep it,
    // in the machine's vectors.
    namespace simd = std::experimental;
    using Lanes = simd::native_simd<float>;
    constexpr size_t kStretch = 1024;
    for (size_t from = 0; from < samples.size(); from += kStretch) {
        const size_t end = std::min(samples.size(), from + kStretch);
        Lanes sum = 0, squares = 0, peak = 0;
        size_t i = from;
        for (; i + Lanes::size() <= end; i += Lanes::size()) {
            const Lanes x(&samples[i], simd::element_aligned);
            sum += x;
            squares += x * x;
            peak = simd::max(peak, simd::abs(x));
        }
        float rest_sum = 0, rest_squares = 0, rest_peak = 0;
        for (; i < end; ++i) {
            rest_sum += samples[i];
            rest_squares += samples[i] * samples[i];
            rest_peak = std::max(rest_peak, std::abs(samples[i]));
        }
        tally_.sum += static_cast<double>(simd::reduce(sum) + rest_sum);
        tally_.squares += static_cast<double>(simd::reduce(squares) + rest_squares);
        tally_.peak = std::max(
            {tally_.peak, static_cast<double>(simd::hmax(peak)), static_cast<double>(rest_peak)});
    }
    tally_.position = position;
}

void TolerantDecoder::SearchLeader(double time, double period) {
    const double seconds = period / rate_;
    const bool in_range = seconds >= kShortestLeader && seconds <= kLongestLeader;
    // Edges fall on whole samples: at a low rate a steady leader wavers by one.
    if (run_count_ > 0 && in_range &&
        std::abs(period - run_mean_) < kRunTolerance * run_mean_ + 1) {
        ++run_count_;
        run_mean_ += (period - run_mean_) / std::min(run_count_, 64);
        run_misses_ = std::max(0.0, run_misses_ - kMissForgiven);
    } else {
        run_misses_ += 1;
        // A gap in the signal ends the run: the leader after it is another's.
        const bool gap = seconds > kGapBreaksRun * kLongestLeader;
        if (run_count_ == 0 || run_misses_ > kMissesAllowed || gap) {
            ResetSearch(time - period, in_range ? period : 0);
        }
    }
    if (run_count_ >= kLeaderEdges) {
        steady_level_ = level_;
        state_ = State::kInLeader;
        leader_start_ = run_start_;
        leader_ = run_mean_;
        run_misses_ = 0;
        leader_sum_ = 0;
        leader_periods_ = 0;
        leader_residual_ = 0;
        leader_residuals_ = 0;
        recent_periods_ = 0;
        // The band now follows the leader's tone: less noise for slower speeds.
        SetLowPass(kLowPassOverBit1 * rate_ / (kShortestBitRatio * leader_));
    }
}

void TolerantDecoder::FollowLeader(double time, double period, double half, double previous_half,
                                   bool rising) {
    if (previous_half > kSyncHalf * leader_ && half > kSyncHalf * leader_ &&
        period > kSyncShortest * leader_ && period < kSyncLongest * leader_) {
        // Noise may have moved it to a neighbouring edge: it is placed by the
        // signal once the identifier after it is in.
        heard_sync_ = {time - period, period, rising};
        state_ = State::kSeekingSync;
        decide_at_ = static_cast<int64_t>(time + kSyncLookAhead * leader_);
        return;
    }
    if (std::abs(period - leader_) < 1.5 * kRunTolerance * leader_) {
        leader_ += (period - leader_) / 64;
        recent_[recent_periods_++ % recent_.size()] = leader_;
        leader_sum_ += period;
        ++leader_periods_;
        if (leader_periods_ > kLeaderSettled && leader_periods_ % kNoiseEvery == 0) {
            const double rest = HalfDifference([this](double t) { return Area(t); }, time, leader_);
            leader_residual_ += rest * rest;
            ++leader_residuals_;
        }
        run_misses_ = std::max(0.0, run_misses_ - kMissForgiven);
        steady_level_ = level_;
    } else if ((run_misses_ += 1) > kLeaderMissesAllowed) {
        // The sync may have gone unheard: it is looked for once the
        // identifier after it is in. At Max its 0 bits pass for leader
        // periods and have pulled the leader's period towards theirs: it is
        // taken as it was before them.
        if (recent_periods_ >= recent_.size()) leader_ = recent_[recent_periods_ % recent_.size()];
        state_ = State::kSeekingSync;
        decide_at_ = static_cast<int64_t>(time + kSyncLookAhead * leader_);
    }
}

// The speed a leader of this period and a sync of this one are made at.
Speed TolerantDecoder::SpeedOf(double sync_period) const {
    const double seconds = leader_ / rate_;
    if (seconds >= kHalfOrNormal) return Speed::kHalf;
    if (seconds < kSurelyMax) return Speed::kMax;
    if (seconds > kSurelyNormal) return Speed::kNormal;
    return sync_period / leader_ > kSyncNormalOrMax ? Speed::kNormal : Speed::kMax;
}

// The sync, placed by the signal kept: the leader's last periods, a sync and
// the block's identifier (or an empty block's trailer) laid over it either
// way up, for each speed the leader may be of, at each place near where a
// sync was heard, or, where the leader faded without one (noise bent it out
// of its window), in the last periods. The best match is taken if it is
// about what such a signal gives; else the sync heard was noise in the
// leader, or after a fade, the run was no leader.
void TolerantDecoder::LookForSync(int64_t available) {
    decide_at_ = kNever;
    const auto latest = static_cast<double>(available) - 2;
    const double oldest = latest - static_cast<double>(kRingSize) + 4;
    // The match of pulses from `from`, of one period or those of bits, up to
    // latest. Each pulse's end is the next one's start: its area is kept.
    struct Mark {
        double at = 0, area = 0;
    };
    const auto pulses = [this, latest](Mark& from, const auto& period_of, int count) {
        double match = 0;
        for (int k = 0; k < count; ++k) {
            const double period = period_of(k);
            const double end = from.at + period;
            if (end > latest) break;
            const double at_end = Area(end);
            match += 2 * Area(from.at + period / 2) - from.area - at_end;
            from = {end, at_end};
        }
        return match;
    };
    // The places tried: near a sync heard, or the last periods.
    const HeardSync heard = std::exchange(heard_sync_, {});
    const bool near_heard = heard.period > 0;
    const double first = std::max(
        near_heard ? heard.start - kSyncEarlier * leader_ : latest - kSyncLookBack * leader_,
        oldest + kTrailerSeen * leader_);
    const double last = near_heard ? heard.start + kSyncLater * leader_ : latest;
    double best = 0, best_start = 0, best_sync = 0;
    double best_from = 0, best_end = 0;  // of the span matched
    bool best_identified = false;
    for (const Speed speed : {Speed::kHalf, Speed::kNormal, Speed::kMax}) {
        const PulseTiming timing = TimingOf(speed);
        const double sync = Ratio(timing.sync, timing.leader) * leader_;
        if (SpeedOf(sync) != speed) continue;
        const double one = Ratio(timing.bit1, timing.leader) * leader_;
        const double zero = Ratio(timing.bit0, timing.leader) * leader_;
        const auto leader = [this](int) { return leader_; };
        const auto sync_of = [sync](int) { return sync; };
        const auto identifier = [&](int k) { return kBlockId[k / 8] >> (k % 8) & 1 ? one : zero; };
        for (double start = first; start <= last && start + sync + zero <= latest;
             start += leader_ / 64) {
            const double from = start - kTrailerSeen * leader_;
            Mark at{from, Area(from)};
            const double before = pulses(at, leader, kTrailerSeen) + pulses(at, sync_of, 1);
            Mark trailer_end = at;
            const double as_data = pulses(at, identifier, 16);
            const double as_trailer = pulses(trailer_end, leader, kTrailerSeen);
            const double data = (before + as_data) / (at.at - from);
            const double empty = (before + as_trailer) / (trailer_end.at - from);
            const bool as_block = std::abs(data) > std::abs(empty);
            const double match = as_block ? data : empty;
            if (std::abs(match) > std::abs(best)) {
                best = match;
                best_start = start;
                best_sync = sync;
                best_from = from;
                best_end = as_block ? at.at : trailer_end.at;
                // Which follows, over the identifier's span: an empty block's
                // trailer and closing pulse leave the rest of it silent.
                const double mid = trailer_end.at + leader_ / 2;
                const double closing = mid + sync / 2 <= latest
                                           ? 2 * Area(mid) - trailer_end.area - Area(mid + sync / 2)
                                           : 0;
                best_identified = (match > 0 ? 1 : -1) * (as_data - as_trailer - closing) > 0;
            }
        }
    }
    if (best_sync > 0 && LeaderGoesOn(best_from, best_end, std::abs(best))) {
        // The best place is within the leader, which noise made look faded
        // or bent into a sync.
        state_ = State::kInLeader;
        run_misses_ = 0;
        return;
    }
    if (near_heard && best_sync == 0) {
        pulse_rising_ = heard.rising;
        pulse_start_ = heard.start + heard.period;
        StartData(heard.period);
        return;
    }
    if (near_heard && std::abs(best) < kFoundSyncStrength * steady_level_) {
        // Noise in the leader, heard as a sync: the leader goes on.
        state_ = State::kInLeader;
        return;
    }
    if (std::abs(best) < kFoundSyncStrength * steady_level_) {
        state_ = State::kSearching;
        ResetSearch(latest, 0);
        SetLowPass(kLowPassHz);
        return;
    }
    pulse_rising_ = best > 0;
    pulse_start_ = best_start + best_sync;
    StartData(best_sync);
    identifier_heard_ = best_identified;
}

// Whether leader periods from `from` to about `end` match, either way up, as
// well as `match` per sample.
bool TolerantDecoder::LeaderGoesOn(double from, double end, double match) const {
    const auto periods = static_cast<int>((end - from) / leader_);
    if (periods == 0) return false;
    const double span = periods * leader_;
    return std::abs(AsPulses(from, from + span, leader_)) / span >= match;
}

void TolerantDecoder::StartData(double sync_period) {
    const PulseTiming timing = TimingOf(SpeedOf(sync_period));
    const double heard_leader = leader_periods_ > 0 ? leader_sum_ / leader_periods_ : leader_;
    phase_gain_ = PhaseGain();
    speed_ = kNormalLeaderSeconds * rate_ / heard_leader;
    trailer_ =
        Ratio(kTrailerPulses * timing.leader + timing.leader / 2 + timing.sync - timing.sync / 2,
              timing.leader);
    data_start_ = pulse_start_;
    ratio1_ = Ratio(timing.bit1, timing.leader);
    ratio0_ = Ratio(timing.bit0, timing.leader);
    centre1_ = ratio1_ * leader_;
    centre0_ = ratio0_ * leader_;
    block_leader_ = leader_;
    mean_bit_ = (centre0_ + centre1_) / 2;
    bits_.clear();
    described_end_ = 0;
    bits_beyond_ = 0;
    holes_.clear();
    in_hole_ = false;
    after_hole_.clear();
    pending_.clear();
    outside_ = 0;
    // What the pulses of a leader this strong would show, until they show it.
    const double edge_window = kEdgeWindow * centre1_;
    strength_ = 2 * edge_window * level_;
    lean_ = (std::min(centre0_, 1.5 * centre1_) - centre1_ + (centre0_ - centre1_) / 2) * level_;
    weak_ = 0;
    locked_ = true;
    decide_at_ = DecideAt(pulse_start_);
    hold_ = hold_limit_;
    state_ = State::kInData;
    block_signal_.clear();
    signal_delay_ = ConditioningDelay(rate_ / mean_bit_);
    block_signal_from_ = std::max(slicer_.position - static_cast<int64_t>(kRingSize) + 1,
                                  static_cast<int64_t>(pulse_start_ - signal_delay_) - 8);
    block_signal_room_ = static_cast<size_t>(static_cast<double>(kMaxBits) * centre0_ * kDriftMost);
    KeepSignal();
    started_told_ = false;
    identifier_heard_ = false;
}

// In samples, what the conditioning delays a tone of hz by: where the signal
// as recorded shows a pulse the conditioned one placed.
double TolerantDecoder::ConditioningDelay(double hz) const {
    const auto phase = [&](double w) {
        const std::complex<double> z = std::polar(1.0, -w);
        std::complex<double> response = high_pass_.b0 * (1.0 - 2.0 * z + z * z) /
                                        (1.0 + high_pass_.a1 * z + high_pass_.a2 * z * z);
        if (low_pass_on_) {
            response *= low_pass_.b0 * (1.0 + 2.0 * z + z * z) /
                        (1.0 + low_pass_.a1 * z + low_pass_.a2 * z * z);
        }
        return std::arg(response);
    };
    const double w = 2 * std::numbers::pi * hz / rate_;
    double lag = -phase(w);
    if (lag < 0) lag += 2 * std::numbers::pi;
    return lag / w;
}

// The share of the way a pulse's end is moved, by the noise left of the
// leader's half periods against a half period's area.
double TolerantDecoder::PhaseGain() const {
    if (leader_residuals_ == 0) return kPhaseGain;
    const double half = steady_level_ * leader_ / 2;
    const double db = Decibels(half * half) - Decibels(leader_residual_ / leader_residuals_);
    const double clean =
        std::clamp((db - kNoisyLeaderDb) / (kCleanLeaderDb - kNoisyLeaderDb), 0.0, 1.0);
    return kNoisyPhaseGain + clean * (kPhaseGain - kNoisyPhaseGain);
}

// The area from..to, as a pulse's first half is signed.
double TolerantDecoder::Between(double from, double to) const {
    const double area = Area(to) - Area(from);
    return pulse_rising_ ? area : -area;
}

// The pulse at pulse_start_, weighed on the samples available: each
// candidate is laid over the signal as a whole pulse and the start of the
// next, and the one that matches best is taken.
TolerantDecoder::Reading TolerantDecoder::Read(int64_t available) const {
    Reading reading;
    const double t = pulse_start_;
    const double last = static_cast<double>(available - 2) - t;
    const double window = 1.5 * centre1_;
    const double at_mid1 = Area(t + centre1_ / 2);
    if (last < window) {
        // The recording ends within the pulse: its first half tells.
        reading.bit = Between(t + centre1_ / 2, t + std::min(centre0_ / 2, last)) < 0 ? 1 : 0;
        return reading;
    }
    const double sign = pulse_rising_ ? 1 : -1;
    const double at_cut0 = Area(t + std::min(centre0_, window));
    const Landmarks at{at_mid1, Area(t + centre1_), Area(t + centre0_ / 2),
                       centre0_ <= window ? at_cut0 : Area(t + centre0_)};
    // A 1 and a 0 differ only where the 1's second half meets the 0's first,
    // and where the next pulse starts after a 1 while the 0 goes on.
    const double lean = sign * ((at_cut0 - at.end1) - (at.mid0 - at.mid1));
    // The bit is the pair's: a wrong one moves the edges of the next pulse.
    // Where the recording ends before the pair's stretch, the pulse alone tells.
    reading.bit = last >= kPairStretch * centre1_ ? PairLean(t, at) > 0 : lean > 0;
    reading.lean = lean;
    const double own = reading.bit ? centre1_ : centre0_;
    if (std::abs(lean) < kDoubtfulLean * lean_) {
        // Worth a closer look as the first of a trailer: a slack keeps a
        // leader weakened by noise in view, the look over several pulses decides.
        const double at_mid = Area(t + leader_ / 2), at_end = Area(t + leader_);
        const double as_leader = 2 * at_mid - 2 * at_end;
        const double as_own = reading.bit ? 2 * at.mid1 - 2 * at.end1 : 2 * at.mid0 - 2 * at_cut0;
        reading.leader = sign * (as_leader - as_own) > -kLeaderSlack * strength_;
    }
    const double half = kEdgeWindow * centre1_;
    if (own + half > last) return reading;
    // Ahead of the end the signal is the pulse's second half, after it the
    // next one's first: their sum is the end's shift, their difference its strength.
    const double at_own = reading.bit ? at.end1 : at.end0;
    const double at_before = Area(t + own - half), at_after = Area(t + own + half);
    const double balance = sign * (at_after - at_before);
    const double strength = sign * ((at_after - at_own) - (at_own - at_before));
    if (strength <= kWeakEnd * strength_) return reading;
    reading.timed = true;
    reading.strength = strength;
    // The end is where the signal crosses towards the next pulse: the balance
    // leans with a level that changes across the end, as a lossy coder's
    // does. Where noise hides the crossing, the balance tells.
    const double expected = t + own;
    if (const std::optional<double> crossing = CrossingNear(expected, half)) {
        reading.shift = *crossing - expected;
    } else {
        reading.shift = std::clamp(-balance * half / (strength + std::abs(balance)), -half, half);
    }
    return reading;
}

// Where the conditioned signal crosses zero the way a pulse starts, nearest
// to expected and within reach of it; of two as near, the later. A crossing
// after sample `at` lies past it and no further than the next: the search
// goes outward from expected and stops where none can be as near.
std::optional<double> TolerantDecoder::CrossingNear(double expected, double reach) const {
    const double sign = pulse_rising_ ? 1 : -1;
    const auto level = [this, sign](int64_t at) {
        return sign * levels_[static_cast<size_t>(at) & (kRingSize - 1)];
    };
    bool found = false;
    double nearest = 0, nearest_off = reach;
    // The crossing after sample `at`, where it is nearer, or as near and later.
    const auto take = [&](int64_t at, bool later) {
        const double before = level(at), after = level(at + 1);
        if (!(before < 0 && after >= 0)) return;
        const double crossing = static_cast<double>(at) + before / (before - after);
        const double off = std::abs(crossing - expected);
        if (off > nearest_off || (off == nearest_off && found && !later)) return;
        found = true;
        nearest = crossing;
        nearest_off = off;
    };
    // From the sample at or before expected - reach to the last before expected + reach.
    const double lowest = expected - reach, highest = expected + reach;
    const auto middle = static_cast<int64_t>(expected);
    for (int64_t at = middle; static_cast<double>(at) < highest; ++at) {
        if (static_cast<double>(at) - expected > nearest_off) break;
        take(at, true);
    }
    for (int64_t at = middle - 1; static_cast<double>(at + 1) > lowest; --at) {
        if (expected - static_cast<double>(at + 1) > nearest_off) break;
        take(at, false);
    }
    return found ? std::optional(nearest) : std::nullopt;
}

// The two bits from t whose pulses match the signal best: a wrong first bit
// moves every edge after it, which the next pulse shows. Positive for a 1.
// Each pair is laid over the same stretch, the next pulse's start after it;
// a pulse from f with its middle at m and its end at e matches
// 2 A(m) - A(f) - A(e), and what all pairs share is left out.
double TolerantDecoder::PairLean(double t, const Landmarks& at) const {
    const double sign = pulse_rising_ ? 1 : -1;
    const double window = t + kPairStretch * centre1_;
    const double at_window = Area(window);
    const auto second = [&](double from, double period) {
        const double mid = std::min(from + period / 2, window);
        const double end = std::min(from + period, window);
        // Past its end, to the window, the next pulse's first half.
        const double rest = end < window ? 2 * Area(end) - at_window : at_window;
        return sign * (2 * Area(mid) - rest);
    };
    const auto first = [sign](double mid, double end) { return sign * (2 * mid - 2 * end); };
    const double as1 = first(at.mid1, at.end1) +
                       std::max(second(t + centre1_, centre1_), second(t + centre1_, centre0_));
    const double as0 = first(at.mid0, at.end0) +
                       std::max(second(t + centre0_, centre1_), second(t + centre0_, centre0_));
    return as1 - as0;
}

int64_t TolerantDecoder::DecideAt(double t) const {
    return static_cast<int64_t>(t + centre0_ + centre1_) + 3;
}

// What is due at decide_at_: the next pulse weighed, or the look for a sync
// that went unheard.
void TolerantDecoder::Due(int64_t available) {
    if (state_ == State::kSeekingSync) {
        LookForSync(available);
    } else {
        Decide(available);
    }
}

void TolerantDecoder::Decide(int64_t available) {
    const Reading reading = Read(available);
    const double period = reading.bit ? centre1_ : centre0_;
    const double start = pulse_start_;
    pulse_start_ += period + (reading.timed ? phase_gain_ * reading.shift : 0);
    decide_at_ = DecideAt(pulse_start_);
    const double typical = lean_;
    lean_ += kStrengthStep * (std::abs(reading.lean) - lean_);
    // The pulse's own lean backs its bit, or where the next pulse decided
    // against it, backs nothing.
    const double backing = std::max(0.0, (reading.bit ? 1 : -1) * reading.lean);
    const Bit bit{
        start, typical > 0 ? static_cast<float>((reading.bit ? 1 : -1) * backing / typical) : 0.0f,
        static_cast<uint8_t>(reading.bit)};
    // Its length is its period and the shift of its end.
    const bool outside =
        reading.timed && std::abs(reading.shift) > kWindowShare * (centre0_ - centre1_);
    if (reading.timed) {
        strength_ += kStrengthStep * (reading.strength - strength_);
        weak_ = 0;
    } else if (weak_++ == 0) {
        weak_at_ = bits_.size();
        weak_start_ = start;
    }
    if (weak_ >= kWeakPulses) {
        LoseSignal(available);
        return;
    }
    // Where the block's bytes say it ends, and where an empty block's would
    // begin, its trailer is looked for whatever the pulse leans to.
    const bool looked_for = pending_.empty() && (AtDescribedEnd() || bits_.empty());
    if (pending_.empty() && !reading.leader && !looked_for) {
        outside_ += outside;
        Take(bit, period + reading.shift, reading.timed);
        return;
    }
    pending_.push_back({bit, reading.leader, looked_for, outside});
    JudgeTrailer(available);
}

// Pulses that may start the trailer are held until the signal after them
// is in: a trailer when leader periods match it better than the bits read.
void TolerantDecoder::JudgeTrailer(int64_t available) {
    while (!pending_.empty()) {
        const Pending first = pending_.front();
        if (first.doubtful || first.looked_for) {
            const double start = first.bit.start;
            const double end = start + kTrailerSeen * leader_;
            if (pulse_start_ < end) return;
            // A block opens with its identifier: while the bits agree with it,
            // the data it would be is known, not read into the noise.
            const bool in_identifier = bits_.size() < 8 * sizeof kBlockId;
            const std::optional<double> as_identifier =
                first.doubtful || first.bit.value == IdentifierBit(bits_.size())
                    ? AsIdentifier(start, end)
                    : std::nullopt;
            const double as_data = as_identifier ? *as_identifier : AsRead(end);
            // Where the block's own bytes say more is to come, the leader must
            // win clearly, at about its full strength: a stretch of data bent
            // or worn towards it is no trailer.
            const double as_leader = AsPulses(start, end, leader_);
            const bool early = MoreToCome();
            const double margin = early              ? kEarlyTrailerMargin
                                  : AtDescribedEnd() ? kDescribedEndMargin
                                                     : 1;
            if (as_leader > margin * as_data &&
                (!early || as_leader > kEarlyTrailerStrength * (end - start) * level_)) {
                // Leader periods where the identifier should be, going on
                // past where a trailer ends: the sync was noise in the leader.
                if (in_identifier) {
                    const double last = static_cast<double>(available) - 2;
                    const double beyond = std::min(end + kLeaderAfter * leader_, last);
                    if (beyond == last && !finished_) return;
                    const double after = AsPulses(end, beyond, leader_);
                    if (after > kLeaderGoesOn * as_leader * kLeaderAfter / kTrailerSeen) {
                        ResumeLeader();
                        return;
                    }
                }
                // Where the identifier matched after the sync, none is ended in it.
                if (!in_identifier || !identifier_heard_) {
                    TallyTo(available);
                    EndBlock(start, start + trailer_ * leader_, tally_);
                    return;
                }
            }
        }
        TakePending(first);
        pending_.erase(pending_.begin());
    }
}

// The match of pulses of one period from start to end (leader periods, or
// 0 bits), and of the pulses read.
double TolerantDecoder::AsPulses(double start, double end, double period) const {
    double match = 0;
    for (int k = 0;; ++k) {
        const double from = start + static_cast<double>(k) * period;
        if (from >= end) break;
        const double mid = std::min(from + period / 2, end);
        match += Between(from, mid) - Between(mid, std::min(from + period, end));
    }
    return match;
}

// The match of the identifier's pulses from start to end, from the bit
// after those taken, when the bits taken are its own and it lasts to end.
std::optional<double> TolerantDecoder::AsIdentifier(double start, double end) const {
    for (size_t k = 0; k < bits_.size(); ++k) {
        if (bits_[k].value != IdentifierBit(k)) return std::nullopt;
    }
    double match = 0;
    for (size_t k = bits_.size(); start < end; ++k) {
        const uint8_t bit = IdentifierBit(k);
        if (bit > 1) return std::nullopt;
        const double period = bit ? centre1_ : centre0_;
        const double mid = std::min(start + period / 2, end);
        match += Between(start, mid) - Between(mid, std::min(start + period, end));
        start += period;
    }
    return match;
}

double TolerantDecoder::AsRead(double end) const {
    double match = 0;
    for (size_t k = 0; k < pending_.size() && pending_[k].bit.start < end; ++k) {
        const double start = pending_[k].bit.start;
        const double next = k + 1 < pending_.size() ? pending_[k + 1].bit.start : pulse_start_;
        const double mid = std::min((start + next) / 2, end);
        match += Between(start, mid) - Between(mid, std::min(next, end));
    }
    return match;
}

// A bit of a well-timed pulse, or of one held until the signal is back for good.
void TolerantDecoder::Take(const Bit& bit, double period, bool learn) {
    if (!in_hole_) {
        TakeBit(bit, period, learn);
        return;
    }
    after_hole_.push_back(bit);
    if (after_hole_.size() >= kHoleMerge) CloseHole();
}

void TolerantDecoder::TakePending(const Pending& pending) {
    outside_ += pending.outside;
    Take(pending.bit, 0, false);
}

void TolerantDecoder::TakeBit(const Bit& bit, double period, bool learn) {
    if (bits_.size() < kMaxBits) {
        bits_.push_back(bit);
        if (bits_.size() == 8 * sizeof kBlockId) TellStarted();
        if (bits_.size() % 8 == 0 && holes_.empty()) NoteDescribedEnd();
    } else {
        ++bits_beyond_;
    }
    if (!learn) return;
    double& centre = bit.value ? centre1_ : centre0_;
    // Within a block the speed drifts, but never to half or twice what its
    // leader gave: a signal that is no tape cannot wear the periods away.
    const double heard = (bit.value ? ratio1_ : ratio0_) * block_leader_;
    centre = std::clamp(centre + kCentreStep * (period - centre), heard / kDriftMost,
                        heard * kDriftMost);
    leader_ = (centre0_ / ratio0_ + centre1_ / ratio1_) / 2;
    mean_bit_ += kMeanStep * (period - mean_bit_);
}

// A block is told once a sync is more than noise in its leader: when its
// identifier is read, or it ends.
void TolerantDecoder::TellStarted() {
    if (started_told_) return;
    started_told_ = true;
    sink_.Started(std::llround(leader_start_));
}

// The sync was noise in the leader: the real one is still to come.
void TolerantDecoder::ResumeLeader() {
    pending_.clear();
    bits_.clear();
    described_end_ = 0;
    decide_at_ = kNever;
    hold_ = kNoHold;
    run_misses_ = 0;
    state_ = State::kInLeader;
}

// The block's end as its bytes describe it, once the kind byte and the last
// chunk's length byte are in. A bit gained or lost unseen before the last
// chunk would misplace its length byte: it is read where the chunk before it
// reads whole, a byte late to have the bits for that.
void TolerantDecoder::NoteDescribedEnd() {
    const size_t read = bits_.size() / 8;
    const bool length_read = described_end_ > 0 && read + kChunkRoom + 1 == described_end_ / 8;
    if (read != kBlockPrefix && !length_read) return;
    const int64_t shift = length_read ? LastChunkShift() : 0;
    const auto byte = [&](size_t i) { return ByteAt(8 * i + (i < kBlockPrefix ? 0 : shift)); };
    const size_t end = DescribedEnd(read, byte);
    described_end_ = end > 0 ? static_cast<size_t>(static_cast<int64_t>(8 * end) + shift) : 0;
}

// The byte of the bits from `at`, 0 where they are not all heard.
uint8_t TolerantDecoder::ByteAt(int64_t at) const {
    if (at < 0 || static_cast<size_t>(at) + 8 > bits_.size()) return 0;
    uint8_t value = 0;
    for (size_t k = 0; k < 8; ++k) {
        value |= static_cast<uint8_t>(bits_[static_cast<size_t>(at) + k].value << k);
    }
    return value;
}

// The bits gained (positive) or lost before the block's last chunk, where
// the chunk before it reads whole a few bits to either side; 0 where none does.
int64_t TolerantDecoder::LastChunkShift() const {
    const size_t chunks = ByteAt(8 * (kBlockPrefix - 1));
    if (chunks < 2 || chunks > kChunksPerBlock) return 0;
    const auto before = static_cast<int64_t>(8 * (kBlockPrefix + kChunkStride * (chunks - 2)));
    const auto reads_at = [&](int64_t shift) {
        const auto known = static_cast<int64_t>(bits_.size());
        return ChunkReads(Packed(Shifted(before + shift, 8 * kChunkStride, known)));
    };
    if (reads_at(0)) return 0;
    for (int64_t d = 1; d <= kResyncBits; ++d) {
        for (const int64_t shift : {d, -d}) {
            if (reads_at(shift)) return shift;
        }
    }
    return 0;
}

// Whether the next bit taken is the first after the block's described end.
bool TolerantDecoder::AtDescribedEnd() const {
    return EndCounted() && bits_.size() == described_end_;
}

// Past a hole the bits' number is a guess: more is to come only while the
// guess falls short of the end by more than its doubt and a whole chunk,
// whose length byte may have gone unread.
bool TolerantDecoder::MoreToCome() const {
    if (EndCounted()) return bits_.size() + kSlipAllowed < described_end_;
    if (described_end_ == 0 || in_hole_) return false;
    double guess = static_cast<double>(bits_.size()), doubt = kSlipAllowed + 8.0 * kChunkStride;
    for (const Hole& hole : holes_) {
        guess += hole.estimate;
        doubt += kHoleDoubt * hole.estimate;
    }
    return guess + doubt < static_cast<double>(described_end_);
}

// Whether the bits read count towards the described end: no hole has left
// their number a guess.
bool TolerantDecoder::EndCounted() const {
    return described_end_ > 0 && holes_.empty() && !in_hole_;
}

// The signal is gone: what was read since it went is dropped, and the pulses
// are placed again at the first edge that comes.
void TolerantDecoder::LoseSignal(int64_t available) {
    if (!in_hole_) {
        bits_.resize(weak_at_);
        if (bits_.size() < 8 * kBlockPrefix) described_end_ = 0;
        in_hole_ = true;
        hole_at_ = bits_.size();
        hole_start_ = pending_.empty() ? weak_start_ : pending_.front().bit.start;
        TallyTo(available);
        hole_input_ = tally_;
    }
    pending_.clear();
    after_hole_.clear();
    weak_ = 0;
    locked_ = false;
    decide_at_ = kNever;
}

void TolerantDecoder::CloseHole() {
    holes_.push_back({hole_at_, (after_hole_start_ - hole_start_) / mean_bit_});
    in_hole_ = false;
    for (const Bit& bit : after_hole_) TakeBit(bit, 0, false);
    after_hole_.clear();
}

void TolerantDecoder::Finish() {
    const int64_t available = slicer_.position;
    finished_ = true;
    if (state_ == State::kSeekingSync) LookForSync(available);
    // The last pulses have no pulse after them to be weighed with.
    while (state_ == State::kInData && locked_ &&
           pulse_start_ + centre1_ / 2 + 3 < static_cast<double>(available)) {
        Decide(available);
    }
    if (state_ == State::kInData) JudgeTrailer(available);
    if (state_ != State::kInData) return;
    if (in_hole_ && !locked_) {
        // The signal went and never came back.
        EndWhereSignalWent();
        return;
    }
    for (const Pending& pending : pending_) TakePending(pending);
    pending_.clear();
    EndBlock(static_cast<double>(available), static_cast<double>(available), tally_);
}

// The signal went for good: the block ends where it went.
void TolerantDecoder::EndWhereSignalWent() {
    in_hole_ = false;
    EndBlock(hole_start_, hole_start_, hole_input_);
}

void TolerantDecoder::EndBlock(double end_time, double signal_end, const Tally& to) {
    KeepSignal();
    TellStarted();
    if (in_hole_) CloseHole();
    pending_.clear();
    decide_at_ = kNever;
    hold_ = kNoHold;
    state_ = State::kSearching;

    Assembly assembly = AssembleBytes();
    int32_t cut = 0;
    if (assembly.bytes.size() > static_cast<size_t>(kBlockRoom)) {
        cut = static_cast<int32_t>(assembly.bytes.size()) - kBlockRoom;
        assembly.bytes.resize(kBlockRoom);
        assembly.layout.resize(8 * static_cast<size_t>(kBlockRoom));
    }
    cut += static_cast<int32_t>(
        std::min<int64_t>(bits_beyond_ / 8 + assembly.unheard_beyond, INT32_MAX - kBlockRoom));

    const double spread = LeanSpread();
    ReadAgain(assembly, end_time);
    std::optional<BlockHealth> damage;
    if (BlockHealth health = CheckBlockHealth(assembly.bytes); !health.Whole())
        damage = std::move(health);
    HeardBlock heard;
    heard.number = ++found_;
    heard.end_sample = std::llround(end_time);
    heard.bytes = std::move(assembly.bytes);
    heard.bytes_cut = cut;
    heard.damage = damage;
    heard.measures = Measure(signal_end, to);
    heard.leans = Leans(assembly.layout, spread);
    heard.byte_times = ByteTimes(assembly.layout);
    bits_.clear();
    holes_.clear();
    ResetSearch(end_time, 0);
    SetLowPass(kLowPassHz);
    sink_.Heard(std::move(heard));
}

// The block's signal as recorded, taken from the ring as it comes.
void TolerantDecoder::KeepSignal() {
    if (state_ != State::kInData) return;
    const int64_t kept = block_signal_from_ + static_cast<int64_t>(block_signal_.size());
    const int64_t to =
        std::min(slicer_.position, block_signal_from_ + static_cast<int64_t>(block_signal_room_));
    // The ring holds the samples of the stretch being conditioned ahead of it;
    // what it no longer holds was silence the block's pulses are not read in.
    const int64_t held =
        std::min(std::max(kept, raw_to_ - static_cast<int64_t>(kRingSize)), std::max(kept, to));
    block_signal_.resize(block_signal_.size() +
                         static_cast<size_t>(std::max<int64_t>(0, held - kept)));
    for (int64_t at = held; at < to;) {
        const auto slot = static_cast<size_t>(at) & (kRingSize - 1);
        const auto n = std::min(static_cast<size_t>(to - at), kRingSize - slot);
        const auto from = raw_.begin() + static_cast<std::ptrdiff_t>(slot);
        block_signal_.insert(block_signal_.end(), from, from + static_cast<std::ptrdiff_t>(n));
        at += static_cast<int64_t>(n);
    }
}

// The leader period's length in samples as the pulses of the chunks whose
// checksum matches give it: a damaged chunk's own bits, wrong, would bend it.
double TolerantDecoder::PulseUnit(const BlockView& view, const Layout& layout,
                                  double end_time) const {
    double span = 0, ratios = 0;
    for (const ChunkView& chunk : view.chunks) {
        const size_t first = 8 * chunk.offset;
        const size_t after = first + 8 * (chunk.data.size() + kChunkOverhead);
        if (!chunk.Good() || after > layout.size() || layout[first] == kFilled ||
            (after < layout.size() && layout[after] == kFilled)) {
            continue;
        }
        const auto from = static_cast<size_t>(layout[first]);
        const size_t to = after < layout.size() ? static_cast<size_t>(layout[after]) : bits_.size();
        if (to - from != after - first) continue;
        span += (to < bits_.size() ? bits_[to].start : end_time) - bits_[from].start;
        for (size_t k = from; k < to; ++k) ratios += bits_[k].value ? ratio1_ : ratio0_;
    }
    if (ratios > 0) return span / ratios;
    for (size_t k = 0; k + 1 < bits_.size(); ++k) ratios += bits_[k].value ? ratio1_ : ratio0_;
    return (bits_.back().start - bits_.front().start) / ratios;
}

// Chunks whose checksum fails are read again, each as one sequence of pulses
// between its neighbours; a reading is kept where the checksum then matches.
// A chunk mended makes the ends of those beside it sure, so they are tried again.
void TolerantDecoder::ReadAgain(Assembly& assembly, double end_time) {
    if (bits_.size() < 2) return;
    const BlockView view = ReadBlock(assembly.bytes, 0);
    const double unit = PulseUnit(view, assembly.layout, end_time);
    std::vector<bool> good(view.chunks.size());
    for (size_t c = 0; c < good.size(); ++c) good[c] = view.chunks[c].Good();
    std::vector<bool> mended(good.size());
    for (size_t c = 0; c < good.size(); ++c) {
        if (!good[c]) mended[c] = good[c] = ReadChunkAgain(assembly, view, good, c, unit, end_time);
    }
    for (size_t c = 0; c < good.size(); ++c) {
        const bool beside_mended =
            (c > 0 && mended[c - 1]) || (c + 1 < good.size() && mended[c + 1]);
        if (!good[c] && beside_mended)
            good[c] = ReadChunkAgain(assembly, view, good, c, unit, end_time);
    }
}

// Reads chunk c of the block again, from where the one before it ended to
// where the one after it began. An end a good neighbour places is known to a
// sample or so. Where the neighbour after it is damaged too, a bit lost or
// gained unseen in the chunk moves its end by a pulse, and a pulse to either
// side is tried as well; its start is where the decoder placed the chunk.
bool TolerantDecoder::ReadChunkAgain(Assembly& assembly, const BlockView& view,
                                     const std::vector<bool>& good, size_t c, double unit,
                                     double end_time) {
    const ChunkView& chunk = view.chunks[c];
    const Layout& layout = assembly.layout;
    // Its length byte may be what is damaged: every chunk but the last is a
    // whole one, and the last ends where the block does.
    const size_t size =
        c + 1 < view.chunks.size() ? kChunkStride : assembly.bytes.size() - chunk.offset;
    const size_t first = 8 * chunk.offset, count = 8 * size;
    if (size <= kChunkOverhead || size > kChunkStride || first + count > layout.size() ||
        layout[first] == kFilled) {
        return false;
    }
    const bool after_good =
        (c > 0 ? good[c - 1] : view.id_ok) && first > 0 && layout[first - 1] != kFilled;
    // After a neighbour read whole as heard the chunk's bits follow its last,
    // wherever the block's layout put them: a slip before it moved the
    // layout, not them. One read again may have left a pulse between them.
    const bool after_heard = after_good && (c == 0 || view.chunks[c - 1].Good());
    const auto from = static_cast<size_t>(after_heard ? layout[first - 1] + 1 : layout[first]);
    if (!BitsInOneRun(from, count)) return false;
    const size_t next = from + count;
    const double periods[2] = {unit * ratio0_, unit * ratio1_};
    double start = bits_[from].start;
    if (after_good) {
        const Bit& last = bits_[static_cast<size_t>(layout[first - 1])];
        start = last.start + periods[last.value];
    }
    std::vector<double> ends;
    if (c + 1 < view.chunks.size() && good[c + 1] && first + count < layout.size() &&
        layout[first + count] != kFilled) {
        ends = {bits_[static_cast<size_t>(layout[first + count])].start};
    } else if (next >= bits_.size()) {
        ends = {end_time};  // where the trailer begins
    } else {
        for (const size_t at : {next, next - 1, next + 1})
            if (at < bits_.size()) ends.push_back(bits_[at].start);
    }
    // The signal kept is as recorded, ahead of the conditioning's delay.
    std::vector<double> heard(count);
    for (size_t k = 0; k < count; ++k) heard[k] = bits_[from + k].start - signal_delay_;
    const PulseSequence sequence(
        {.signal = block_signal_,
         .from = block_signal_from_,
         .start = start - signal_delay_,
         .end = *std::max_element(ends.begin(), ends.end()) - signal_delay_,
         .start_reach = kEndReach * periods[1],
         .end_reach = kEndReach * periods[1],
         .pulses = count,
         .heard = heard,
         .period1 = periods[1],
         .period0 = periods[0],
         .rising = pulse_rising_});
    for (const double end : ends) {
        const std::optional<std::vector<SequenceBit>> read = sequence.EndingAt(end - signal_delay_);
        if (read && TakeReading(*read, assembly, chunk.offset, from)) {
            std::iota(assembly.layout.begin() + static_cast<std::ptrdiff_t>(first),
                      assembly.layout.begin() + static_cast<std::ptrdiff_t>(first + count),
                      static_cast<int32_t>(from));
            return true;
        }
    }
    return false;
}

// Whether count bits from bits_[from] were all heard, no hole among them.
bool TolerantDecoder::BitsInOneRun(size_t from, size_t count) const {
    if (from + count > bits_.size()) return false;
    return std::none_of(holes_.begin(), holes_.end(),
                        [&](const Hole& hole) { return hole.at > from && hole.at < from + count; });
}

// Takes the bits read again for the chunk at offset, its first bit bits_[from],
// where its length byte gives its size and its checksum matches.
bool TolerantDecoder::TakeReading(const std::vector<SequenceBit>& read, Assembly& assembly,
                                  size_t offset, size_t from) {
    const size_t size = read.size() / 8;
    std::vector<uint8_t> bytes(size);
    for (size_t k = 0; k < read.size(); ++k) bytes[k / 8] |= read[k].value << (k % 8);
    const auto stored = static_cast<uint16_t>(bytes[size - 2] | bytes[size - 1] << 8);
    if (bytes[0] != static_cast<uint8_t>(size - kChunkOverhead) ||
        ChunkChecksum(ByteSpan(bytes).subspan(1, size - kChunkOverhead)) != stored) {
        return false;
    }
    for (size_t k = 0; k < read.size(); ++k) {
        Bit& bit = bits_[from + k];
        if (bit.value != read[k].value) bit.lean = 0;  // the pulse alone said otherwise
        bit.value = read[k].value;
        bit.start = read[k].start + signal_delay_;
    }
    std::copy(bytes.begin(), bytes.end(),
              assembly.bytes.begin() + static_cast<std::ptrdiff_t>(offset));
    return true;
}

// The bytes the layout lays the heard bits into, least significant first.
std::vector<uint8_t> TolerantDecoder::Packed(const Layout& layout) const {
    std::vector<uint8_t> out(layout.size() / 8);
    for (size_t byte = 0; byte < out.size(); ++byte) {
        unsigned value = 0;
        for (unsigned b = 0; b < 8; ++b) {
            const int32_t at = layout[8 * byte + b];
            if (at != kFilled) value |= unsigned{bits_[static_cast<size_t>(at)].value} << b;
        }
        out[byte] = static_cast<uint8_t>(value);
    }
    return out;
}

// The block's bytes from its bits. Where bits were lost in a hole, or one
// slipped unseen, the bits after it are aligned with the block's end, which
// the trailer marks; the block's length is the one its own bytes agree with.
TolerantDecoder::Assembly TolerantDecoder::AssembleBytes() const {
    const auto known = static_cast<int64_t>(bits_.size());
    if (bits_beyond_ > 0) {
        Layout layout = Shifted(0, bits_.size() / 8 * 8, known);
        return {Packed(layout), std::move(layout)};
    }

    int64_t fixed = 0;
    for (size_t i = 0; i + 1 < holes_.size(); ++i) fixed += std::llround(holes_[i].estimate);
    const double free_estimate = holes_.empty() ? 0 : holes_.back().estimate;
    const double total_estimate = static_cast<double>(known + fixed) + free_estimate;
    const int64_t centre = std::llround(total_estimate / 8);
    // Holes that add up to more than a block holds: it is cut to its room
    // anyway, so the bits heard are laid from the start and the rest only
    // counted, and no layout outgrows a block.
    if (total_estimate > static_cast<double>(kMaxBits)) {
        Layout layout = Shifted(0, bits_.size() / 8 * 8, known);
        const auto laid = static_cast<int64_t>(layout.size() / 8);
        return {Packed(layout), std::move(layout), std::max<int64_t>(0, centre - laid)};
    }

    Assembly best;
    double best_score = -1e300;
    for (int64_t bytes = std::max<int64_t>(0, centre - 2); bytes <= centre + 2; ++bytes) {
        const int64_t length = 8 * bytes;
        Layout layout;
        if (holes_.empty()) {
            if (std::abs(length - known) > kSlipAllowed) continue;
            layout = Shifted(0, static_cast<size_t>(length), known);
        } else {
            // The bits before the last hole from the start, those after it
            // against the end; where they overlap, the hole took bits for pulses.
            Layout before;
            int32_t next = 0;
            for (size_t h = 0; h + 1 < holes_.size(); ++h) {
                while (static_cast<size_t>(next) < holes_[h].at) before.push_back(next++);
                before.insert(before.end(), static_cast<size_t>(std::llround(holes_[h].estimate)),
                              kFilled);
            }
            while (static_cast<size_t>(next) < holes_.back().at) before.push_back(next++);
            const int64_t after = known - next;
            const int64_t free = length - static_cast<int64_t>(before.size()) - after;
            if (free < -kSlipAllowed || free > free_estimate + 2 * kSlipAllowed) continue;
            layout.assign(static_cast<size_t>(length), kFilled);
            std::copy_n(before.begin(), std::min(before.size(), layout.size()), layout.begin());
            for (int64_t i = std::max<int64_t>(0, after - length); i < after; ++i) {
                layout[static_cast<size_t>(length - after + i)] = next + static_cast<int32_t>(i);
            }
        }
        Assembly candidate{Packed(layout), std::move(layout)};
        Resync(candidate, holes_.empty() ? known - length : 0);
        const BlockHealth health = CheckBlockHealth(candidate.bytes);
        const bool fits = !candidate.bytes.empty() && health.Fits();
        const double score = (fits ? 1e6 : 0) + 1e3 * health.GoodChunks() -
                             std::abs(static_cast<double>(length) - total_estimate);
        if (score > best_score) {
            best_score = score;
            best = std::move(candidate);
        }
    }
    return best;
}

// A chunk that fails where the layout puts it may read whole a few bits to
// either side, or where the block's end puts it: a bit gained or lost unseen
// before it (and perhaps given back after it) then costs only the chunk it
// fell in. The chunk keeps its place in the block: 256 bytes, or as the last, the
// block's end. Each try is a checksum that a wrong chunk passes once in
// 65,536: they are few (docs/repair.md).
void TolerantDecoder::Resync(Assembly& assembly, int64_t end_shift) const {
    const BlockView view = ReadBlock(assembly.bytes, 0);
    const auto known = static_cast<int64_t>(bits_.size());
    std::vector<int64_t> shifts;
    for (int64_t d = 1; d <= kResyncBits; ++d) shifts.insert(shifts.end(), {d, -d});
    if (std::abs(end_shift) > kResyncBits) shifts.push_back(end_shift);
    for (size_t c = 0; c < view.chunks.size(); ++c) {
        const ChunkView& chunk = view.chunks[c];
        if (chunk.Good()) continue;
        const bool last = c + 1 == view.chunks.size();
        const size_t bytes = last ? assembly.bytes.size() - chunk.offset : kChunkStride;
        const size_t first = 8 * chunk.offset;
        const auto heard =
            std::find_if(assembly.layout.begin() + static_cast<ptrdiff_t>(first),
                         assembly.layout.end(), [](int32_t at) { return at != kFilled; });
        if (heard == assembly.layout.end() || bytes < kChunkOverhead) continue;
        const int64_t anchor =
            *heard - (heard - assembly.layout.begin() - static_cast<ptrdiff_t>(first));
        for (const int64_t shift : shifts) {
            const int64_t from = anchor + shift;
            if (from < 0 || from + static_cast<int64_t>(8 * bytes) > known) continue;
            const Layout layout = Shifted(from, 8 * bytes, known);
            const std::vector<uint8_t> moved = Packed(layout);
            if (!ChunkReads(moved)) continue;
            std::copy(moved.begin(), moved.end(),
                      assembly.bytes.begin() + static_cast<ptrdiff_t>(chunk.offset));
            std::copy(layout.begin(), layout.end(),
                      assembly.layout.begin() + static_cast<ptrdiff_t>(first));
            break;
        }
    }
}

// The spread of the bits' leans about their means, each bit among those with
// the same bits on either side: what the band limit smears of one pulse into
// the next is no noise.
double TolerantDecoder::LeanSpread() const {
    struct Sums {
        double count = 0, sum = 0, squares = 0;
    };
    std::array<Sums, 8> sums{};
    for (size_t k = 1; k + 1 < bits_.size(); ++k) {
        Sums& c = sums[bits_[k - 1].value * 4u + bits_[k].value * 2u + bits_[k + 1].value];
        c.count += 1;
        c.sum += bits_[k].lean;
        c.squares += static_cast<double>(bits_[k].lean) * bits_[k].lean;
    }
    double residual = 0, count = 0;
    for (const Sums& c : sums) {
        if (c.count < 2) continue;
        residual += c.squares - c.sum * c.sum / c.count;
        count += c.count - 1;
    }
    return count > 0 ? std::sqrt(std::max(residual, 0.0) / count) : 0;
}

// What white noise of unit variance per sample leaves of the leader's halves,
// squared: HalfDifference over the conditioning's response to one sample.
double TolerantDecoder::NoiseGain() const {
    std::vector<double> levels(kRingSize), areas(kRingSize);
    const auto first = static_cast<size_t>(2 * leader_) + 2;
    const size_t end = std::min(kRingSize, first + static_cast<size_t>(kResponseSeconds * rate_));
    double in1 = 0, in2 = 0, high1 = 0, high2 = 0, low1 = 0, low2 = 0, last = 0, area = 0;
    for (size_t n = first; n < end; ++n) {
        const double in = n == first ? 1 : 0;
        const double high =
            (in + in2) - (in1 + in1) - high_pass_.a2 * high2 - high_pass_.a1 * high1;
        double x = high_pass_.b0 * high;
        if (low_pass_on_) {
            x = low_pass_.Run((high + high2) + (high1 + high1), low1, low2);
            low2 = low1;
            low1 = x;
        }
        in2 = in1;
        in1 = in;
        high2 = high1;
        high1 = high;
        area += 0.5 * (last + x);
        last = x;
        levels[n] = x;
        areas[n] = area;
    }
    const auto area_at = [&](double t) { return AreaIn(levels.data(), areas.data(), t); };
    double gain = 0;
    for (size_t t = first; t + 1 < end; ++t) {
        const double rest = HalfDifference(area_at, static_cast<double>(t), leader_);
        gain += rest * rest;
    }
    return gain;
}

// Signal to noise per sample, the noise taken as white over the recording's
// band: its variance from what is left of the leader once each period is
// taken from the next (HalfDifference), over what the same leaves of white
// noise; the signal's from the block's own variance less the noise's.
BlockMeasures TolerantDecoder::Measure(double signal_end, const Tally& to) const {
    BlockMeasures measures;
    measures.start = leader_start_ / rate_;
    measures.end = signal_end / rate_;
    measures.speed = speed_;
    const auto samples =
        static_cast<double>(std::max<int64_t>(1, to.position - block_from_.position));
    const double mean = (to.sum - block_from_.sum) / samples;
    const double power = (to.squares - block_from_.squares) / samples;
    measures.peak_dbfs = Decibels(to.peak * to.peak);
    measures.mean_dbfs = Decibels(power);
    const double variance = std::max(power - mean * mean, 0.0);
    const double rest = leader_residuals_ > 0 ? leader_residual_ / leader_residuals_ : 0;
    const double floor = variance * std::pow(10, -kBestSnrDb / 10);
    const double noise = std::max(rest / NoiseGain(), floor);
    measures.snr_db = Decibels(std::max(variance - noise, floor)) - Decibels(noise);
    measures.pulses_outside = outside_;
    return measures;
}

// A bit's lean is its probability under noise of the spread measured (at
// least kLeastSpread): tanh of half its log-likelihood ratio between a 1's
// lean (1) and a 0's (-1). A Pade approximant within 0.024 of it, 1 from 3
// on, costs far less than a block's worth of tanh. What the layout filled is
// a guess.
std::vector<float> TolerantDecoder::Leans(const Layout& layout, double spread) const {
    const auto gain =
        static_cast<float>(1 / std::max(spread * spread, kLeastSpread * kLeastSpread));
    std::vector<float> leans(layout.size());
    for (size_t i = 0; i < layout.size(); ++i) {
        if (layout[i] == kFilled) continue;
        // Its size and sign apart, without a branch: the signs come at random.
        const float x = gain * bits_[static_cast<size_t>(layout[i])].lean;
        const float a = std::min(std::abs(x), 3.0f);
        leans[i] = std::copysign(a * (27 + a * a) / (27 + 9 * a * a), x);
    }
    return leans;
}

// When each byte's first bit began, in seconds: between bits heard, where a
// hole or a slip filled it, in proportion; past the last, at the mean bit's pace.
std::vector<double> TolerantDecoder::ByteTimes(const Layout& layout) const {
    std::vector<double> times(layout.size() / 8);
    size_t known_at = 0;
    double known_time = data_start_;  // the first bit begins where the sync ends
    size_t next = 0;
    for (size_t i = 0; i < layout.size() && next < times.size(); ++i) {
        if (layout[i] == kFilled) continue;
        const double time = bits_[static_cast<size_t>(layout[i])].start;
        for (; next < times.size() && 8 * next <= i; ++next) {
            const size_t at = 8 * next;
            times[next] = at == i ? time
                                  : known_time + (time - known_time) *
                                                     static_cast<double>(at - known_at) /
                                                     static_cast<double>(i - known_at);
        }
        known_at = i;
        known_time = time;
    }
    for (; next < times.size(); ++next) {
        times[next] = known_time + static_cast<double>(8 * next - known_at) * mean_bit_;
    }
    for (double& time : times) time /= rate_;
    return times;
}
