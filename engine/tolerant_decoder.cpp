// SPDX-License-Identifier: GPL-2.0-or-later
#include "tolerant_decoder.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <utility>

#include "tape_blocks.h"

namespace {

// Below every tone the three speeds use (Half's sync is about 700 Hz), above
// the drift and hum a recording carries.
constexpr double kHighPassHz = 200;
// Above Max's 1 bit (about 4 kHz); a lower rate band-limits the signal itself.
constexpr double kLowPassHz = 6000;
constexpr double kShortestBitRatio = 0.75;  // Max's 1 bit is 0.73 leaders, the others' 0.78
constexpr double kLowPassOverBit1 = 1.3;    // of the 1 bit's tone, once a leader is heard
constexpr double kEnvelopeSeconds = 0.002;
// A spike raises the envelope by at most this factor of itself per step, so a
// burst does not deafen the slicer for long after it.
constexpr double kEnvelopeCeiling = 4;
constexpr double kEnvelopeFloor = 1e-7;  // lets it rise from silence
constexpr double kHysteresis = 0.3;      // of the envelope

// Leader periods any speed gives, ±12% off speed and some wow beyond.
constexpr double kShortestLeader = 250e-6;
constexpr double kLongestLeader = 1100e-6;
constexpr double kRunTolerance = 0.1;
// Edges (two per pulse) of steady period before a run counts as a leader:
// noise never keeps this up.
constexpr int32_t kLeaderEdges = 600;
constexpr double kMissesAllowed = 3;
constexpr double kMissForgiven = 1.0 / 16;

// Leader periods that tell the speeds apart: between Half and Normal, and the
// band where Normal run fast and Max run slow overlap; there the sync decides.
constexpr double kHalfOrNormal = 577e-6;
constexpr double kSurelyMax = 352e-6;
constexpr double kSurelyNormal = 394e-6;
constexpr double kSyncNormalOrMax = 1.6;  // Normal's sync is 1.67 leaders, Max's 1.53

constexpr double kSyncHalf = 0.64;  // each half of a sync, in leader periods, at least
constexpr double kSyncShortest = 1.35;
constexpr double kSyncLongest = 2.2;

constexpr double kCentreStep = 1.0 / 32;
constexpr double kMeanStep = 1.0 / 128;
constexpr double kShortestBit = 0.7;   // of the 1 bit's period
constexpr double kLongestBit = 1.25;   // of the 0 bit's period
constexpr size_t kTrailerSeen = 3;     // leader periods in a row that end the data
constexpr size_t kHoleMerge = 12;      // valid pulses that close a hole
constexpr double kLongestHole = 0.25;  // seconds of no signal that end a block

constexpr int64_t kSlipAllowed = 12;  // bits a block may have gained or lost unseen
constexpr size_t kMaxBits = (static_cast<size_t>(kBlockRoom) + 8) * 8;

double Ratio(int32_t period, int32_t leader) {
    return static_cast<double>(period) / static_cast<double>(leader);
}

// The checksums that match, whether the bytes hold the block they describe,
// and whether that block is also undamaged.
struct Verdict {
    int32_t good_chunks = 0;
    bool whole = false;
    bool intact = false;
};

bool ChunkGood(const ChunkView& chunk) {
    return chunk.stored && ChunkChecksum(chunk.data) == *chunk.stored;
}

Verdict Verify(const std::vector<uint8_t>& bytes) {
    Verdict verdict;
    const BlockView view = ReadBlock(bytes, 0);
    for (const ChunkView& chunk : view.chunks) verdict.good_chunks += ChunkGood(chunk);
    verdict.whole = !view.cut_short && view.End() == bytes.size();
    verdict.intact = view.id_ok && verdict.whole &&
                     static_cast<size_t>(verdict.good_chunks) == view.chunks.size();
    return verdict;
}

// Bytes from the bits at first on, least significant first; bits outside
// those known read as 0.
std::vector<uint8_t> Pack(const std::vector<uint8_t>& bits, int64_t first, size_t bytes) {
    std::vector<uint8_t> out(bytes);
    const int64_t begin = std::max<int64_t>(first, 0);
    const int64_t end =
        std::min(first + static_cast<int64_t>(8 * bytes), static_cast<int64_t>(bits.size()));
    for (int64_t i = begin; i < end; ++i) {
        const int64_t at = i - first;
        out[static_cast<size_t>(at / 8)] |=
            static_cast<uint8_t>(bits[static_cast<size_t>(i)] << (at % 8));
    }
    return out;
}

// Where the block's own alignment fails, a chunk may still read whole in the
// other one: a slip of a bit costs only the chunk it falls in.
void MendChunks(std::vector<uint8_t>& bytes, const std::vector<uint8_t>& other) {
    const BlockView view = ReadBlock(bytes, 0);
    for (const ChunkView& chunk : view.chunks) {
        if (ChunkGood(chunk)) continue;
        const size_t size = other[chunk.offset] == 0 ? kChunkRoom : other[chunk.offset];
        const size_t end = chunk.offset + 1 + size + 2;
        if (end > other.size()) continue;
        const ChunkView alternative{chunk.offset, ByteSpan(other).subspan(chunk.offset + 1, size),
                                    static_cast<uint16_t>(other[end - 2] | (other[end - 1] << 8))};
        if (!ChunkGood(alternative)) continue;
        std::copy(other.begin() + static_cast<ptrdiff_t>(chunk.offset),
                  other.begin() + static_cast<ptrdiff_t>(end),
                  bytes.begin() + static_cast<ptrdiff_t>(chunk.offset));
    }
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
    : rate_(samples_per_second), sink_(sink) {
    high_pass_ = Biquad::Butterworth(kHighPassHz, rate_, true);
    SetLowPass(kLowPassHz);
    const double step = 1 / (kEnvelopeSeconds * rate_);
    envelope_keep_ = 1 - step;
    envelope_rise_ = 1 + (kEnvelopeCeiling - 1) * step;
    threshold_ = kHysteresis * step;
}

void TolerantDecoder::SetLowPass(double hz) {
    low_pass_on_ = hz < 0.4 * rate_;
    if (!low_pass_on_) return;
    low_pass_ = Biquad::Butterworth(hz, rate_, false);
    low_pass_.b0 *= high_pass_.b0;
}

// The state stays in registers through the piece, each filter's feedback from
// the last sample last in its sum: that alone is what the next sample waits on.
void TolerantDecoder::Push(std::span<const float> samples) {
    Slicer s = slicer_;
    Crossing after[2] = {after_[0], after_[1]};
    for (const float sample : samples) {
        const Biquad& h = high_pass_;
        const double high = (sample + s.in2) - (s.in1 + s.in1) - h.a2 * s.high2 - h.a1 * s.high1;
        double x = h.b0 * high;
        if (low_pass_on_) {
            x = low_pass_.Run((high + s.high2) + (s.high1 + s.high1), s.low1, s.low2);
            s.low2 = s.low1;
            s.low1 = x;
        }
        s.in2 = s.in1;
        s.in1 = sample;
        s.high2 = s.high1;
        s.high1 = high;

        // Stored without a branch whichever sign follows: by an edge, all
        // samples since the latest one after the other sign are of the edge's.
        after[s.last < 0] = {s.position, s.last, x};
        s.last = x;
        ++s.position;

        s.envelope = std::min(envelope_keep_ * s.envelope + std::abs(x),
                              envelope_rise_ * s.envelope + kEnvelopeFloor);
        if (s.sign * x > threshold_ * s.envelope) {
            s.sign = -s.sign;
            const bool rising = s.sign < 0;
            AtEdge(after[rising].Time(), rising);
        }
    }
    slicer_ = s;
    std::copy_n(after, 2, after_);
}

void TolerantDecoder::AtEdge(double time, bool rising) {
    if (last_edge_ >= 0) {
        previous_half_ = half_;
        half_ = time - last_edge_;
    }
    last_edge_ = time;
    if (++edges_ < 3) return;
    const double period = half_ + previous_half_;
    switch (state_) {
        case State::kSearching:
            SearchLeader(time, period);
            break;
        case State::kInLeader:
            FollowLeader(time, period, half_, previous_half_, rising);
            break;
        case State::kInData:
            if (rising != pulse_rising_) {
                mid_edge_ = time;
            } else {
                const double first = mid_edge_ - pulse_start_;
                const double whole = time - pulse_start_;
                pulse_start_ = time;
                Lookahead(whole, first);
            }
            break;
    }
}

void TolerantDecoder::ResetSearch(double start, double period) {
    run_start_ = start;
    run_mean_ = period;
    run_count_ = period > 0 ? 1 : 0;
    run_misses_ = 0;
}

void TolerantDecoder::SearchLeader(double time, double period) {
    const double seconds = period / rate_;
    const bool in_range = seconds >= kShortestLeader && seconds <= kLongestLeader;
    if (run_count_ > 0 && in_range && std::abs(period - run_mean_) < kRunTolerance * run_mean_) {
        ++run_count_;
        run_mean_ += (period - run_mean_) / std::min(run_count_, 64);
        run_misses_ = std::max(0.0, run_misses_ - kMissForgiven);
    } else {
        run_misses_ += 1;
        if (run_count_ == 0 || run_misses_ > kMissesAllowed) {
            ResetSearch(time - period, in_range ? period : 0);
        }
    }
    if (run_count_ >= kLeaderEdges) {
        state_ = State::kInLeader;
        leader_start_ = run_start_;
        leader_ = run_mean_;
        run_misses_ = 0;
        // The band now follows the leader's tone: less noise for slower speeds.
        SetLowPass(kLowPassOverBit1 * rate_ / (kShortestBitRatio * leader_));
    }
}

void TolerantDecoder::FollowLeader(double time, double period, double half, double previous_half,
                                   bool rising) {
    if (previous_half > kSyncHalf * leader_ && half > kSyncHalf * leader_ &&
        period > kSyncShortest * leader_ && period < kSyncLongest * leader_) {
        pulse_rising_ = rising;
        pulse_start_ = time;
        mid_edge_ = time;
        StartData(period);
        return;
    }
    if (std::abs(period - leader_) < 1.5 * kRunTolerance * leader_) {
        leader_ += (period - leader_) / 64;
        run_misses_ = std::max(0.0, run_misses_ - kMissForgiven);
    } else if ((run_misses_ += 1) > 2 * kMissesAllowed) {
        // A run that fades without a sync was no leader.
        state_ = State::kSearching;
        ResetSearch(time - period, 0);
        SetLowPass(kLowPassHz);
    }
}

void TolerantDecoder::StartData(double sync_period) {
    const double seconds = leader_ / rate_;
    Speed speed = Speed::kHalf;
    if (seconds < kHalfOrNormal) {
        if (seconds < kSurelyMax) {
            speed = Speed::kMax;
        } else if (seconds > kSurelyNormal) {
            speed = Speed::kNormal;
        } else {
            speed = sync_period / leader_ > kSyncNormalOrMax ? Speed::kNormal : Speed::kMax;
        }
    }
    const PulseTiming timing = TimingOf(speed);
    ratio1_ = Ratio(timing.bit1, timing.leader);
    ratio0_ = Ratio(timing.bit0, timing.leader);
    centre1_ = ratio1_ * leader_;
    centre0_ = ratio0_ * leader_;
    half1_ = centre1_ / 2;
    half0_ = centre0_ / 2;
    mean_bit_ = (centre0_ + centre1_) / 2;
    bits_.clear();
    bits_beyond_ = 0;
    holes_.clear();
    in_hole_ = false;
    after_hole_.clear();
    trailer_.clear();
    held_ = false;
    state_ = State::kInData;
    sink_.Started(std::llround(leader_start_));
}

TolerantDecoder::PulseKind TolerantDecoder::Classify(double period) const {
    if (period < kShortestBit * centre1_) return PulseKind::kInvalid;
    if (period < (centre1_ + leader_) / 2) return PulseKind::kBit1;
    if (period < (leader_ + centre0_) / 2) return PulseKind::kLeader;
    if (period < kLongestBit * centre0_) return PulseKind::kBit0;
    return PulseKind::kInvalid;
}

// Noise may split a pulse in two at an edge pair of its own: a part too short
// for any pulse is joined to its neighbour when the two make one.
void TolerantDecoder::Lookahead(double period, double first_half) {
    if (!held_) {
        held_ = true;
        held_period_ = period;
        held_first_ = first_half;
        return;
    }
    const double shortest = kShortestBit * centre1_;
    if ((period < shortest || held_period_ < shortest) &&
        Classify(held_period_ + period) != PulseKind::kInvalid) {
        held_period_ += period;
        return;
    }
    held_ = false;
    AtPulse(held_period_, held_first_);
    if (state_ == State::kInData) Lookahead(period, first_half);
}

int TolerantDecoder::NearestBit(double period) const {
    return period - centre1_ < centre0_ - period ? 1 : 0;
}

void TolerantDecoder::AtPulse(double period, double first_half) {
    const PulseKind kind = Classify(period);
    if (kind == PulseKind::kLeader) {
        trailer_.push_back(period);
        if (trailer_.size() == kTrailerSeen) EndBlock(pulse_start_);
        return;
    }
    // Leader periods that did not go on into a trailer were bits read too far
    // from their centre.
    for (const double pending : trailer_)
        Follow(NearestBit(pending) ? PulseKind::kBit1 : PulseKind::kBit0, pending, false);
    trailer_.clear();
    if (kind == PulseKind::kBit1) half1_ += kCentreStep * (first_half - half1_);
    if (kind == PulseKind::kBit0) half0_ += kCentreStep * (first_half - half0_);
    Follow(kind, period, true);
}

void TolerantDecoder::Follow(PulseKind kind, double period, bool learn) {
    if (kind == PulseKind::kInvalid) {
        TakeInvalid(period);
    } else if (in_hole_) {
        after_hole_.push_back(period);
        if (after_hole_.size() >= kHoleMerge) CloseHole();
    } else {
        TakeBit(kind == PulseKind::kBit1 ? 1 : 0, period, learn);
    }
}

void TolerantDecoder::TakeBit(int bit, double period, bool learn) {
    if (bits_.size() < kMaxBits) {
        bits_.push_back(static_cast<uint8_t>(bit));
    } else {
        ++bits_beyond_;
    }
    if (!learn) return;
    double& centre = bit ? centre1_ : centre0_;
    centre += kCentreStep * (period - centre);
    leader_ = (centre0_ / ratio0_ + centre1_ / ratio1_) / 2;
    mean_bit_ += kMeanStep * (period - mean_bit_);
}

void TolerantDecoder::TakeInvalid(double period) {
    if (!in_hole_) {
        in_hole_ = true;
        hole_at_ = bits_.size();
        hole_start_ = pulse_start_ - period;
        hole_time_ = 0;
    }
    for (const double absorbed : after_hole_) hole_time_ += absorbed;
    after_hole_.clear();
    hole_time_ += period;
    if (hole_time_ > kLongestHole * rate_) {
        // The signal is gone: the block ends where it went.
        in_hole_ = false;
        EndBlock(hole_start_);
    }
}

void TolerantDecoder::CloseHole() {
    holes_.push_back({hole_at_, hole_time_ / mean_bit_});
    in_hole_ = false;
    for (const double period : after_hole_) {
        const PulseKind kind = Classify(period);
        TakeBit(
            kind == PulseKind::kBit1 || (kind == PulseKind::kLeader && NearestBit(period)) ? 1 : 0,
            period, false);
    }
    after_hole_.clear();
}

void TolerantDecoder::Finish() {
    if (state_ != State::kInData) return;
    if (held_) {
        held_ = false;
        AtPulse(held_period_, held_first_);
        if (state_ != State::kInData) return;
    }
    // The last pulse has no edge after it: its first half tells which bit it is.
    if (trailer_.empty() && mid_edge_ > pulse_start_) {
        const double first = mid_edge_ - pulse_start_;
        const int bit = std::abs(first - half1_) < std::abs(first - half0_) ? 1 : 0;
        Follow(bit ? PulseKind::kBit1 : PulseKind::kBit0, bit ? centre1_ : centre0_, false);
    }
    EndBlock(static_cast<double>(slicer_.position));
}

void TolerantDecoder::EndBlock(double end_time) {
    if (in_hole_) CloseHole();
    trailer_.clear();
    held_ = false;
    state_ = State::kSearching;
    ResetSearch(end_time, 0);
    SetLowPass(kLowPassHz);

    std::vector<uint8_t> bytes = AssembleBytes();
    int32_t cut = 0;
    if (bytes.size() > static_cast<size_t>(kBlockRoom)) {
        cut = static_cast<int32_t>(bytes.size()) - kBlockRoom;
        bytes.resize(kBlockRoom);
    }
    cut += static_cast<int32_t>(bits_beyond_ / 8);
    bits_.clear();
    holes_.clear();

    // The fast checksum clears the whole blocks; a damaged one is looked into.
    std::optional<BlockHealth> damage;
    if (!Verify(bytes).intact) {
        const BlockHealth health = CheckBlockHealth(bytes);
        if (!health.Whole()) damage = health;
    }
    sink_.Heard({++found_, std::llround(end_time), std::move(bytes), cut, damage});
}

// The block's bytes from its bits. Where bits were lost in a hole, or one
// slipped unseen, the bits after it are aligned with the block's end, which
// the trailer marks; the block's length is the one its own bytes agree with.
std::vector<uint8_t> TolerantDecoder::AssembleBytes() {
    const auto known = static_cast<int64_t>(bits_.size());
    if (bits_beyond_ > 0) return Pack(bits_, 0, bits_.size() / 8);

    int64_t fixed = 0;
    for (size_t i = 0; i + 1 < holes_.size(); ++i) fixed += std::llround(holes_[i].estimate);
    const double free_estimate = holes_.empty() ? 0 : holes_.back().estimate;
    const double total_estimate = static_cast<double>(known + fixed) + free_estimate;
    const int64_t centre = std::llround(total_estimate / 8);

    std::vector<uint8_t> best;
    double best_score = -1e300;
    for (int64_t bytes = std::max<int64_t>(0, centre - 2); bytes <= centre + 2; ++bytes) {
        const int64_t length = 8 * bytes;
        std::vector<uint8_t> start_aligned;
        if (holes_.empty()) {
            if (std::abs(length - known) > kSlipAllowed) continue;
            start_aligned = Pack(bits_, 0, static_cast<size_t>(bytes));
            if (length != known) {
                MendChunks(start_aligned, Pack(bits_, known - length, static_cast<size_t>(bytes)));
            }
        } else {
            // The bits before the last hole from the start, those after it
            // against the end; where they overlap, the hole took bits for pulses.
            std::vector<uint8_t> before;
            size_t next = 0;
            for (size_t h = 0; h + 1 < holes_.size(); ++h) {
                while (next < holes_[h].at) before.push_back(bits_[next++]);
                before.insert(before.end(), static_cast<size_t>(std::llround(holes_[h].estimate)),
                              0);
            }
            while (next < holes_.back().at) before.push_back(bits_[next++]);
            const auto after = static_cast<int64_t>(bits_.size() - next);
            const int64_t free = length - static_cast<int64_t>(before.size()) - after;
            if (free < -kSlipAllowed || free > free_estimate + 2 * kSlipAllowed) continue;
            std::vector<uint8_t> laid(static_cast<size_t>(length), 0);
            std::copy_n(before.begin(), std::min(before.size(), laid.size()), laid.begin());
            for (int64_t i = std::max<int64_t>(0, after - length); i < after; ++i) {
                laid[static_cast<size_t>(length - after + i)] =
                    bits_[next + static_cast<size_t>(i)];
            }
            start_aligned = Pack(laid, 0, static_cast<size_t>(bytes));
        }
        const Verdict verdict = Verify(start_aligned);
        const double score = (verdict.whole ? 1e6 : 0) + 1e3 * verdict.good_chunks -
                             std::abs(static_cast<double>(length) - total_estimate);
        if (score > best_score) {
            best_score = score;
            best = std::move(start_aligned);
        }
    }
    return best;
}
