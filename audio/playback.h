// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "failure.h"
#include "wave_file.h"

// One playback of a source through the audio server, from the source's
// position to its end, for a program without an event loop. Threads: the server pulls the source on
// a thread of its own, so the caller leaves the source alone until the playback has gone.
class Playback {
public:
    // Connects to the server, to play to the sink named device (empty: the
    // default); the failure when no server answers (Failure::kServerUnreachable).
    static std::variant<Playback, Failure> Connect(std::string device);
    ~Playback();
    Playback(Playback&&) noexcept;
    Playback& operator=(Playback&&) noexcept;

    // Starts playing the source from its position. A sink that refuses the
    // stream ends the playback at once with the failure.
    void Play(SampleSource& source, const PcmFormat& format);
    // Waits until the playback has ended or the time is up; true once it has ended.
    bool WaitForEnd(int milliseconds);
    // Ends the playback where it is; nothing more is heard.
    void Stop();
    // Sample frames heard so far, and handed to the server so far.
    int64_t HeardSamples() const;
    int64_t HandedSamples() const;
    // Why the playback ended early (refused, or lost); nothing after a whole playback or Stop.
    std::optional<Failure> failure() const;

private:
    struct Parts;
    explicit Playback(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> parts_;
};
