// SPDX-License-Identifier: GPL-2.0-or-later
#include "pulse_sequence.h"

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

struct Place {
    double score = -std::numeric_limits<double>::infinity();
    double at = 0;  // where the last pulse of the best sequence to it ended
    int32_t previous = -1;
    uint8_t bit = 0;
};

}  // namespace

std::optional<std::vector<SequenceBit>> ReadPulseSequence(const PulseStretch& stretch) {
    const double step = stretch.period1 / kPlacesPerPeriod1;
    const double first = stretch.start - stretch.start_reach;
    const double last = stretch.end + stretch.end_reach;
    const auto size = static_cast<int64_t>(stretch.signal.size());
    if (stretch.pulses == 0 || !(step > 0) || stretch.period0 <= stretch.period1 ||
        stretch.heard.size() != stretch.pulses || !(first >= static_cast<double>(stretch.from)) ||
        !(last + 2 <= static_cast<double>(stretch.from + size)) || last <= first ||
        stretch.end - stretch.start > static_cast<double>(stretch.pulses) * stretch.period0 +
                                          stretch.start_reach + stretch.end_reach) {
        return std::nullopt;
    }
    // The area under the signal up to each sample, the signal taken as straight between them.
    std::vector<double> areas(stretch.signal.size());
    for (size_t i = 1; i < areas.size(); ++i) {
        areas[i] = areas[i - 1] + 0.5 * (stretch.signal[i - 1] + stretch.signal[i]);
    }
    const auto area_at = [&](double time) {
        const double t = time - static_cast<double>(stretch.from);
        const auto i = static_cast<size_t>(t);
        const double f = t - static_cast<double>(i);
        const double at = stretch.signal[i], next = stretch.signal[i + 1];
        return areas[i] + f * (at + 0.5 * f * (next - at));
    };
    // A pulse from x with its middle at m and its end at e matches 2 A(m) - A(x) - A(e).
    const double sign = stretch.rising ? 1 : -1;
    const auto match = [&](double x, double period) {
        return sign * (2 * area_at(x + period / 2) - area_at(x) - area_at(x + period));
    };

    const auto place_of = [&](double time) {
        return static_cast<size_t>(std::lround((time - first) / step));
    };
    const size_t places = place_of(last) + 1;
    // The pulses heard to begin before each place.
    std::vector<int32_t> heard_before(places);
    for (size_t p = 0, k = 0; p < places; ++p) {
        const double time = first + (static_cast<double>(p) - 0.5) * step;
        while (k < stretch.heard.size() && stretch.heard[k] < time) ++k;
        heard_before[p] = static_cast<int32_t>(k);
    }
    // Each place holds, for each count of pulses about the heard one, the best sequence to it.
    std::vector<Place> grid(places * kLayers);
    const auto state = [&](size_t p, int32_t count) -> Place* {
        const int32_t layer = count - heard_before[p] + kStray;
        if (layer < 0 || layer >= static_cast<int32_t>(kLayers)) return nullptr;
        return &grid[p * kLayers + static_cast<size_t>(layer)];
    };
    for (size_t p = 0; p <= place_of(stretch.start + stretch.start_reach); ++p) {
        if (Place* start = state(p, 0)) *start = {0, first + static_cast<double>(p) * step};
    }
    const double periods[2] = {stretch.period0, stretch.period1};
    for (size_t p = 0; p < places; ++p) {
        for (size_t layer = 0; layer < kLayers; ++layer) {
            const Place from = grid[p * kLayers + layer];
            if (!std::isfinite(from.score)) continue;
            const int32_t count = heard_before[p] + static_cast<int32_t>(layer) - kStray;
            if (count >= static_cast<int32_t>(stretch.pulses)) continue;
            for (uint8_t bit = 0; bit < 2; ++bit) {
                const double to = from.at + periods[bit];
                if (to > last) continue;
                Place* next = state(place_of(to), count + 1);
                const double score = from.score + match(from.at, periods[bit]);
                if (next == nullptr || score <= next->score) continue;
                *next = {score, to, static_cast<int32_t>(p * kLayers + layer), bit};
            }
        }
    }
    const Place* best = nullptr;
    for (size_t p = place_of(stretch.end - stretch.end_reach); p < places; ++p) {
        const Place* end = state(p, static_cast<int32_t>(stretch.pulses));
        if (end != nullptr && std::isfinite(end->score) && (!best || end->score > best->score)) {
            best = end;
        }
    }
    if (best == nullptr) return std::nullopt;
    std::vector<SequenceBit> bits(stretch.pulses);
    for (size_t k = stretch.pulses; k-- > 0;) {
        const Place& previous = grid[static_cast<size_t>(best->previous)];
        bits[k] = {previous.at, best->bit};
        best = &previous;
    }
    return bits;
}
