// SPDX-License-Identifier: GPL-2.0-or-later
#include "playback.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

#include "pulse_audio.h"

std::vector<AudioDevice> ListAudioDevices(bool sources) {
    PulseContext context("VORI");
    return sources ? context.Sources() : context.Sinks();
}

// The stream's events come on the loop thread; the waiting caller hears of
// them through the condition.
struct Playback::Parts {
    explicit Parts(std::string device) : device(std::move(device)), context("VORI") {}

    void End(std::string why) {
        std::lock_guard hold(mutex);
        ended = true;
        error = std::move(why);
        changed.notify_all();
    }

    std::string device;
    PulseContext context;
    std::unique_ptr<PulseStream> stream;
    std::mutex mutex;
    std::condition_variable changed;
    bool ended = false;
    std::string error;
};

Playback::Playback(std::string device) : parts_(std::make_unique<Parts>(std::move(device))) {}

void Playback::Play(SampleSource& source, const PcmFormat& format) {
    Parts& parts = *parts_;
    std::string refused;
    {
        auto lock = parts.context.Lock();
        parts.stream = PulseStream::Play(
            parts.context, format,
            [&source](std::span<uint8_t> bytes) { return source.Read(bytes); },
            {.drained = [&parts] { parts.End({}); },
             .failed = [&parts](const std::string& why) { parts.End(why); }},
            refused, parts.device);
    }
    if (!parts.stream) parts.End(refused);
}

Playback::~Playback() { Stop(); }

bool Playback::WaitForEnd(int milliseconds) {
    std::unique_lock hold(parts_->mutex);
    return parts_->changed.wait_for(hold, std::chrono::milliseconds(milliseconds),
                                    [this] { return parts_->ended; });
}

void Playback::Stop() {
    {
        auto lock = parts_->context.Lock();
        parts_->stream.reset();
    }
    std::lock_guard hold(parts_->mutex);
    parts_->ended = true;
}

int64_t Playback::HeardSamples() const {
    auto lock = parts_->context.Lock();
    return parts_->stream ? parts_->stream->SamplesDone() : 0;
}

int64_t Playback::HandedSamples() const {
    auto lock = parts_->context.Lock();
    return parts_->stream ? parts_->stream->SamplesHanded() : 0;
}

std::optional<Failure> Playback::failure() const {
    std::lock_guard hold(parts_->mutex);
    if (parts_->error.empty()) return std::nullopt;
    return Failure::DeviceFailed(parts_->error);
}
