// SPDX-License-Identifier: GPL-2.0-or-later
#include "synthesis.h"

#include <array>
#include <bit>
#include <limits>

namespace {

// The pieces of signal that every block repeats, at one speed.
struct SignalPieces {
    std::vector<uint8_t> leader;                  // the leader's 5000 pulses
    std::array<std::vector<uint8_t>, 256> bytes;  // each value's 8 pulses, LSB first
};

void AppendLevel(std::vector<uint8_t>& samples, uint8_t level, int32_t count) {
    if (count > 0) samples.insert(samples.end(), static_cast<size_t>(count), level);
}

// Made once per run by the same AppendPulse, so that a block is built from
// copies and a data byte costs one.
SignalPieces MakeSignalPieces(const PulseTiming& timing) {
    SignalPieces pieces;
    for (int32_t i = 0; i < kLeaderPulses; ++i) AppendPulse(pieces.leader, timing.leader);
    BitByte bits;
    for (int value = 0; value < 256; ++value) {
        bits.value = value;
        bits.Split();
        auto& samples = pieces.bytes[static_cast<size_t>(value)];
        for (int bit = 7; bit >= 0; --bit) {
            AppendPulse(samples, bits.bit[bit] ? timing.bit1 : timing.bit0);
        }
    }
    return pieces;
}

// The most samples a block of this many bytes can take: gap, leader and
// trailer, sync, closing pulse, and every bit at the longer 0-bit period.
size_t BlockBufferSize(const PulseTiming& timing, size_t bytes) {
    const auto closing = static_cast<size_t>(timing.leader / 2 + timing.sync - timing.sync / 2);
    return kGapSamples +
           static_cast<size_t>(kLeaderPulses + kTrailerPulses) *
               static_cast<size_t>(timing.leader) +
           static_cast<size_t>(timing.sync) + closing +
           8 * bytes * static_cast<size_t>(timing.bit0);
}

std::vector<uint8_t> BlockSignal(int32_t n, std::span<const uint8_t> block,
                                 const PulseTiming& timing, const SignalPieces& pieces,
                                 Progress& progress) {
    std::vector<uint8_t> samples;
    samples.reserve(BlockBufferSize(timing, block.size()));
    if (n > 1) AppendLevel(samples, kHighLevel, kGapSamples);
    samples.insert(samples.end(), pieces.leader.begin(), pieces.leader.end());
    AppendPulse(samples, timing.sync);
    for (const uint8_t byte : block) {
        progress.LetEventsRun();
        samples.insert(samples.end(), pieces.bytes[byte].begin(), pieces.bytes[byte].end());
    }
    for (int32_t i = 0; i < kTrailerPulses; ++i) AppendPulse(samples, timing.leader);
    AppendLevel(samples, kHighLevel, timing.leader / 2);
    AppendLevel(samples, kLowLevel, timing.sync - timing.sync / 2);
    return samples;
}

}  // namespace

void AppendPulse(std::vector<uint8_t>& samples, int32_t period) {
    AppendLevel(samples, kHighLevel, period / 2);
    AppendLevel(samples, kLowLevel, period - period / 2);
}

bool SignalFitsWaveFile(const TapeImage& tape, Speed speed) {
    constexpr uint64_t kRoom = std::numeric_limits<uint32_t>::max() - kWaveHeaderSize;
    constexpr uint64_t kBlockRoomInSamples = std::numeric_limits<int32_t>::max();
    uint64_t samples = 0;
    for (int32_t n = 1; n <= tape.BlockCount(); ++n) {
        const uint64_t block = BlockBufferSize(TimingOf(speed), tape.Block(n).size());
        if (block > kBlockRoomInSamples) return false;
        samples += block;
    }
    return samples <= kRoom;
}

int64_t SignalSamples(const TapeImage& tape, Speed speed) {
    const PulseTiming timing = TimingOf(speed);
    int64_t samples = 0;
    for (int32_t n = 1; n <= tape.BlockCount(); ++n) {
        if (n > 1) samples += kGapSamples;
        samples += int64_t{kLeaderPulses + kTrailerPulses} * timing.leader + timing.sync +
                   timing.leader / 2 + (timing.sync - timing.sync / 2);
        for (const uint8_t byte : tape.Block(n)) {
            const int ones = std::popcount(byte);
            samples += int64_t{ones} * timing.bit1 + int64_t{8 - ones} * timing.bit0;
        }
    }
    return samples;
}

bool Synthesize(const TapeImage& tape, Speed speed, SampleSink& sink, Progress& progress) {
    const PulseTiming timing = TimingOf(speed);
    const SignalPieces pieces = MakeSignalPieces(timing);
    int64_t written = 0;
    for (int32_t n = 1; n <= tape.BlockCount(); ++n) {
        const std::vector<uint8_t> samples =
            BlockSignal(n, tape.Block(n), timing, pieces, progress);
        if (!sink.Write(samples)) return false;
        written += static_cast<int64_t>(samples.size());
        progress.Emit(event::BlockSynthesized{n, written, static_cast<int64_t>(samples.size()),
                                              n > 1 ? kGapSamples : 0});
    }
    return true;
}
