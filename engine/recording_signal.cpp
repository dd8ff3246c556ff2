// SPDX-License-Identifier: GPL-2.0-or-later
#include "recording_signal.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "emulator_tape.h"

namespace {

// Plays a recording as unsigned bytes with a position that can be moved. Open decodes the file
// once to count its samples, then opens it again at the start. Read and Skip both consume ahead_
// from next_ on and let ReadAhead refill it when it is used up, moving position_ by the same
// amount. Going back means opening the file anew and decoding forward from its first sample.
constexpr std::array<std::string_view, 6> kSoundExtensions = {".wav", ".flac", ".ogg",
                                                              ".mp3", ".aif",  ".aiff"};

std::string LowerExtension(const std::string& path) {
    const size_t slash = path.rfind('/');
    const size_t dot = path.rfind('.');
    // A dot before the last slash belongs to a folder: "old.tapes/side" has no extension.
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
    std::string extension = path.substr(dot);
    for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

// The inverse of how an 8-bit recording is read, so that its bytes play unchanged.
uint8_t ToByte(float sample) {
    // 0 becomes 128 and -1 becomes 0; 1 would become 256, so it is clamped to 255.
    return static_cast<uint8_t>(std::clamp(std::round(128.0f + 128.0f * sample), 0.0f, 255.0f));
}

}  // namespace

bool IsRecordingFile(const std::string& path) {
    const std::string extension = LowerExtension(path);
    return std::find(kSoundExtensions.begin(), kSoundExtensions.end(), extension) !=
               kSoundExtensions.end() ||
           IsEmulatorTapeFile(path);
}

std::optional<RecordingSignal> RecordingSignal::Open(const std::string& path, Failure* failure) {
    RecordingSignal signal(path);
    if (std::optional<Failure> failed = signal.reader_.Open(path, Channel::kAuto)) {
        if (failure) *failure = *failed;
        return std::nullopt;
    }
    std::vector<float> samples;
    do {
        if (std::optional<Failure> failed = signal.reader_.Read(samples)) {
            if (failure) *failure = *failed;
            return std::nullopt;
        }
        signal.length_ += static_cast<int64_t>(samples.size());
    } while (!samples.empty());
    if (!signal.Rewind()) return std::nullopt;
    return signal;
}

std::optional<RecordingSignal> RecordingSignal::Reopened() const {
    // The copy has its own reader and position, so the two can be read independently. Carrying
    // length_ over is what spares the counting pass.
    RecordingSignal signal(path_);
    signal.length_ = length_;
    if (!signal.Rewind()) return std::nullopt;
    return signal;
}

PcmFormat RecordingSignal::Format() const {
    PcmFormat format;
    format.samples_per_second = static_cast<uint32_t>(std::lround(reader_.samples_per_second()));
    return format;
}

bool RecordingSignal::Rewind() {
    position_ = 0;
    ahead_.clear();
    next_ = 0;
    // The reader returns a Failure or nothing, hence the negation. The channel is judged again
    // from the same first seconds.
    return !reader_.Open(path_, Channel::kAuto);
}

bool RecordingSignal::ReadAhead() {
    next_ = 0;
    // A read error and the end both give false, so the loops that call this stop on either.
    return !reader_.Read(ahead_) && !ahead_.empty();
}

void RecordingSignal::Skip(int64_t samples) {
    while (samples > 0 && (next_ < ahead_.size() || ReadAhead())) {
        const int64_t taken =
            std::min<int64_t>(samples, static_cast<int64_t>(ahead_.size() - next_));
        next_ += static_cast<size_t>(taken);
        position_ += taken;
        samples -= taken;
    }
}

void RecordingSignal::SeekToSample(int64_t sample) {
    sample = std::clamp<int64_t>(sample, 0, length_);
    // After Rewind position_ is 0, so the distance below counts from the start. From 10000,
    // seeking to 12000 skips 2000 samples, while seeking to 4000 reopens the file and skips 4000.
    if (sample < position_ && !Rewind()) return;
    Skip(sample - position_);
}

size_t RecordingSignal::Read(std::span<uint8_t> bytes) {
    size_t filled = 0;
    // The bound on length_ keeps the output to the samples counted at Open, even if the file has
    // grown since. Fewer bytes than asked for are returned at the end or when reading fails.
    while (filled < bytes.size() && position_ < length_ && (next_ < ahead_.size() || ReadAhead())) {
        const size_t taken = std::min(bytes.size() - filled, ahead_.size() - next_);
        std::transform(ahead_.begin() + static_cast<std::ptrdiff_t>(next_),
                       ahead_.begin() + static_cast<std::ptrdiff_t>(next_ + taken),
                       bytes.begin() + static_cast<std::ptrdiff_t>(filled), ToByte);
        next_ += taken;
        filled += taken;
        position_ += static_cast<int64_t>(taken);
    }
    return filled;
}
