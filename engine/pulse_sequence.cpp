// SPDX-License-Identifier: GPL-2.0-or-later
#include "pulse_sequence.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Places a pulse may start at, per 1 bit's period: half a sample at Normal
// and 44.1 kHz. Each place keeps where its best sequence truly ended, so the
// places only sort the sequences, and the periods are never rounded.
constexpr double kPlacesPerPeriod1 = 28;
// Pulses a sequence may be ahead of those heard by the same time, or behind.
constexpr int32_t kStray = 2;
constexpr size_t kLayers = 2 * kStray + 1;

}  // namespace

PulseSequence::PulseSequence(const PulseStretch& stretch)
    : pulses_(stretch.pulses),
      first_(stretch.start - stretch.start_reach),
      step_(stretch.period1 / kPlacesPerPeriod1),
      end_reach_(stretch.end_reach) {
    const double last = stretch.end + stretch.end_reach;
    const auto size = static_cast<int64_t>(stretch.signal.size());
    if (stretch.pulses == 0 || !(step_ > 0) || stretch.period0 <= stretch.period1 ||
        stretch.heard.size() != stretch.pulses || !(first_ >= static_cast<double>(stretch.from)) ||
        !(last + 2 <= static_cast<double>(stretch.from + size)) || last <= first_ ||
        stretch.end - stretch.start > static_cast<double>(stretch.pulses) * stretch.period0 +
                                          stretch.start_reach + stretch.end_reach) {
        return;
    }
    // The area under the stretch's own signal up to each sample, the signal
    // taken as straight between them.
    const auto lo = static_cast<size_t>(first_ - static_cast<double>(stretch.from));
    const auto hi = static_cast<size_t>(last - static_cast<double>(stretch.from)) + 2;
    const std::span<const float> signal = stretch.signal.subspan(lo, hi - lo);
    const double origin = static_cast<double>(stretch.from) + static_cast<double>(lo);
    std::vector<double> areas(signal.size());
    for (size_t i = 1; i < areas.size(); ++i) {
        areas[i] = areas[i - 1] + 0.5 * (signal[i - 1] + signal[i]);
    }
    const auto area_at = [&](double time) {
        const double t = time - origin;
        const auto i = static_cast<size_t>(t);
        const double f = t - static_cast<double>(i);
        const double at = signal[i], next = signal[i + 1];
        return areas[i] + f * (at + 0.5 * f * (next - at));
    };
    // A pulse from x with its middle at m and its end at e matches 2 A(m) - A(x) - A(e).
    const double sign = stretch.rising ? 1 : -1;
    const auto match = [&](double x, double at_x, double period) {
        return sign * (2 * area_at(x + period / 2) - at_x - area_at(x + period));
    };

    places_ = PlaceOf(last) + 1;
    heard_before_.resize(places_);
    for (size_t p = 0, k = 0; p < places_; ++p) {
        const double time = first_ + (static_cast<double>(p) - 0.5) * step_;
        while (k < stretch.heard.size() && stretch.heard[k] < time) ++k;
        heard_before_[p] = static_cast<int32_t>(k);
    }
    const size_t states = places_ * kLayers;
    scores_.assign(states, -std::numeric_limits<double>::infinity());
    ends_.assign(states, 0);
    previous_.assign(states, -1);
    last_bits_.assign(states, 0);
    for (size_t p = 0; p <= PlaceOf(stretch.start + stretch.start_reach); ++p) {
        if (const auto start = State(p, 0)) {
            scores_[*start] = 0;
            ends_[*start] = first_ + static_cast<double>(p) * step_;
        }
    }
    const double periods[2] = {stretch.period0, stretch.period1};
    for (size_t from = 0; from < states; ++from) {
        if (!std::isfinite(scores_[from])) continue;
        const size_t p = from / kLayers;
        const int32_t count = heard_before_[p] + static_cast<int32_t>(from % kLayers) - kStray;
        if (count >= static_cast<int32_t>(pulses_)) continue;
        const double at_start = area_at(ends_[from]);
        for (uint8_t bit = 0; bit < 2; ++bit) {
            const double to = ends_[from] + periods[bit];
            if (to > last) continue;
            const std::optional<size_t> next = State(PlaceOf(to), count + 1);
            const double score = scores_[from] + match(ends_[from], at_start, periods[bit]);
            if (!next || score <= scores_[*next]) continue;
            scores_[*next] = score;
            ends_[*next] = to;
            previous_[*next] = static_cast<int32_t>(from);
            last_bits_[*next] = bit;
        }
    }
}

// Every time asked for lies at or after the first place.
size_t PulseSequence::PlaceOf(double time) const {
    return static_cast<size_t>((time - first_) / step_ + 0.5);
}

std::optional<size_t> PulseSequence::State(size_t place, int32_t count) const {
    const int32_t layer = count - heard_before_[place] + kStray;
    if (layer < 0 || layer >= static_cast<int32_t>(kLayers)) return std::nullopt;
    return place * kLayers + static_cast<size_t>(layer);
}

std::optional<std::vector<SequenceBit>> PulseSequence::EndingAt(double end) const {
    if (places_ == 0 || !(end - end_reach_ >= first_)) return std::nullopt;
    const size_t to = std::min(places_, PlaceOf(end + end_reach_) + 1);
    std::optional<size_t> best;
    for (size_t p = PlaceOf(end - end_reach_); p < to; ++p) {
        const std::optional<size_t> state = State(p, static_cast<int32_t>(pulses_));
        if (state && std::isfinite(scores_[*state]) && (!best || scores_[*state] > scores_[*best]))
            best = state;
    }
    if (!best) return std::nullopt;
    std::vector<SequenceBit> bits(pulses_);
    for (size_t k = pulses_, at = *best; k-- > 0;) {
        const auto before = static_cast<size_t>(previous_[at]);
        bits[k] = {ends_[before], last_bits_[at]};
        at = before;
    }
    return bits;
}
