// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <random>
#include <span>
#include <vector>

#include "progress.h"
#include "synthesis.h"
#include "tape_image.h"
#include "timing.h"
#include "wave_file.h"

// A tape's signal as a recording might bring it back: other rates and speeds,
// wow and flutter, a worn head, hum filters, noise, dropouts. Each step keeps
// track of where every block's leader starts.

namespace degraded {

inline constexpr double kSynthesisRate = 44100;

struct Recording {
    std::vector<float> samples;
    double rate = kSynthesisRate;
    std::vector<double> leader_starts;  // in samples of this recording
};

// Where each block lies in the synthesized signal, in samples at 44100/s.
struct BlockPlace {
    int64_t leader_start = 0;
    std::vector<int64_t> byte_starts;
    int64_t end = 0;  // after the closing pulse
};

inline std::vector<BlockPlace> PlaceBlocks(const TapeImage& tape, Speed speed) {
    const PulseTiming timing = TimingOf(speed);
    std::vector<BlockPlace> places;
    int64_t at = 0;
    for (int32_t n = 1; n <= tape.BlockCount(); ++n) {
        if (n > 1) at += kGapSamples;
        BlockPlace place;
        place.leader_start = at;
        at += int64_t{kLeaderPulses} * timing.leader + timing.sync;
        for (const uint8_t byte : tape.Block(n)) {
            place.byte_starts.push_back(at);
            for (int bit = 0; bit < 8; ++bit) at += (byte >> bit) & 1 ? timing.bit1 : timing.bit0;
        }
        at += int64_t{kTrailerPulses} * timing.leader + timing.leader / 2 + timing.sync -
              timing.sync / 2;
        place.end = at;
        places.push_back(std::move(place));
    }
    return places;
}

class MemorySink final : public SampleSink {
public:
    bool Write(std::span<const uint8_t> samples) override {
        samples_.insert(samples_.end(), samples.begin(), samples.end());
        return true;
    }
    const std::vector<uint8_t>& Samples() const { return samples_; }

private:
    std::vector<uint8_t> samples_;
};

class QuietProgress final : public Progress {
public:
    void Emit(const Event&) override {}
};

inline Recording Synthesized(const TapeImage& tape, Speed speed) {
    MemorySink sink;
    QuietProgress quiet;
    TapeSignal signal(tape, speed);
    Synthesize(signal, sink, quiet);
    Recording recording;
    recording.samples.reserve(sink.Samples().size());
    for (const uint8_t s : sink.Samples()) {
        recording.samples.push_back((static_cast<float>(s) - 128) / 128);
    }
    for (const BlockPlace& place : PlaceBlocks(tape, speed)) {
        recording.leader_starts.push_back(static_cast<double>(place.leader_start));
    }
    return recording;
}

// How the tape moved past the head: a steady speed (1.12 runs 12% fast) with
// wow and flutter, each a sine of the given depth.
struct Motion {
    double speed = 1;
    double wow = 0, wow_hz = 1;
    double flutter = 0, flutter_hz = 20;

    // Seconds of tape read after t seconds of playing.
    double TapeTime(double t) const {
        const double w = 2 * std::numbers::pi * wow_hz, f = 2 * std::numbers::pi * flutter_hz;
        return speed * (t + wow / w * (1 - std::cos(w * t)) + flutter / f * (1 - std::cos(f * t)));
    }
};

// Band-limited resampling at a time-varying position: a Hann-windowed sinc,
// its cutoff below both rates' Nyquist frequency.
inline Recording Resample(const Recording& in, double rate, const Motion& motion = {}) {
    constexpr int kZeros = 12;
    constexpr int kSteps = 512;
    static const std::vector<double> kernel = [] {
        std::vector<double> h(kZeros * kSteps + 2);
        for (size_t i = 0; i < h.size(); ++i) {
            const double z = static_cast<double>(i) / kSteps;
            const double sinc =
                z == 0 ? 1 : std::sin(std::numbers::pi * z) / (std::numbers::pi * z);
            const double window =
                z >= kZeros ? 0 : 0.5 + 0.5 * std::cos(std::numbers::pi * z / kZeros);
            h[i] = sinc * window;
        }
        return h;
    }();
    const double fastest = motion.speed * (1 + motion.wow + motion.flutter);
    const double cutoff = 0.92 * std::min(1.0, rate / (in.rate * fastest));
    const double reach = kZeros / cutoff;
    Recording out;
    out.rate = rate;
    const auto size = static_cast<int64_t>(in.samples.size());
    size_t marker = 0;
    for (int64_t n = 0;; ++n) {
        const double u = motion.TapeTime(static_cast<double>(n) / rate) * in.rate;
        if (u >= static_cast<double>(size)) break;
        while (marker < in.leader_starts.size() && in.leader_starts[marker] <= u) {
            out.leader_starts.push_back(static_cast<double>(n));
            ++marker;
        }
        const auto first = std::max<int64_t>(0, static_cast<int64_t>(std::ceil(u - reach)));
        const auto last = std::min<int64_t>(size - 1, static_cast<int64_t>(std::floor(u + reach)));
        double sum = 0;
        for (int64_t k = first; k <= last; ++k) {
            const double z = std::abs(u - static_cast<double>(k)) * cutoff * kSteps;
            const auto i = static_cast<size_t>(z);
            const double frac = z - static_cast<double>(i);
            sum += in.samples[static_cast<size_t>(k)] *
                   (kernel[i] + frac * (kernel[i + 1] - kernel[i]));
        }
        out.samples.push_back(static_cast<float>(sum * cutoff));
    }
    return out;
}

inline void Scale(Recording& r, double gain) {
    for (float& s : r.samples) s = static_cast<float>(s * gain);
}

// A constant offset plus a slow wander of a tenth of it.
inline void Offset(Recording& r, double dc) {
    for (size_t i = 0; i < r.samples.size(); ++i) {
        const double t = static_cast<double>(i) / r.rate;
        r.samples[i] = static_cast<float>(
            r.samples[i] + dc * (1 + 0.1 * std::sin(2 * std::numbers::pi * 0.3 * t)));
    }
}

inline void Clip(Recording& r, double gain) {
    for (float& s : r.samples) s = static_cast<float>(std::clamp(s * gain, -1.0, 1.0));
}

// Second-order Butterworth, as a worn head rolls the top off.
inline void LowPass(Recording& r, double hz) {
    const double w = 2 * std::numbers::pi * hz / r.rate;
    const double alpha = std::sin(w) / std::numbers::sqrt2, cw = std::cos(w), a0 = 1 + alpha;
    const double b0 = (1 - cw) / 2 / a0, b1 = (1 - cw) / a0, a1 = -2 * cw / a0,
                 a2 = (1 - alpha) / a0;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
    for (float& s : r.samples) {
        const double y = b0 * s + b1 * x1 + b0 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = s;
        y2 = y1;
        y1 = y;
        s = static_cast<float>(y);
    }
}

// First order, as an AC-coupled input: long pulses droop.
inline void HighPass(Recording& r, double hz) {
    const double rc = 1 / (2 * std::numbers::pi * hz), dt = 1 / r.rate, a = rc / (rc + dt);
    double x_before = 0, y = 0;
    for (float& s : r.samples) {
        y = a * (y + s - x_before);
        x_before = s;
        s = static_cast<float>(y);
    }
}

inline double Power(const std::vector<float>& samples) {
    double sum = 0, square = 0;
    for (const float s : samples) {
        sum += s;
        square += static_cast<double>(s) * s;
    }
    const double n = static_cast<double>(samples.size());
    return square / n - (sum / n) * (sum / n);
}

inline void AddNoise(Recording& r, double snr_db, uint32_t seed) {
    const double sigma = std::sqrt(Power(r.samples) / std::pow(10, snr_db / 10));
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0, sigma);
    for (float& s : r.samples) s = static_cast<float>(s + noise(random));
}

inline Recording Noise(double seconds, double rate, double sigma, uint32_t seed) {
    Recording r;
    r.rate = rate;
    std::mt19937 random(seed);
    std::normal_distribution<double> noise(0, sigma);
    r.samples.resize(static_cast<size_t>(seconds * rate));
    for (float& s : r.samples) s = static_cast<float>(noise(random));
    return r;
}

// A dropout: the signal gone for a while.
inline void Silence(Recording& r, int64_t from, double seconds) {
    const auto end = std::min(r.samples.size(), static_cast<size_t>(from + seconds * r.rate));
    std::fill(r.samples.begin() + from, r.samples.begin() + static_cast<ptrdiff_t>(end), 0.0f);
}

// Crackle: full-scale spikes of either sign on about a third of the samples.
inline void Spikes(Recording& r, int64_t from, double seconds, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> draw(0, 1);
    const auto end = std::min(r.samples.size(), static_cast<size_t>(from + seconds * r.rate));
    for (auto i = static_cast<size_t>(from); i < end; ++i) {
        const double d = draw(random);
        if (d < 0.17) r.samples[i] = 0.9f;
        if (d > 0.83) r.samples[i] = -0.9f;
    }
}

// Oxide dropouts: the level falls to depth for 10 to 80 ms (within 2 ms) and
// rises again, every 0.15 to 0.5 s.
inline void Dropouts(Recording& r, double depth, uint32_t seed) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> gap(0.15, 0.5), length(0.01, 0.08);
    constexpr double kRamp = 0.002;
    for (double t = gap(random); t * r.rate < static_cast<double>(r.samples.size());
         t += gap(random)) {
        const double held = length(random);
        const auto from = static_cast<size_t>(t * r.rate);
        const auto end =
            std::min(r.samples.size(), static_cast<size_t>((t + held + 2 * kRamp) * r.rate));
        for (size_t i = from; i < end; ++i) {
            const double u = static_cast<double>(i) / r.rate - t;
            const double fall = std::clamp(std::min(u, held + 2 * kRamp - u) / kRamp, 0.0, 1.0);
            r.samples[i] = static_cast<float>(r.samples[i] * (1 - (1 - depth) * fall));
        }
        t += held + 2 * kRamp;
    }
}

// The level falls evenly (in decibels) to the given share by the end.
inline void Fade(Recording& r, double to) {
    const double n = static_cast<double>(r.samples.size());
    for (size_t i = 0; i < r.samples.size(); ++i) {
        r.samples[i] = static_cast<float>(r.samples[i] * std::pow(to, static_cast<double>(i) / n));
    }
}

// Clicks: one or two samples at full scale, of either sign, per_second of
// them at random.
inline void Clicks(Recording& r, double per_second, uint32_t seed) {
    std::mt19937 random(seed);
    std::exponential_distribution<double> gap(per_second);
    std::uniform_int_distribution<int> kind(0, 3);
    for (double t = gap(random); t * r.rate + 2 < static_cast<double>(r.samples.size());
         t += gap(random)) {
        const auto i = static_cast<size_t>(t * r.rate);
        const int k = kind(random);
        const float level = k & 1 ? 1.0f : -1.0f;
        r.samples[i] = level;
        if (k & 2) r.samples[i + 1] = level;
    }
}

// A block's pulse for one bit made again at length samples, high half then
// low, as a stretched or worn spot of tape gives it. Bends move what follows:
// make them from the last on, so that places still hold for those before.
inline void BendPulse(Recording& r, const TapeImage& tape, const std::vector<BlockPlace>& places,
                      int32_t block, size_t byte, int bit, int32_t length, Speed speed) {
    const PulseTiming t = TimingOf(speed);
    const auto bytes = tape.Block(block);
    int64_t pulse = places[static_cast<size_t>(block - 1)].byte_starts[byte];
    for (int j = 0; j < bit; ++j) pulse += (bytes[byte] >> j) & 1 ? t.bit1 : t.bit0;
    const int32_t period = (bytes[byte] >> bit) & 1 ? t.bit1 : t.bit0;
    const float high = r.samples[static_cast<size_t>(pulse)];
    const float low = r.samples[static_cast<size_t>(pulse + period - 1)];
    std::vector<float> made(static_cast<size_t>(length / 2), high);
    made.insert(made.end(), static_cast<size_t>(length - length / 2), low);
    r.samples.erase(r.samples.begin() + pulse, r.samples.begin() + pulse + period);
    r.samples.insert(r.samples.begin() + pulse, made.begin(), made.end());
}

inline void Pad(Recording& r, double seconds) {
    r.samples.insert(r.samples.end(), static_cast<size_t>(seconds * r.rate), 0.0f);
}

}  // namespace degraded
