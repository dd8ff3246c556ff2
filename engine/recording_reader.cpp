// SPDX-License-Identifier: GPL-2.0-or-later
#include "recording_reader.h"

#include <sndfile.h>

#include <cmath>

#include "file_io.h"

namespace {

// Decodes a recording through libsndfile and hands out one channel of it, or the mean of all
// channels, a block at a time. Opening settles the channel first; for kAuto this reads some
// seconds into ahead_, which the first Read then returns in one piece before it decodes further
// blocks. The inner methods give a failure's cause as text, and Unreadable turns it into a Failure
// that names path_.
constexpr sf_count_t kBlockFrames = 4096;
constexpr double kJudgedSeconds = 3.0;

// Distance from the channel's own mean: the share of a tape signal, not of an offset.
double AcEnergy(const std::vector<float>& frames, int channels, int channel) {
    // The samples are interleaved, so channel c of frame i lies at i * channels + c. A channel of
    // 0.5, 0.5 has energy 0; one of 0.25, -0.25 has 0.125 and wins over it.
    const size_t count = frames.size() / static_cast<size_t>(channels);
    if (count == 0) return 0;
    double sum = 0;
    for (size_t i = 0; i < count; ++i) sum += frames[i * channels + channel];
    const double mean = sum / static_cast<double>(count);
    double energy = 0;
    for (size_t i = 0; i < count; ++i) {
        const double ac = frames[i * channels + channel] - mean;
        energy += ac * ac;
    }
    return energy;
}

}  // namespace

void RecordingReader::Closer::operator()(SNDFILE* file) const { sf_close(file); }

std::optional<Failure> RecordingReader::Open(const std::string& path, Channel channel) {
    path_ = path;
    return Unreadable(OpenFile(path, channel));
}

std::optional<Failure> RecordingReader::Read(std::vector<float>& samples) {
    return Unreadable(ReadSamples(samples));
}

std::optional<Failure> RecordingReader::Unreadable(std::optional<std::string> cause) const {
    if (!cause) return std::nullopt;
    return Failure::CantReadRecording(path_, *cause);
}

std::optional<std::string> RecordingReader::OpenFile(const std::string& path, Channel channel) {
    SF_INFO info{};
    FileHandle handle = FileHandle::OpenRead(path);
    if (!handle.Valid()) return WhyUnreadable(path);
    // The descriptor's ownership passes on: Release gives it up, and SF_TRUE makes sf_close close
    // it. A file still open from an earlier Open is closed here, once the new one has been opened.
    file_.reset(sf_open_fd(handle.Release(), SFM_READ, &info, SF_TRUE));
    if (!file_) return std::string(sf_strerror(nullptr));
    if (info.channels < 1 || info.samplerate < 1) return std::string("no samples in it");
    rate_ = info.samplerate;
    channels_ = info.channels;
    return PickChannel(channel);
}

std::optional<std::string> RecordingReader::ReadFrames(std::vector<float>& frames) {
    frames.resize(static_cast<size_t>(kBlockFrames * channels_));
    const sf_count_t read = sf_readf_float(file_.get(), frames.data(), kBlockFrames);
    // Cut to the frames really read, so an empty buffer without an error means the end. The error
    // is asked for separately, since a failed read can also come up short.
    frames.resize(static_cast<size_t>(std::max<sf_count_t>(read, 0) * channels_));
    if (sf_error(file_.get()) != SF_ERR_NO_ERROR) return std::string(sf_strerror(file_.get()));
    return std::nullopt;
}

std::optional<std::string> RecordingReader::PickChannel(Channel channel) {
    // A mono file gives channel 0 for kRight too, and kAuto starts its comparison from channel 0.
    chosen_ = channel == Channel::kRight && channels_ > 1 ? 1 : 0;
    if (channel == Channel::kMix) chosen_ = -1;
    if (channel != Channel::kAuto || channels_ == 1) return std::nullopt;
    // The first seconds are read ahead and handed out later, so that a pipe works too.
    const auto judged = static_cast<size_t>(kJudgedSeconds * rate_) * channels_;
    // Whole blocks are read until enough is there or the file ends. Stereo at 44100 needs 264600
    // values, so 33 blocks of 8192 are kept.
    std::vector<float> block;
    do {
        if (auto cause = ReadFrames(block)) return cause;
        ahead_.insert(ahead_.end(), block.begin(), block.end());
    } while (ahead_.size() < judged && !block.empty());
    for (int c = 1; c < channels_; ++c) {
        // Strictly greater, so the lowest channel wins a tie, as in a silent file.
        if (AcEnergy(ahead_, channels_, c) > AcEnergy(ahead_, channels_, chosen_)) chosen_ = c;
    }
    return std::nullopt;
}

void RecordingReader::TakeChannel(const std::vector<float>& frames,
                                  std::vector<float>& samples) const {
    const size_t count = frames.size() / static_cast<size_t>(channels_);
    samples.resize(count);
    for (size_t i = 0; i < count; ++i) {
        const float* frame = &frames[i * channels_];
        if (chosen_ >= 0) {
            samples[i] = frame[chosen_];
        } else {
            float sum = 0;
            for (int c = 0; c < channels_; ++c) sum += frame[c];
            samples[i] = sum / static_cast<float>(channels_);
        }
    }
}

std::optional<std::string> RecordingReader::ReadSamples(std::vector<float>& samples) {
    if (!file_) {
        samples.clear();
        return std::string("not open");
    }
    if (!ahead_.empty()) {
        // This result can be longer than kBlockFrames. Emptying ahead_ afterwards sends the next
        // call on to the file, which already stands just past these frames.
        TakeChannel(ahead_, samples);
        ahead_ = {};
        return std::nullopt;
    }
    // A mono file's frames are its samples; the buffers stay from block to block.
    if (channels_ == 1) return ReadFrames(samples);
    if (auto cause = ReadFrames(frames_)) return cause;
    TakeChannel(frames_, samples);
    return std::nullopt;
}
