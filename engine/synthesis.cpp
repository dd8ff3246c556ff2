#include <cstdint>
#include <limits>
#include <string>
#include <utility>

#include "conversion.h"

namespace {

constexpr int32_t kGapSamples = 100000;  // about 2.27 s of high level between blocks
constexpr int32_t kLeaderPulses = 5000;
constexpr int32_t kTrailerPulses = 4;

// The most samples a block of this many bytes can take: gap, leader and
// trailer, sync, closing pulse, and every bit at the longer 0-bit period.
size_t BlockBufferSize(const WaveFormat& wave, size_t bytes) {
    const auto closing =
        static_cast<size_t>(wave.LeaderPeriod / 2 + wave.SyncPeriod - wave.SyncPeriod / 2);
    return kGapSamples +
           static_cast<size_t>(kLeaderPulses + kTrailerPulses) *
               static_cast<size_t>(wave.LeaderPeriod) +
           static_cast<size_t>(wave.SyncPeriod) + closing +
           8 * bytes * static_cast<size_t>(wave.Bit0Period);
}

// Whether the longest signal the blocks can make fits in one wave file, and each
// block's in one sample buffer: a large file that is not a tape image would
// otherwise need gigabytes for nothing, or overrun the 32-bit sample count.
bool SignalFitsWaveFile(const Conversion& tape) {
    constexpr uint64_t kRoom = std::numeric_limits<uint32_t>::max() - kWaveHeaderSize;
    constexpr uint64_t kBlockRoomInSamples = std::numeric_limits<int32_t>::max();
    uint64_t samples = 0;
    for (int32_t n = 1; n <= tape.BlockCount(); ++n) {
        const uint64_t block = BlockBufferSize(tape, tape.Block(n).size());
        if (block > kBlockRoomInSamples) return false;
        samples += block;
    }
    return samples <= kRoom;
}

}  // namespace

void Conversion::TapeToWave() {
    if (!Loaded || !Valid) return;
    SetTickedSpeed();
    deck_.Report("..Building audio...");
    if (!SignalFitsWaveFile(*this)) {
        Valid = false;
        deck_.ReportFailure("Tape too long for a wave file");
        return;
    }
    CreateWaveFile();
    if (!Valid) return;
    const SignalPieces pieces = MakeSignalPieces();
    const int32_t blocks = BlockCount();
    for (int32_t n = 1; n <= blocks; ++n) {
        if (!WriteBlockSignal(n, Block(n), pieces)) return;
        deck_.Report("....Block " + std::to_string(n) + " written");
    }
    FinishWaveFile();
}

void Conversion::SetTickedSpeed() {
    if (deck_.mnuHalf.Checked) SetTiming(kHalfTiming);
    if (deck_.mnuNormal.Checked) SetTiming(kNormalTiming);
    if (deck_.mnuMax.Checked) SetTiming(kMaxTiming);
}

// Made once per run by the same AddPulse, so that a block is built from
// copies and a data byte costs one.
SignalPieces Conversion::MakeSignalPieces() {
    SignalPieces pieces;
    for (int32_t i = 0; i < kLeaderPulses; ++i) AddPulse(LeaderPeriod);
    pieces.Leader = TakeSamples();
    for (int value = 0; value < 256; ++value) {
        Bits.Value = value;
        Bits.Split();
        for (int bit = 7; bit >= 0; --bit) AddPulse(Bits.Bit[bit] ? Bit1Period : Bit0Period);
        pieces.Bytes[static_cast<size_t>(value)] = TakeSamples();
    }
    return pieces;
}

std::vector<uint8_t> Conversion::TakeSamples() {
    Used = 0;
    return std::exchange(Samples, {});
}

bool Conversion::WriteBlockSignal(int32_t n, std::span<const uint8_t> block,
                                  const SignalPieces& pieces) {
    Samples.clear();
    Samples.reserve(BlockBufferSize(*this, block.size()));
    Used = 0;
    if (n > 1) AddLevel(HighLevel, kGapSamples);
    AddSamples(pieces.Leader);
    AddPulse(SyncPeriod);
    for (const uint8_t byte : block) {
        deck_.ProcessMessages();
        AddSamples(pieces.Bytes[byte]);
    }
    for (int32_t i = 0; i < kTrailerPulses; ++i) AddPulse(LeaderPeriod);
    AddLevel(HighLevel, LeaderPeriod / 2);
    AddLevel(LowLevel, SyncPeriod - SyncPeriod / 2);
    SampleCount = Used;
    AppendSamples();
    Samples = {};
    return Valid;
}
