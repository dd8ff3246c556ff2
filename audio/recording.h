// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "failure.h"
#include "wave_file.h"

// One recording from a source of the audio server, for a program without an
// event loop: the samples wait, as they arrive, for the caller to take them.
// Threads: the server records on a thread of its own; the caller's thread
// calls every member.
class Recording {
public:
    // Connects to the server, to record from the source named device (empty: the
    // default); the failure when no server answers (Failure::kServerUnreachable).
    static std::variant<Recording, Failure> Connect(std::string device);
    ~Recording();
    Recording(Recording&&) noexcept;
    Recording& operator=(Recording&&) noexcept;

    // Starts recording in the format. A source that refuses the stream ends
    // the recording at once with the failure.
    void Record(const PcmFormat& format);
    // Waits until the recording has ended (it ends early only when lost) or
    // the time is up; true once it has ended.
    bool WaitForEnd(int milliseconds);
    // Ends the recording where it is; what it heard stays to be taken.
    void Stop();
    // The samples heard since the last call, whole frames in the format;
    // after the end, the last of them.
    std::vector<uint8_t> TakeSamples();
    // Sample frames heard so far.
    int64_t HeardSamples() const;
    // Peak distance from silence in the latest samples heard, 0 to 128.
    int Level() const;
    // Why the recording ended by itself (refused, or lost); nothing while it
    // runs or when Stop ended it.
    std::optional<Failure> failure() const;

private:
    struct Parts;
    explicit Recording(std::unique_ptr<Parts> parts);
    std::unique_ptr<Parts> parts_;
};
