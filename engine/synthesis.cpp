// SPDX-License-Identifier: GPL-2.0-or-later
#include "synthesis.h"

#include <algorithm>
#include <limits>

namespace {

// Samples pulled from the signal at a time on their way to a sink.
constexpr int64_t kPieceSamples = 1 << 20;

// The most samples a block of this many bytes can take: gap, leader and
// trailer, sync, closing pulse, and every bit at the longer 0-bit period.
uint64_t MostBlockSamples(const PulseTiming& timing, uint64_t bytes) {
    const auto closing = static_cast<uint64_t>(timing.leader / 2 + timing.sync - timing.sync / 2);
    return kGapSamples +
           static_cast<uint64_t>(kLeaderPulses + kTrailerPulses) *
               static_cast<uint64_t>(timing.leader) +
           static_cast<uint64_t>(timing.sync) + closing +
           8 * bytes * static_cast<uint64_t>(timing.bit0);
}

event::BlockSynthesized Written(const BlockTiming& block) {
    return {block.block, block.end_sample, block.Samples(), block.GapSamples()};
}

}  // namespace

void AppendPulse(std::vector<uint8_t>& samples, int32_t period) {
    samples.insert(samples.end(), static_cast<size_t>(period / 2), kHighLevel);
    samples.insert(samples.end(), static_cast<size_t>(period - period / 2), kLowLevel);
}

bool SignalFitsWaveFile(const TapeImage& tape, Speed speed) {
    constexpr uint64_t kRoom = std::numeric_limits<uint32_t>::max() - kWaveHeaderSize;
    constexpr uint64_t kBlockRoomInSamples = std::numeric_limits<int32_t>::max();
    uint64_t samples = 0;
    for (int32_t n = 1; n <= tape.BlockCount(); ++n) {
        const uint64_t block = MostBlockSamples(TimingOf(speed), tape.Block(n).size());
        if (block > kBlockRoomInSamples) return false;
        samples += block;
    }
    return samples <= kRoom;
}

bool Synthesize(TapeSignal& signal, SampleSink& sink, Progress& progress) {
    signal.SeekToSample(0);
    std::vector<uint8_t> piece;
    for (const BlockTiming& block : signal.Blocks()) {
        for (int64_t left; (left = block.end_sample - signal.PositionInSamples()) > 0;) {
            piece.resize(static_cast<size_t>(std::min(left, kPieceSamples)));
            piece.resize(signal.Read(piece));
            if (piece.empty() || !sink.Write(piece)) return false;
        }
        progress.Emit(Written(block));
    }
    return true;
}

void TellBlocks(const TapeSignal& signal, Progress& progress) {
    for (const BlockTiming& block : signal.Blocks()) progress.Emit(Written(block));
}
