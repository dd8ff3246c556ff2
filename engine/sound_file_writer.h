// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "failure.h"
#include "wave_file.h"

// The containers synthesized audio is written in: the wave file, or through
// libsndfile FLAC, Ogg Vorbis or AIFF, at the same rate and in the same mono
// samples (FLAC and AIFF keep every sample as it is; Vorbis is lossy).
enum class SoundFormat { kWav, kFlac, kOgg, kAiff };

// The format of a name as `--format` takes it: wav, flac, ogg or aiff.
std::optional<SoundFormat> SoundFormatNamed(std::string_view name);
// The format an output's name asks for by its extension (either case; .aif
// too); WAV for a name without one and for standard output ("-"); nothing for
// any other extension, which no format here writes.
std::optional<SoundFormat> SoundFormatOfName(std::string_view path);
// The extension a file of the format carries, with its dot.
std::string_view SoundFormatExtension(SoundFormat format);

struct sf_private_tag;

// A sample sink writing one of the libsndfile formats (not kWav, which
// WaveFileWriter writes) to a new file at path (Windows-1252).
class SoundFileWriter final : public SampleSink {
public:
    SoundFileWriter(std::string path, SoundFormat format);
    ~SoundFileWriter() override;
    SoundFileWriter(const SoundFileWriter&) = delete;
    SoundFileWriter& operator=(const SoundFileWriter&) = delete;

    // Creates the file; Failure::kCantCreateWave, with the cause, when it cannot be made.
    std::optional<Failure> Create();
    bool Write(std::span<const uint8_t> samples) override;
    // Closes the file, the encoder's last data written; Failure::kCantWriteWave,
    // with the cause of the first failure of a write or of the closing.
    std::optional<Failure> Finish();
    // Why the last Write refused the samples.
    Failure WriteFailure() const;
    const std::string& path() const { return path_; }

private:
    struct Closer {
        void operator()(sf_private_tag* file) const;
    };

    std::string path_;
    SoundFormat format_;
    std::unique_ptr<sf_private_tag, Closer> file_;
    std::vector<short> converted_;
    std::optional<std::string> failure_;
};
