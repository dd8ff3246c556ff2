// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "file_io.h"
#include "progress.h"

// PCM samples and the wave files that hold them. VORI writes canonical PCM
// RIFF/WAVE, its tape signal unsigned 8-bit mono at 44100 samples per second;
// it plays 8- and 16-bit PCM of any rate. Positions are in sample frames (one
// sample of every channel), counts of bytes say so in their names.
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
    uint16_t bits_per_sample = kBitsPerSample;  // 8 (unsigned) or 16 (signed, little-endian)

    uint32_t FrameBytes() const { return channels * bits_per_sample / 8u; }
    // The level of silence, for 8-bit samples; 16-bit silence is 0.
    uint8_t MidByte() const { return bits_per_sample == 8 ? kMidLevel : 0; }
    // Milliseconds of so many sample frames.
    int64_t Milliseconds(int64_t samples) const {
        return samples * 1000 / std::max<int64_t>(samples_per_second, 1);
    }
    bool operator==(const PcmFormat&) const = default;
};
// The tape signal's format, which RECORD records in too.
inline constexpr PcmFormat kTapeFormat{};

// The canonical header of a PCM wave file holding data_size bytes of samples.
WaveHeaderBytes CanonicalWaveHeader(const PcmFormat& format, uint32_t data_size);

// A PCM wave file read whole: its format and samples, cut to whole frames. A
// data chunk that claims more than the file holds is cut to what is there.
struct PcmWave {
    PcmFormat format;
    std::vector<uint8_t> samples;
};
enum class WaveProblem { kNone, kUnreadable, kNotPcmWave };
WaveProblem ReadPcmWave(const std::string& path, PcmWave& wave);
// Writes samples as a canonical PCM wave file at path; false, errno telling why, when it cannot.
bool WritePcmWave(const std::string& path, const PcmFormat& format,
                  std::span<const uint8_t> samples);

// Samples handed out from where the source stands, a piece at a time.
class SampleSource {
public:
    virtual ~SampleSource() = default;
    virtual int64_t LengthInSamples() const = 0;
    virtual int64_t PositionInSamples() const = 0;
    // Moves to the sample (held within 0 and the length).
    virtual void SeekToSample(int64_t sample) = 0;
    // Fills bytes with whole frames from the position on and moves past them;
    // the bytes filled, fewer than asked only at the end.
    virtual size_t Read(std::span<uint8_t> bytes) = 0;
};

// Samples held in memory, as a source.
class PcmSamples final : public SampleSource {
public:
    PcmSamples(PcmFormat format, std::vector<uint8_t> samples)
        : frame_bytes_(std::max<uint32_t>(format.FrameBytes(), 1)), samples_(std::move(samples)) {}
    int64_t LengthInSamples() const override {
        return static_cast<int64_t>(samples_.size() / frame_bytes_);
    }
    int64_t PositionInSamples() const override {
        return static_cast<int64_t>(next_byte_ / frame_bytes_);
    }
    void SeekToSample(int64_t sample) override;
    size_t Read(std::span<uint8_t> bytes) override;
    const std::vector<uint8_t>& Bytes() const { return samples_; }

private:
    size_t frame_bytes_;
    std::vector<uint8_t> samples_;
    size_t next_byte_ = 0;
};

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
