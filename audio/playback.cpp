// SPDX-License-Identifier: GPL-2.0-or-later
#include "playback.h"

#include "stream_run.h"

struct Playback::Parts {
    std::string device;
    StreamRun run;
};

Playback::Playback(std::string device) : parts_(new Parts{std::move(device), {}}) {}

Playback::~Playback() = default;

void Playback::Play(SampleSource& source, const PcmFormat& format) {
    parts_->run.Start([&](PulseContext& context, PulseStream::Events events, std::string& error) {
        return PulseStream::Play(
            context, format, [&source](std::span<uint8_t> bytes) { return source.Read(bytes); },
            std::move(events), error, parts_->device);
    });
}

bool Playback::WaitForEnd(int milliseconds) { return parts_->run.WaitForEnd(milliseconds); }

void Playback::Stop() { parts_->run.Stop(); }

int64_t Playback::HeardSamples() const {
    auto lock = parts_->run.Lock();
    return parts_->run.stream() ? parts_->run.stream()->SamplesDone() : 0;
}

int64_t Playback::HandedSamples() const {
    auto lock = parts_->run.Lock();
    return parts_->run.stream() ? parts_->run.stream()->SamplesHanded() : 0;
}

std::optional<Failure> Playback::failure() const { return parts_->run.failure(); }
