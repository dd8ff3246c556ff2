// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "file_io.h"
#include "progress.h"

// The wave files VORI writes: canonical PCM RIFF/WAVE, unsigned 8-bit mono
// samples at 44100 per second.
inline constexpr size_t kWaveHeaderSize = 44;
inline constexpr int32_t kSamplesPerSecond = 44100;
inline constexpr uint16_t kChannels = 1;
inline constexpr uint16_t kBitsPerSample = 8;
inline constexpr uint8_t kHighLevel = 151;  // first half of every pulse
inline constexpr uint8_t kLowLevel = 104;   // second half of every pulse
inline constexpr uint8_t kMidLevel = 128;

using WaveHeaderBytes = std::array<uint8_t, kWaveHeaderSize>;

struct PcmFormat {
    uint16_t channels = kChannels;
    uint32_t samples_per_second = kSamplesPerSecond;
    uint16_t bits_per_sample = kBitsPerSample;
};

// The canonical header of a PCM wave file holding data_size bytes of samples.
WaveHeaderBytes CanonicalWaveHeader(const PcmFormat& format, uint32_t data_size);

// Where synthesized samples go: a wave file, the audio device, memory.
class SampleSink {
public:
    virtual ~SampleSink() = default;
    // False when the samples could not be taken; nothing more is written then.
    virtual bool Write(std::span<const uint8_t> samples) = 0;
};

// A wave file written as its samples come, its sizes patched at the end. A
// failed write removes the partial file, so it is never taken for finished audio.
class WaveFileWriter final : public SampleSink {
public:
    // Through a link the file it points to is replaced, and the link stays.
    explicit WaveFileWriter(const std::string& path) : path_(FollowLinks(path)) {}
    // A wave never finished never takes the old file's place.
    ~WaveFileWriter() { Discard(); }
    WaveFileWriter(const WaveFileWriter&) = delete;
    WaveFileWriter& operator=(const WaveFileWriter&) = delete;

    // Starts the wave beside the file it will replace, with the header of an
    // empty one, or of the samples to come when their count is known: a
    // device (a pipe) is written into as it is and cannot be patched later.
    std::optional<Failure> Create(std::optional<int64_t> samples = std::nullopt);
    bool Write(std::span<const uint8_t> samples) override;
    // Patches the header's sizes and puts the wave in place of the old file.
    std::optional<Failure> Finish();
    // Why the last Write refused the samples.
    Failure WriteFailure() const { return WithReason(Failure::CantWriteWave()); }

private:
    std::optional<Failure> Abandon();
    // The failure with the system's reason for the first failed step, when it gave one.
    Failure WithReason(Failure failure) const;
    void NoteReason();
    void Discard();

    std::string path_;
    std::string written_path_;  // the temporary beside path_; empty for a device
    FileHandle held_;           // the old file, kept from other writers meanwhile
    FileHandle file_;
    int64_t length_ = 0;
    std::optional<SystemError> system_error_;
};

// The samples of a recording: the bytes after its first 44, read in pieces.
class WaveSampleReader {
public:
    // False when the file cannot be read.
    bool Open(const std::string& path);
    // The next samples, at most buffer.size(); empty at the end. False on a read error.
    bool Read(std::span<uint8_t> buffer, size_t& count);

private:
    FileHandle file_;
    int64_t left_ = 0;
};
