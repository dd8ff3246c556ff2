#include "wave_file.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

constexpr size_t kRiffSizeOffset = 4;
constexpr size_t kDataSizeOffset = 40;
constexpr uint32_t kRiffSizeWhenCreated = 36;
constexpr auto kHeaderLength = static_cast<int64_t>(kWaveHeaderSize);

void PutLe(WaveHeaderBytes& header, size_t offset, uint32_t value, size_t size) {
    for (size_t b = 0; b < size; ++b) header[offset + b] = static_cast<uint8_t>(value >> (8 * b));
}

void PutTag(WaveHeaderBytes& header, size_t offset, const char (&tag)[5]) {
    std::memcpy(header.data() + offset, tag, 4);
}

WaveHeaderBytes NewHeader(int32_t samplesPerSecond, int16_t blockAlign, int16_t channels) {
    WaveHeaderBytes header{};
    const auto bitsPerSample = static_cast<uint32_t>(channels ? blockAlign / channels * 8 : 0);
    PutTag(header, 0, "RIFF");
    PutLe(header, kRiffSizeOffset, kRiffSizeWhenCreated, 4);
    PutTag(header, 8, "WAVE");
    PutTag(header, 12, "fmt ");
    PutLe(header, 16, 16, 4);
    PutLe(header, 20, 1, 2);
    PutLe(header, 22, static_cast<uint32_t>(channels), 2);
    PutLe(header, 24, static_cast<uint32_t>(samplesPerSecond), 4);
    PutLe(header, 28, static_cast<uint32_t>(samplesPerSecond * blockAlign), 4);
    PutLe(header, 32, static_cast<uint32_t>(blockAlign), 2);
    PutLe(header, 34, bitsPerSample, 2);
    PutTag(header, 36, "data");
    PutLe(header, kDataSizeOffset, 0, 4);
    return header;
}

}  // namespace

WaveFormat::WaveFormat(Workspace& deck, const std::string& waveName, int32_t samplesPerSecond,
                       int16_t blockAlign, int16_t channels)
    : WaveName(waveName),
      Valid(true),
      Header(NewHeader(samplesPerSecond, blockAlign, channels)),
      deck_(deck) {}

WaveFormat::WaveFormat(Workspace& deck, const std::string& path) : deck_(deck) {
    Valid = ReadWhole(path);
    if (!Valid) deck_.ReportError(kCantReadWave);
}

bool WaveFormat::ReadWhole(const std::string& path) {
    WaveHandle = FileHandle::OpenRead(path);
    const int64_t length = WaveHandle.SeekToEnd();
    if (length < 0 || length - kHeaderLength > std::numeric_limits<int32_t>::max() ||
        WaveHandle.SeekFromStart(0) != 0 || WaveHandle.Read(Header.data(), Header.size()) < 0) {
        WaveHandle.Close();
        return false;
    }
    SampleCount = static_cast<int32_t>(std::max<int64_t>(length - kHeaderLength, 0));
    Samples.resize(static_cast<size_t>(SampleCount));
    const bool read = WaveHandle.ReadExactly(Samples.data(), Samples.size());
    WaveHandle.Close();
    if (!read) {
        Samples.clear();
        SampleCount = 0;
    }
    return read;
}

void WaveFormat::SetTiming(const PulseTiming& timing) {
    LeaderPeriod = timing.Leader;
    SyncPeriod = timing.Sync;
    Bit0Period = timing.Bit0;
    Bit1Period = timing.Bit1;
    deck_.Report(timing.Message);
}

void WaveFormat::CreateWaveFile() {
    deck_.WavePath = deck_.TempPath(WaveName);
    WaveHandle = FileHandle::Create(deck_.WavePath);
    if (!WaveHandle.Valid()) {
        Valid = false;
        deck_.ReportError(kCantCreateWave);
        return;
    }
    Valid = true;
    if (!WaveHandle.Write(Header.data(), Header.size())) {
        FailWrite();
        return;
    }
    deck_.Report("....RIFF header written");
}

void WaveFormat::AddLevel(uint8_t level, int32_t count) {
    if (count <= 0) return;
    Samples.resize(static_cast<size_t>(Used));
    Samples.insert(Samples.end(), static_cast<size_t>(count), level);
    Used += count;
}

void WaveFormat::AddSamples(std::span<const uint8_t> samples) {
    Samples.resize(static_cast<size_t>(Used));
    Samples.insert(Samples.end(), samples.begin(), samples.end());
    Used += static_cast<int32_t>(samples.size());
}

void WaveFormat::AddPulse(int32_t period) {
    AddLevel(HighLevel, period / 2);
    AddLevel(LowLevel, period - period / 2);
}

void WaveFormat::AppendSamples() {
    if (!Valid) return;
    const size_t count = std::min(Samples.size(), static_cast<size_t>(std::max(SampleCount, 0)));
    if (WaveHandle.SeekToEnd() < 0 || !WaveHandle.Write(Samples.data(), count)) FailWrite();
}

void WaveFormat::FinishWaveFile() {
    if (!Valid) return;
    const int64_t length = WaveHandle.SeekToEnd();
    if (length < kHeaderLength || length > std::numeric_limits<uint32_t>::max()) {
        FailWrite();
        return;
    }
    PutLe(Header, kRiffSizeOffset, static_cast<uint32_t>(length - 8), 4);
    PutLe(Header, kDataSizeOffset, static_cast<uint32_t>(length - kHeaderLength), 4);
    if (WaveHandle.SeekFromStart(0) != 0 || !WaveHandle.Write(Header.data(), Header.size()) ||
        !WaveHandle.Close()) {
        FailWrite();
        return;
    }
    deck_.Report("..Audio built");
    deck_.Report("Process complete");
    AttachToPlayer();
}

void WaveFormat::AttachToPlayer() { deck_.AttachToPlayer(deck_.TempPath(WaveName)); }

void WaveFormat::FailWrite() {
    // A partly written file must not be taken for finished audio.
    Valid = false;
    WaveHandle.Close();
    DeleteFileAt(deck_.WavePath);
    deck_.ReportFailure("Can't write WAVE");
}
