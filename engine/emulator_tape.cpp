// SPDX-License-Identifier: GPL-2.0-or-later
#include "emulator_tape.h"

#include <algorithm>
#include <cerrno>

namespace {

// Turns a stream of samples into packed tape-file bytes and back, with a 4096-byte header in
// front. When reading, Open checks the header and fills levels_, which Read then uses to expand
// the packed bytes block by block, so Open must succeed first. When writing, Create reserves the
// header's place, Write queues samples in pending_ and sends out the full bytes, and Finish
// completes the last byte and goes back to write the header with the cue points gathered
// meanwhile.
constexpr size_t kBitsWord = 2;
constexpr size_t kRateWord = 3;
constexpr size_t kBlockBytes = 4096;

uint32_t WordAt(std::span<const uint8_t> bytes, size_t word) {
    const size_t at = 4 * word;
    // Nothing checks the range here: callers must know that bytes reaches past at + 3. The bytes
    // are widened before shifting so the arithmetic stays unsigned.
    return uint32_t{bytes[at]} << 24 | uint32_t{bytes[at + 1]} << 16 |
           uint32_t{bytes[at + 2]} << 8 | bytes[at + 3];
}

void PutWord(EmulatorHeaderBytes& bytes, size_t word, uint32_t value) {
    for (size_t b = 0; b < 4; ++b)
        bytes[4 * word + b] = static_cast<uint8_t>(value >> (24 - 8 * b));
}

bool IsDepth(uint32_t bits) { return bits == 1 || bits == 2 || bits == 4 || bits == 8; }

}  // namespace

EmulatorHeaderBytes EncodeEmulatorHeader(const EmulatorTapeFormat& format) {
    EmulatorHeaderBytes bytes;
    // Every cue word left unused, and word 1023, thereby already reads as kNoCuePoint.
    bytes.fill(0xFF);
    PutWord(bytes, 0, kEmulatorTapeMagic[0]);
    PutWord(bytes, 1, kEmulatorTapeMagic[1]);
    PutWord(bytes, kBitsWord, static_cast<uint32_t>(format.bits_per_sample));
    PutWord(bytes, kRateWord, format.samples_per_second);
    // Cue points beyond 1019 are dropped, so the last one lands in word 1022 and the closing word
    // stays FFFFFFFFh.
    const size_t cues = std::min(format.cue_points.size(), kMostCuePoints);
    for (size_t i = 0; i < cues; ++i) PutWord(bytes, kFirstCueWord + i, format.cue_points[i]);
    return bytes;
}

bool HasEmulatorMagic(std::span<const uint8_t> first_bytes) {
    // The length is tested first because WordAt would read past a shorter span.
    return first_bytes.size() >= 8 && WordAt(first_bytes, 0) == kEmulatorTapeMagic[0] &&
           WordAt(first_bytes, 1) == kEmulatorTapeMagic[1];
}

bool IsEmulatorTapeFile(const std::string& path) {
    FileHandle file = FileHandle::OpenRead(path);
    uint8_t magic[8];
    return file.Valid() && file.ReadExactly(magic, sizeof magic) && HasEmulatorMagic(magic);
}

EmulatorHeaderRead DecodeEmulatorHeader(std::span<const uint8_t> header) {
    // This one check covers every WordAt below; bytes after the header are ignored.
    if (header.size() < kEmulatorHeaderSize) return {std::nullopt, "its header is cut short"};
    if (!HasEmulatorMagic(header)) return {std::nullopt, "no emulator tape header"};
    EmulatorTapeFormat format;
    const uint32_t bits = WordAt(header, kBitsWord);
    // Checked while still unsigned, before the cast to int; later code divides 8 by this value, so
    // only its divisors may pass.
    if (!IsDepth(bits)) {
        return {std::nullopt, std::to_string(bits) + " bits per sample, not 1, 2, 4 or 8"};
    }
    format.bits_per_sample = static_cast<int>(bits);
    format.samples_per_second = WordAt(header, kRateWord);
    if (format.samples_per_second < kLowestEmulatorRate ||
        format.samples_per_second > kHighestEmulatorRate) {
        return {std::nullopt, "a sample rate of " + std::to_string(format.samples_per_second) +
                                  " Hz, outside 10000 to 120000"};
    }
    if (WordAt(header, kEmulatorHeaderWords - 1) != kNoCuePoint) {
        return {std::nullopt, "its header's last word is not FFFFFFFFh"};
    }
    for (size_t word = kFirstCueWord; word < kEmulatorHeaderWords - 1; ++word) {
        const uint32_t cue = WordAt(header, word);
        // An empty word is skipped rather than ending the list, so a cue point after a gap is kept
        // too.
        if (cue != kNoCuePoint) format.cue_points.push_back(cue);
    }
    return {std::move(format), {}};
}

std::vector<uint8_t> PackSamples(std::span<const uint8_t> values, int bits_per_sample) {
    const int per_byte = 8 / bits_per_sample;
    // Rounds up: five values at 2 bits need (5 + 3) / 4 = 2 bytes. No values give no bytes, and
    // the loop that uses size() - 1 never runs.
    std::vector<uint8_t> bytes((values.size() + per_byte - 1) / per_byte);
    for (size_t b = 0; b < bytes.size(); ++b) {
        uint8_t byte = 0;
        for (int i = 0; i < per_byte; ++i) {
            // Past the end the last value repeats: 1, 2, 3, 0, 1 at 2 bits become 6Ch and then
            // 55h.
            const size_t at = std::min(b * per_byte + i, values.size() - 1);
            // Values are not masked, so one too large for the depth would spill into its
            // neighbours.
            byte = static_cast<uint8_t>(byte << bits_per_sample | values[at]);
        }
        bytes[b] = byte;
    }
    return bytes;
}

void UnpackSamples(std::span<const uint8_t> bytes, int bits_per_sample,
                   std::vector<uint8_t>& values) {
    const int per_byte = 8 / bits_per_sample;
    const auto mask = static_cast<uint8_t>((1 << bits_per_sample) - 1);
    for (const uint8_t byte : bytes) {
        // Counts down because the earliest sample sits highest: 6Ch at 2 bits gives 1, 2, 3, 0.
        for (int i = per_byte - 1; i >= 0; --i) {
            values.push_back(static_cast<uint8_t>(byte >> (i * bits_per_sample) & mask));
        }
    }
}

uint8_t SampleAtDepth(uint8_t sample, int bits_per_sample) {
    const int most = (1 << bits_per_sample) - 1;
    // Adding 127 rounds to the nearest step. At 1 bit, 127 gives 254 / 255 = 0 and 128 gives 255 /
    // 255 = 1; at 8 bits the sample is unchanged.
    return static_cast<uint8_t>((sample * most + 127) / 255);
}

std::optional<std::string> EmulatorTapeReader::Open(const std::string& path) {
    file_ = FileHandle::OpenRead(path);
    if (!file_.Valid()) return WhyUnreadable(path);
    EmulatorHeaderBytes header;
    const int64_t read = file_.Read(header.data(), header.size());
    if (read < 0) return std::string("cannot be read");
    // Only the bytes really read are passed on, so a short file is reported as a header cut short.
    EmulatorHeaderRead decoded =
        DecodeEmulatorHeader(std::span<const uint8_t>(header.data(), static_cast<size_t>(read)));
    if (!decoded.format) return "an emulator tape with " + decoded.problem;
    format_ = std::move(*decoded.format);
    // Each byte's samples as levels, looked up rather than unpacked one by one.
    std::vector<uint8_t> values;
    for (int byte = 0; byte < 256; ++byte) values.push_back(static_cast<uint8_t>(byte));
    std::vector<uint8_t> unpacked;
    UnpackSamples(values, format_.bits_per_sample, unpacked);
    const auto most = static_cast<float>(format_.MaxValue());
    levels_.clear();
    // Maps 0 to -1 and the highest value to 1; at 2 bits the levels are -1, -1/3, 1/3 and 1.
    for (const uint8_t value : unpacked) levels_.push_back(2.0f * value / most - 1.0f);
    return std::nullopt;
}

std::optional<std::string> EmulatorTapeReader::Read(std::vector<float>& samples) {
    samples.clear();
    if (!file_.Valid()) return std::string("not open");
    packed_.resize(kBlockBytes);
    const int64_t read = file_.Read(packed_.data(), packed_.size());
    if (read < 0) return std::string("cannot be read");
    const size_t per_byte = static_cast<size_t>(8 / format_.bits_per_sample);
    // At the end of the file read is 0, which leaves samples empty, the caller's sign to stop.
    samples.resize(static_cast<size_t>(read) * per_byte);
    for (size_t b = 0; b < static_cast<size_t>(read); ++b) {
        // A byte's levels start at its value times per_byte: at 1 bit, 80h starts at 1024.
        const float* byte = &levels_[packed_[b] * per_byte];
        std::copy(byte, byte + per_byte, samples.begin() + static_cast<ptrdiff_t>(b * per_byte));
    }
    return std::nullopt;
}

bool EmulatorTapeWriter::Create() {
    file_ = FileHandle::Create(path_);
    // This header only holds the place, so that the samples start after it; Finish overwrites it.
    const EmulatorHeaderBytes header = EncodeEmulatorHeader(format_);
    return file_.Valid() && file_.Write(header.data(), header.size());
}

bool EmulatorTapeWriter::Write(std::span<const uint8_t> samples) {
    for (const uint8_t sample : samples)
        pending_.push_back(SampleAtDepth(sample, format_.bits_per_sample));
    written_ += static_cast<int64_t>(samples.size());
    return Flush();
}

void EmulatorTapeWriter::AddCuePoint(int64_t sample) {
    // A position equal to kNoCuePoint would read back as an empty word, so it is ignored, like a
    // negative one or one too many.
    if (format_.cue_points.size() < kMostCuePoints && sample >= 0 && sample < kNoCuePoint)
        format_.cue_points.push_back(static_cast<uint32_t>(sample));
}

// Writes the whole bytes pending; the samples of a byte not yet full wait.
bool EmulatorTapeWriter::Flush() {
    const size_t per_byte = static_cast<size_t>(8 / format_.bits_per_sample);
    // With 19 samples pending at 1 bit, 16 go out as two bytes and 3 wait.
    const size_t whole = pending_.size() / per_byte * per_byte;
    if (whole == 0) return file_.Valid();
    const std::vector<uint8_t> bytes =
        PackSamples(std::span<const uint8_t>(pending_).first(whole), format_.bits_per_sample);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<ptrdiff_t>(whole));
    return file_.Valid() && file_.Write(bytes.data(), bytes.size());
}

bool EmulatorTapeWriter::Finish() {
    if (!Flush()) return false;
    // Less than one byte is left after Flush. PackSamples fills it up, and samples_written does
    // not count the filling.
    const std::vector<uint8_t> last = PackSamples(pending_, format_.bits_per_sample);
    pending_.clear();
    const EmulatorHeaderBytes header = EncodeEmulatorHeader(format_);
    // The last byte must be appended before the seek, since afterwards writing continues at the
    // header.
    return file_.Write(last.data(), last.size()) && file_.SeekFromStart(0) == 0 &&
           file_.Write(header.data(), header.size()) && file_.Close();
}
