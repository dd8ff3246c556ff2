// SPDX-License-Identifier: GPL-2.0-or-later
#include "stream_run.h"

#include <chrono>
#include <utility>

// Runs one audio stream on a server connection it owns and keeps how it ended. Events reach End on
// the loop thread, which already holds the loop lock and takes mutex_ inside it. Start and Stop
// release the loop lock before they touch mutex_, so the two locks nest in one order only.
std::variant<std::unique_ptr<StreamRun>, Failure> StreamRun::Connect() {
    auto connected = PulseContext::Connect("VORI");
    if (auto* failure = std::get_if<Failure>(&connected)) return std::move(*failure);
    return std::unique_ptr<StreamRun>(
        new StreamRun(std::move(std::get<std::unique_ptr<PulseContext>>(connected))));
}

StreamRun::StreamRun(std::unique_ptr<PulseContext> context) : context_(std::move(context)) {}

StreamRun::~StreamRun() { Stop(); }

void StreamRun::Start(const Open& open) {
    std::string refused;
    {
        auto lock = Lock();
        stream_ = open(*context_,
                       {.drained = [this] { End({}); },
                        .failed = [this](const std::string& why) { End(why); }},
                       refused);
    }
    if (!stream_) End(refused);
}

void StreamRun::End(std::string why) {
    std::lock_guard hold(mutex_);
    ended_ = true;
    // An empty text marks an end without failure, as after a drain; failure() tells the two apart
    // by it.
    error_ = std::move(why);
    changed_.notify_all();
}

bool StreamRun::WaitForEnd(int milliseconds) {
    std::unique_lock hold(mutex_);
    // The predicate is tested before sleeping, so an end that came earlier is not missed, and 0
    // milliseconds merely polls.
    return changed_.wait_for(hold, std::chrono::milliseconds(milliseconds),
                             [this] { return ended_; });
}

void StreamRun::Stop() {
    {
        auto lock = Lock();
        stream_.reset();
    }
    std::lock_guard hold(mutex_);
    ended_ = true;
}

std::optional<Failure> StreamRun::failure() const {
    std::lock_guard hold(mutex_);
    if (error_.empty()) return std::nullopt;
    return Failure::DeviceFailed(error_);
}
