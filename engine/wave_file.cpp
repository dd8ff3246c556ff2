// SPDX-License-Identifier: GPL-2.0-or-later
#include "wave_file.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <utility>

namespace {

constexpr size_t kRiffSizeOffset = 4;
constexpr size_t kDataSizeOffset = 40;
constexpr uint16_t kPcm = 1;
constexpr auto kHeaderLength = static_cast<int64_t>(kWaveHeaderSize);
// Header and samples together must fit a 32-bit count: 4294967295 - 44 = 4294967251 bytes.
constexpr int64_t kLargestData = std::numeric_limits<uint32_t>::max() - kHeaderLength;

// Lowest byte first, whatever the machine's own order: 44100 (0xAC44) in four bytes becomes 44 AC
// 00 00.
void PutLe(WaveHeaderBytes& header, size_t offset, uint32_t value, size_t size) {
    for (size_t b = 0; b < size; ++b) header[offset + b] = static_cast<uint8_t>(value >> (8 * b));
}

// The array length 5 counts the closing zero, so only tags of four letters compile, and the zero
// is not copied.
void PutTag(WaveHeaderBytes& header, size_t offset, const char (&tag)[5]) {
    std::memcpy(header.data() + offset, tag, 4);
}

uint32_t Le32(const uint8_t* at) {
    // The top byte is made unsigned before its shift, since 128 or more moved up 24 bits does not
    // fit a signed int.
    return at[0] | at[1] << 8 | at[2] << 16 | uint32_t(at[3]) << 24;
}
uint16_t Le16(const uint8_t* at) { return static_cast<uint16_t>(at[0] | at[1] << 8); }

constexpr uint32_t kMostChannels = 255;

// The format a "fmt " chunk tells, when it is PCM the device can play.
std::optional<PcmFormat> FormatChunk(const uint8_t* chunk) {
    // The byte rate at 4 + 4 and the frame size at 12 are passed over; the frame size is worked
    // out from channels and bits instead.
    const PcmFormat format{Le16(chunk + 2), Le32(chunk + 4), Le16(chunk + 14)};
    if (Le16(chunk) != kPcm || (format.bits_per_sample != 8 && format.bits_per_sample != 16) ||
        format.channels == 0 || format.channels > kMostChannels || format.samples_per_second == 0) {
        return std::nullopt;
    }
    return format;
}

}  // namespace

WaveHeaderBytes CanonicalWaveHeader(const PcmFormat& format, uint32_t data_size) {
    WaveHeaderBytes header{};
    // Bytes in one frame: 1 for 8-bit mono, 4 for 16-bit stereo.
    const uint32_t frame = format.channels * format.bits_per_sample / 8u;
    PutTag(header, 0, "RIFF");
    // The RIFF size leaves out its own tag and size field, so it is 44 - 8 = 36 more than the
    // samples.
    PutLe(header, kRiffSizeOffset, 36 + data_size, 4);
    PutTag(header, 8, "WAVE");
    PutTag(header, 12, "fmt ");
    PutLe(header, 16, 16, 4);
    PutLe(header, 20, kPcm, 2);
    PutLe(header, 22, format.channels, 2);
    PutLe(header, 24, format.samples_per_second, 4);
    PutLe(header, 28, format.samples_per_second * frame, 4);
    PutLe(header, 32, frame, 2);
    PutLe(header, 34, format.bits_per_sample, 2);
    PutTag(header, 36, "data");
    PutLe(header, kDataSizeOffset, data_size, 4);
    return header;
}

// Walks the chunks from byte 12, skipping unknown ones, and ends at the first data chunk. The
// format must come before it, and wave is left alone until that chunk is reached.
WaveProblem ReadPcmWave(const std::string& path, PcmWave& wave) {
    auto file = FileHandle::OpenRead(path);
    const int64_t length = file.SeekToEnd();
    uint8_t riff[12];
    if (length < 0 || file.SeekFromStart(0) != 0) return WaveProblem::kUnreadable;
    if (!file.ReadExactly(riff, sizeof riff) || std::memcmp(riff, "RIFF", 4) != 0 ||
        std::memcmp(riff + 8, "WAVE", 4) != 0) {
        return WaveProblem::kNotPcmWave;
    }
    std::optional<PcmFormat> format;
    int64_t at = sizeof riff;
    uint8_t chunk[8];
    // The seek is needed on each pass because reading a format chunk leaves the file inside it.
    while (length - at >= 8 && file.SeekFromStart(at) == at && file.ReadExactly(chunk, 8)) {
        // In a 100-byte file, a chunk at 36 that claims 1000 bytes is cut to 100 - 36 - 8 = 56.
        const int64_t size = std::min<int64_t>(Le32(chunk + 4), length - at - 8);
        if (std::memcmp(chunk, "fmt ", 4) == 0) {
            uint8_t fields[16];
            if (size < 16 || !file.ReadExactly(fields, sizeof fields)) {
                return WaveProblem::kNotPcmWave;
            }
            format = FormatChunk(fields);
            if (!format) return WaveProblem::kNotPcmWave;
        } else if (std::memcmp(chunk, "data", 4) == 0) {
            if (!format) return WaveProblem::kNotPcmWave;
            wave.format = *format;
            const auto bytes = static_cast<size_t>(size);
            // A partial frame at the end is dropped: 10 bytes of 16-bit stereo become 8.
            // FormatChunk has refused zero channels and odd bit counts, so the divisor is at least
            // 1.
            wave.samples.resize(bytes - bytes % format->FrameBytes());
            return file.ReadExactly(wave.samples.data(), wave.samples.size())
                       ? WaveProblem::kNone
                       : WaveProblem::kUnreadable;
        }
        // Chunks start on even offsets, so an odd size has a pad byte: 5 bytes of content move on
        // by 8 + 5 + 1 = 14.
        at += 8 + size + (size & 1);
    }
    return WaveProblem::kNotPcmWave;
}

bool WritePcmWave(const std::string& path, const PcmFormat& format,
                  std::span<const uint8_t> samples) {
    auto file = FileHandle::Create(path);
    const WaveHeaderBytes header =
        CanonicalWaveHeader(format, static_cast<uint32_t>(samples.size()));
    // Closing counts towards success, because a write error may show only then.
    return file.Write(header.data(), header.size()) && file.Write(samples.data(), samples.size()) &&
           file.Close();
}

// Keeps next_byte_ on a frame boundary and no further than the last whole frame, which Read's
// subtraction relies on.
void PcmSamples::SeekToSample(int64_t sample) {
    next_byte_ =
        static_cast<size_t>(std::clamp<int64_t>(sample, 0, LengthInSamples())) * frame_bytes_;
}

size_t PcmSamples::Read(std::span<uint8_t> bytes) {
    const size_t whole = LengthInSamples() * frame_bytes_;
    // With 4-byte frames a 10-byte buffer takes 8 bytes; one smaller than a frame takes none, even
    // before the end.
    const size_t count = std::min(bytes.size() - bytes.size() % frame_bytes_, whole - next_byte_);
    if (count > 0) std::memcpy(bytes.data(), samples_.data() + next_byte_, count);
    next_byte_ += count;
    return count;
}

std::optional<Failure> WaveFileWriter::Create(std::optional<int64_t> samples) {
    if (IsSpecialFile(path_)) {
        file_ = FileHandle::OpenSpecialForWriting(path_);
    } else {
        // As Create would: a file being read or written elsewhere is refused.
        held_ = FileHandle::HoldAlone(path_);
        // Goes on when the old file is held or nothing stands there. Something that could not be
        // held leaves file_ invalid, which fails below.
        if (held_.Valid() || !AnythingAt(path_)) file_ = CreateBeside(path_, written_path_);
    }
    if (!file_.Valid()) {
        // Noted before Discard, whose closing and deleting can change errno.
        NoteReason();
        Discard();
        return WithReason(Failure::CantCreateWave());
    }
    // The count serves as a byte count, the tape format having one byte a sample. An unknown or
    // oversized one is written as 0.
    const bool sized = samples && *samples >= 0 && *samples <= kLargestData;
    const WaveHeaderBytes header =
        CanonicalWaveHeader({}, sized ? static_cast<uint32_t>(*samples) : 0);
    if (!file_.Write(header.data(), header.size())) return Abandon();
    length_ = kHeaderLength;
    return std::nullopt;
}

bool WaveFileWriter::Write(std::span<const uint8_t> samples) {
    if (!file_.Valid()) return false;
    // A pipe cannot seek: it takes the samples in order as they come.
    if ((!written_path_.empty() && file_.SeekToEnd() < 0) ||
        !file_.Write(samples.data(), samples.size())) {
        // The failure returned is dropped here; WriteFailure can build it again from the reason
        // kept.
        Abandon();
        return false;
    }
    length_ += static_cast<int64_t>(samples.size());
    return true;
}

// Takes the data size from the length reached, rewrites the header and only then replaces the old
// file. A length of 1044 gives 1000 bytes of samples.
std::optional<Failure> WaveFileWriter::Finish() {
    if (!file_.Valid()) return Abandon();
    // A device keeps no length of its own; the count written stands for it.
    const int64_t length = written_path_.empty() ? length_ : file_.SeekToEnd();
    if (length < kHeaderLength || length > std::numeric_limits<uint32_t>::max()) return Abandon();
    const WaveHeaderBytes header =
        CanonicalWaveHeader({}, static_cast<uint32_t>(length - kHeaderLength));
    // A device that cannot seek (a pipe) keeps the header as it was first written.
    const bool seeks = file_.SeekFromStart(0) == 0;
    const bool patched = seeks && file_.Write(header.data(), header.size());
    // For a device, a header that cannot be reached again is accepted, but a seek that worked
    // followed by a failed write is not.
    if (written_path_.empty())
        return (patched || !seeks) && file_.Close() ? std::nullopt : Abandon();
    if (!patched) return Abandon();
    if (const FileResult replaced = ReplaceWith(file_, written_path_, path_); !replaced) {
        // Set before Abandon, whose NoteReason then keeps this error instead of reading errno.
        system_error_ = replaced.error();
        return Abandon();
    }
    // With the path emptied, the Discard in the destructor finds no temporary to delete.
    written_path_.clear();
    held_.Close();
    return std::nullopt;
}

// May run again after Finish or an earlier failure, since the path is emptied as it is used. The
// file is closed before it is deleted, as some systems require.
void WaveFileWriter::Discard() {
    file_.Close();
    held_.Close();
    if (!written_path_.empty()) DeleteFileAt(std::exchange(written_path_, {}));
}

std::optional<Failure> WaveFileWriter::Abandon() {
    NoteReason();
    Discard();
    return WriteFailure();
}

void WaveFileWriter::NoteReason() {
    // The first reason stays, so a later error during clean-up cannot hide the cause.
    if (!system_error_ && errno != 0) system_error_ = SystemError{errno};
}

// The failure names the wave, for a host to tell a temporary one's folder.
Failure WaveFileWriter::WithReason(Failure failure) const {
    Failure named = std::move(failure).Concerning(path_);
    return system_error_ ? std::move(named).Because(*system_error_) : named;
}

// Reads the header only to move past it and does not check its contents.
bool WaveSampleReader::Open(const std::string& path) {
    file_ = FileHandle::OpenRead(path);
    const int64_t length = file_.SeekToEnd();
    uint8_t header[kWaveHeaderSize];
    if (length < 0 || length - kHeaderLength > std::numeric_limits<int32_t>::max() ||
        file_.SeekFromStart(0) != 0 || file_.Read(header, sizeof header) < 0) {
        file_.Close();
        return false;
    }
    // A 30-byte file would give -14; it opens as a recording with no samples.
    left_ = std::max<int64_t>(length - kHeaderLength, 0);
    return true;
}

// With 100 bytes left, a 64-byte buffer gets 64, then 36, then 0. left_ goes down only after a
// full read, but count is set even when the read fails.
bool WaveSampleReader::Read(std::span<uint8_t> buffer, size_t& count) {
    count = static_cast<size_t>(std::min<int64_t>(left_, static_cast<int64_t>(buffer.size())));
    if (count == 0) return true;
    if (!file_.ReadExactly(buffer.data(), count)) return false;
    left_ -= static_cast<int64_t>(count);
    return true;
}
