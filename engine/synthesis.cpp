#include <string>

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

}  // namespace

void Conversion::TapeToWave() {
    if (!Loaded || !Valid) return;
    SetTickedSpeed();
    deck_.Report("..Building audio...");
    CreateWaveFile();
    if (!Valid) return;
    const ByteSignals bytes = MakeByteSignals();
    const int32_t blocks = BlockCount();
    for (int32_t n = 1; n <= blocks; ++n) {
        if (!WriteBlockSignal(n, Block(n), bytes)) return;
        deck_.Report("....Block " + std::to_string(n) + " written");
    }
    FinishWaveFile();
}

void Conversion::SetTickedSpeed() {
    if (deck_.mnuHalf.Checked) SetTiming(kHalfTiming);
    if (deck_.mnuNormal.Checked) SetTiming(kNormalTiming);
    if (deck_.mnuMax.Checked) SetTiming(kMaxTiming);
}

// Each byte's eight pulses, least significant bit first, made once by Split
// and AddPulse, so that a data byte costs one copy.
ByteSignals Conversion::MakeByteSignals() {
    ByteSignals signals;
    for (int value = 0; value < 256; ++value) {
        Samples.clear();
        Used = 0;
        Bits.Value = value;
        Bits.Split();
        for (int bit = 7; bit >= 0; --bit) AddPulse(Bits.Bit[bit] ? Bit1Period : Bit0Period);
        signals[static_cast<size_t>(value)] = Samples;
    }
    Samples = {};
    return signals;
}

bool Conversion::WriteBlockSignal(int32_t n, std::span<const uint8_t> block,
                                  const ByteSignals& bytes) {
    Samples.resize(BlockBufferSize(*this, block.size()));
    Used = 0;
    if (n > 1) AddLevel(HighLevel, kGapSamples);
    for (int32_t i = 0; i < kLeaderPulses; ++i) AddPulse(LeaderPeriod);
    AddPulse(SyncPeriod);
    for (const uint8_t byte : block) {
        deck_.ProcessMessages();
        AddSamples(bytes[byte]);
    }
    for (int32_t i = 0; i < kTrailerPulses; ++i) AddPulse(LeaderPeriod);
    AddLevel(HighLevel, LeaderPeriod / 2);
    AddLevel(LowLevel, SyncPeriod - SyncPeriod / 2);
    SampleCount = Used;
    Samples.resize(static_cast<size_t>(Used));
    AppendSamples();
    Samples = {};
    return Valid;
}
