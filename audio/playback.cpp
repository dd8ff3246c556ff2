// SPDX-License-Identifier: GPL-2.0-or-later
#include "playback.h"

#include "stream_run.h"

// Forwards a playback to a StreamRun. Connect obtains the run and keeps it beside the sink's name;
// Play gives it a function that builds the stream from the context, events and error it is passed.
// The sample counts are read under the run's lock and are 0 without a stream.
struct Playback::Parts {
    std::string device;
    std::unique_ptr<StreamRun> run;
};

std::variant<Playback, Failure> Playback::Connect(std::string device) {
    auto run = StreamRun::Connect();
    if (auto* failure = std::get_if<Failure>(&run)) return std::move(*failure);
    return Playback(std::make_unique<Parts>(
        Parts{std::move(device), std::move(std::get<std::unique_ptr<StreamRun>>(run))}));
}

Playback::Playback(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}
// Defaulted here because unique_ptr needs the complete Parts to delete it.
Playback::~Playback() = default;
// Leaves parts_ null in the moved-from object, which may then only be destroyed or assigned to.
Playback::Playback(Playback&&) noexcept = default;
Playback& Playback::operator=(Playback&&) noexcept = default;

void Playback::Play(SampleSource& source, const PcmFormat& format) {
    // The pull keeps a reference to source after this call returns, so the source must outlive the
    // stream.
    parts_->run->Start([&](PulseContext& context, PulseStream::Events events, std::string& error) {
        return PulseStream::Play(
            context, format, [&source](std::span<uint8_t> bytes) { return source.Read(bytes); },
            std::move(events), error, parts_->device);
    });
}

bool Playback::WaitForEnd(int milliseconds) { return parts_->run->WaitForEnd(milliseconds); }

void Playback::Stop() { parts_->run->Stop(); }

int64_t Playback::HeardSamples() const {
    auto lock = parts_->run->Lock();
    return parts_->run->stream() ? parts_->run->stream()->SamplesDone() : 0;
}

int64_t Playback::HandedSamples() const {
    auto lock = parts_->run->Lock();
    return parts_->run->stream() ? parts_->run->stream()->SamplesHanded() : 0;
}

std::optional<Failure> Playback::failure() const { return parts_->run->failure(); }
