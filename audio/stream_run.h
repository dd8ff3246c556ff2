// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "failure.h"
#include "pulse_audio.h"

// One stream on a connection of its own, for a caller without an event loop:
// the caller starts it, waits for its end or stops it. Threads: the caller's
// thread calls every member; the stream's events come on the loop thread and
// wake WaitForEnd.
class StreamRun {
public:
    // Under the lock: makes the stream with the events given; null, with why
    // in error, when the server refuses it.
    using Open = std::function<std::unique_ptr<PulseStream>(
        PulseContext& context, PulseStream::Events events, std::string& error)>;

    // On a connection of its own; the failure when no server answers.
    static std::variant<std::unique_ptr<StreamRun>, Failure> Connect();
    // Stops the stream first.
    ~StreamRun();
    StreamRun(const StreamRun&) = delete;
    StreamRun& operator=(const StreamRun&) = delete;

    // Starts the stream that open makes; one the server refuses ends the run at once.
    void Start(const Open& open);
    // Waits until the run has ended or the time is up; true once it has ended.
    bool WaitForEnd(int milliseconds);
    // Ends the run where it is and lets the stream go; no event follows.
    void Stop();
    // Why the run ended early (refused, or lost); nothing after a whole run or Stop.
    std::optional<Failure> failure() const;

    [[nodiscard]] PulseContext::Locker Lock() { return context_->Lock(); }
    // Under the lock. The stream, from Start until Stop; null when it was refused.
    const PulseStream* stream() const { return stream_.get(); }

private:
    explicit StreamRun(std::unique_ptr<PulseContext> context);
    void End(std::string why);

    std::unique_ptr<PulseContext> context_;
    std::unique_ptr<PulseStream> stream_;
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    bool ended_ = false;
    std::string error_;
};
