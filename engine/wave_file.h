#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "file_io.h"
#include "workspace.h"

// The temporary wave file: canonical PCM RIFF/WAVE, unsigned 8-bit mono
// samples at 44100 per second, written block by block or read whole.
inline constexpr size_t kWaveHeaderSize = 44;
inline constexpr int32_t kSamplesPerSecond = 44100;
inline constexpr uint8_t kHighLevel = 151;  // first half of every pulse
inline constexpr uint8_t kLowLevel = 104;   // second half of every pulse
inline constexpr uint8_t kMidLevel = 128;

using WaveHeaderBytes = std::array<uint8_t, kWaveHeaderSize>;

// The pulse periods of one speed, in samples, and the line that names it.
struct PulseTiming {
    int32_t Leader;
    int32_t Sync;
    int32_t Bit0;
    int32_t Bit1;
    const char* Message;
};

inline constexpr PulseTiming kHalfTiming{36, 60, 44, 28, "..Speed: HALF"};
inline constexpr PulseTiming kNormalTiming{18, 30, 22, 14, "..Speed: NORMAL"};
inline constexpr PulseTiming kMaxTiming{15, 23, 17, 11, "..Speed: MAX"};

// A failed step reports through the deck, clears Valid and removes the
// temporary file; later steps on an object that is not Valid do nothing.
class WaveFormat {
public:
    // A new wave file named WaveName in TempDir; nothing is created yet.
    WaveFormat(Workspace& deck, const std::string& waveName, int32_t samplesPerSecond,
               int16_t blockAlign, int16_t channels);
    // Reads the file at path whole; the bytes after the first 44 are the samples.
    WaveFormat(Workspace& deck, const std::string& path);

    // Stores the periods of one speed and reports its message.
    void SetTiming(const PulseTiming& timing);
    // Creates TempDir + WaveName (setting WavePath) and writes the header.
    void CreateWaveFile();
    // Appends one pulse at Used: period / 2 high samples, then the rest low.
    void AddPulse(int32_t period);
    // Appends count samples of one level at Used. Samples ends at Used
    // afterwards; it grows only past the room a caller reserved.
    void AddLevel(uint8_t level, int32_t count);
    // Appends a run of samples made earlier at Used.
    void AddSamples(std::span<const uint8_t> samples);
    // Writes the first SampleCount samples at the end of the open file.
    void AppendSamples();
    // Patches the header's sizes, closes the file, reports and attaches it.
    void FinishWaveFile();
    // Gives the deck's player TempDir + WaveName.
    void AttachToPlayer();

    std::string WaveName;
    bool Valid = false;
    WaveHeaderBytes Header{};
    std::vector<uint8_t> Samples;
    int32_t Used = 0;
    int32_t SampleCount = 0;
    int32_t LeaderPeriod = 0;
    int32_t SyncPeriod = 0;
    int32_t Bit0Period = 0;
    int32_t Bit1Period = 0;
    uint8_t HighLevel = kHighLevel;
    uint8_t LowLevel = kLowLevel;
    FileHandle WaveHandle;

protected:
    Workspace& deck_;

private:
    bool ReadWhole(const std::string& path);
    void FailWrite();
};
