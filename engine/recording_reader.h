// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "failure.h"

// A recording in any format libsndfile reads (WAV in any PCM or float form,
// AIFF, FLAC, ...), at any rate, one channel of it taken as samples of about
// -1 to 1, streamed in blocks: never the whole file in memory.

struct sf_private_tag;

enum class Channel { kAuto, kLeft, kRight, kMix };

class RecordingReader {
public:
    // Opens the file at path (Windows-1252) and picks the channel; for kAuto the
    // one that carries the tape signal, judged from the first seconds. Fails
    // (Failure::kCantReadRecording) when the file is not audio that can be read.
    // A wave whose data size is unknown (a stream's 0xFFFFFFFF or 0x7FFFF000) or
    // larger than the file gives the samples that are there.
    std::optional<Failure> Open(const std::string& path, Channel channel);
    double samples_per_second() const { return rate_; }
    // The next samples, at most a block of them; empty at the end. Fails on a read error.
    std::optional<Failure> Read(std::vector<float>& samples);

private:
    // The failure for a cause, the recording named.
    std::optional<Failure> Unreadable(std::optional<std::string> cause) const;
    std::optional<std::string> OpenFile(const std::string& path, Channel channel);
    std::optional<std::string> ReadSamples(std::vector<float>& samples);
    struct Closer {
        void operator()(sf_private_tag* file) const;
    };

    std::optional<std::string> ReadFrames(std::vector<float>& frames);
    std::optional<std::string> PickChannel(Channel channel);
    void TakeChannel(const std::vector<float>& frames, std::vector<float>& samples) const;

    std::string path_;
    std::unique_ptr<sf_private_tag, Closer> file_;
    double rate_ = 0;
    int channels_ = 0;
    int chosen_ = 0;            // the channel taken, or -1 for the mix
    std::vector<float> ahead_;  // frames read to judge the channels, not yet handed out
    std::vector<float> frames_;
};
