// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "file_io.h"
#include "wave_file.h"

// The tape files of the computer's main emulator: a sampled signal, not blocks.
// A header of 1024 big-endian 32-bit words (the magic in words 0 and 1, the
// bits per sample, the sample rate, the cue points' sample positions in order
// padded with kNoCuePoint, and word 1023 always kNoCuePoint), then the samples
// packed into bytes, the earliest in the most significant bits. The file's
// length alone tells how many samples there are, so the last byte's unused
// bits read as samples too.

inline constexpr std::array<uint32_t, 2> kEmulatorTapeMagic = {0x0275CD72, 0x1C445126};
inline constexpr size_t kEmulatorHeaderWords = 1024;
inline constexpr size_t kEmulatorHeaderSize = 4 * kEmulatorHeaderWords;
inline constexpr size_t kFirstCueWord = 4;
inline constexpr size_t kMostCuePoints = kEmulatorHeaderWords - 1 - kFirstCueWord;
inline constexpr uint32_t kNoCuePoint = 0xFFFFFFFF;
inline constexpr uint32_t kLowestEmulatorRate = 10000;
inline constexpr uint32_t kHighestEmulatorRate = 120000;

using EmulatorHeaderBytes = std::array<uint8_t, kEmulatorHeaderSize>;

struct EmulatorTapeFormat {
    int bits_per_sample = 1;  // 1, 2, 4 or 8
    uint32_t samples_per_second = kSamplesPerSecond;
    std::vector<uint32_t> cue_points;  // sample positions, in order, at most kMostCuePoints

    bool operator==(const EmulatorTapeFormat&) const = default;
    int MaxValue() const { return (1 << bits_per_sample) - 1; }
};

EmulatorHeaderBytes EncodeEmulatorHeader(const EmulatorTapeFormat& format);
// Whether the bytes begin with the format's magic, whatever else they hold.
bool HasEmulatorMagic(std::span<const uint8_t> first_bytes);
// Whether the file at path (Windows-1252) begins with the magic.
bool IsEmulatorTapeFile(const std::string& path);
// The header's format, or why it is not one the emulator reads.
struct EmulatorHeaderRead {
    std::optional<EmulatorTapeFormat> format;
    std::string problem;
};
EmulatorHeaderRead DecodeEmulatorHeader(std::span<const uint8_t> header);

// Sample values (below 2 to the bits) packed as the format packs them; a last
// byte left part empty is filled with the last value, so it adds no edge.
std::vector<uint8_t> PackSamples(std::span<const uint8_t> values, int bits_per_sample);
// The values of every sample in the bytes, appended to values.
void UnpackSamples(std::span<const uint8_t> bytes, int bits_per_sample,
                   std::vector<uint8_t>& values);
// An unsigned 8-bit sample at the depth: 0 to 2 to the bits less one.
uint8_t SampleAtDepth(uint8_t sample, int bits_per_sample);

// Reads such a file's samples in blocks, as values of about -1 to 1, as a
// recording's; never the whole file in memory.
class EmulatorTapeReader {
public:
    // The cause when the file cannot be read or its header is not the format's.
    std::optional<std::string> Open(const std::string& path);
    const EmulatorTapeFormat& format() const { return format_; }
    // The next samples; empty at the end. The cause on a read error.
    std::optional<std::string> Read(std::vector<float>& samples);

private:
    FileHandle file_;
    EmulatorTapeFormat format_;
    std::vector<uint8_t> packed_;
    std::vector<float> levels_;  // the samples of each byte value, one after another
};

// Writes unsigned 8-bit samples (as the synthesis makes them) into a new file
// at path, at the format's depth; the header, with the cue points known by then, at Finish.
class EmulatorTapeWriter final : public SampleSink {
public:
    EmulatorTapeWriter(std::string path, EmulatorTapeFormat format)
        : path_(std::move(path)), format_(std::move(format)) {}

    // False, errno telling why, when the file cannot be made.
    bool Create();
    bool Write(std::span<const uint8_t> samples) override;
    // A cue point at that sample (at or after the last one).
    void AddCuePoint(int64_t sample);
    int64_t samples_written() const { return written_; }
    // Writes the last byte and the header; false, errno telling why, on failure.
    bool Finish();

private:
    bool Flush();

    std::string path_;
    EmulatorTapeFormat format_;
    FileHandle file_;
    std::vector<uint8_t> pending_;  // samples not yet a whole byte, and a buffer's worth
    int64_t written_ = 0;
};
