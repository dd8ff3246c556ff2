// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "recording_reader.h"
#include "wave_file.h"

// A recording played as it is: its channel that carries the tape signal,
// pulled a piece at a time as unsigned 8-bit mono at the file's own rate (the
// audio server converts it), streamed from the file rather than held whole.

// Whether the file at path (Windows-1252) is one the deck plays as a recording
// rather than as a tape image: an emulator's tape file, whatever its name, or a
// sound file by its extension.
bool IsRecordingFile(const std::string& path);

class RecordingSignal final : public SampleSource {
public:
    // The recording at path, or the failure that leaves it unplayable. Reads it
    // through once for its length.
    static std::optional<RecordingSignal> Open(const std::string& path, Failure* failure = nullptr);
    RecordingSignal(RecordingSignal&&) = default;
    RecordingSignal& operator=(RecordingSignal&&) = default;
    // Another source of the same recording, from its start, without reading it
    // through again; nothing when it can no longer be read.
    std::optional<RecordingSignal> Reopened() const;

    PcmFormat Format() const;
    int64_t LengthInSamples() const override { return length_; }
    int64_t PositionInSamples() const override { return position_; }
    void SeekToSample(int64_t sample) override;
    size_t Read(std::span<uint8_t> bytes) override;

private:
    explicit RecordingSignal(std::string path) : path_(std::move(path)) {}
    // Back to the first sample; false when the file can no longer be read.
    bool Rewind();
    // Moves past so many samples, or to the end.
    void Skip(int64_t samples);
    // Refills the samples read ahead; false at the end.
    bool ReadAhead();

    std::string path_;
    RecordingReader reader_;
    int64_t length_ = 0;
    int64_t position_ = 0;
    std::vector<float> ahead_;
    size_t next_ = 0;  // the first of ahead_ not yet handed out
};
