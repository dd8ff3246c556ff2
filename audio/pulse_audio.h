// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <pulse/pulseaudio.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "audio_devices.h"
#include "failure.h"
#include "wave_file.h"

// A connection to the audio server: a threaded main loop and a context on it.
// The loop thread runs every libpulse callback with the loop lock held; any
// other thread holds a Locker while it touches the context or a stream.
class PulseContext {
public:
    // Holds the loop lock for its lifetime; no callback runs meanwhile.
    class Locker {
    public:
        explicit Locker(pa_threaded_mainloop* loop) : loop_(loop) {
            pa_threaded_mainloop_lock(loop_);
        }
        ~Locker() { pa_threaded_mainloop_unlock(loop_); }
        Locker(const Locker&) = delete;
        Locker& operator=(const Locker&) = delete;

    private:
        pa_threaded_mainloop* loop_;
    };

    // Caller's thread. Starts the loop and waits until the server has answered;
    // Failure::kServerUnreachable, with the server's text, when it cannot be reached.
    static std::variant<std::unique_ptr<PulseContext>, Failure> Connect(
        const std::string& client_name);
    // Caller's thread, never the loop's. Stops the loop; every stream must be gone.
    ~PulseContext();
    PulseContext(const PulseContext&) = delete;
    PulseContext& operator=(const PulseContext&) = delete;

    [[nodiscard]] Locker Lock() { return Locker(loop_); }
    // Under the lock. False once the server has gone away.
    bool Alive() const;
    // Under the lock. The server's text for the context's last error.
    std::string LastError() const;
    pa_context* Handle() const { return context_; }
    // Caller's thread, not under the lock. The server's sinks, then its
    // sources, as it lists them; Failure::kCantListDevices when it does not answer.
    AudioDevices Sinks();
    AudioDevices Sources();

private:
    explicit PulseContext(const std::string& client_name);
    // The server's text when it cannot be reached.
    std::optional<std::string> Reach();
    static void StateChanged(pa_context* context, void* self);
    // Waits for the operation, which fills devices as the server answers.
    AudioDevices WaitForList(pa_operation* operation, std::vector<AudioDevice>& devices);

    pa_threaded_mainloop* loop_ = nullptr;
    pa_context* context_ = nullptr;
};

// One playback or record stream on a context. Create, use and destroy it only
// while holding the context's lock. Its events run on the loop thread, with
// the lock held; none runs once the stream is destroyed.
class PulseStream {
public:
    struct Events {
        // Playback only: every sample has been played out.
        std::function<void()> drained;
        // The stream was lost (server gone, stream killed); the text says why.
        std::function<void(const std::string&)> failed;
    };

    // Called on the loop thread, under the lock, whenever the server asks for
    // more: fills bytes with whole frames and gives the bytes filled, fewer
    // only once the samples have ended.
    using Pull = std::function<size_t(std::span<uint8_t> bytes)>;

    // Under the lock. Plays what pull hands out, as the server asks for it, then
    // a short run of the mid level; drained follows. Null, with why in error,
    // when refused. An empty device is the server's default sink, any other names one.
    static std::unique_ptr<PulseStream> Play(PulseContext& context, const PcmFormat& format,
                                             Pull pull, Events events, std::string& error,
                                             const std::string& device = {});
    // Called on the loop thread, under the lock, with each run of whole frames
    // as it is recorded; a hole in the recording comes as the mid level.
    using Push = std::function<void(std::span<const uint8_t> bytes)>;

    // Under the lock. Records from the source named device (empty: the
    // default source), handing what it hears to push, until destroyed.
    static std::unique_ptr<PulseStream> Record(PulseContext& context, const PcmFormat& format,
                                               Push push, Events events, std::string& error,
                                               const std::string& device = {});
    // Under the lock. Disconnects at once; buffered output is dropped.
    ~PulseStream();
    PulseStream(const PulseStream&) = delete;
    PulseStream& operator=(const PulseStream&) = delete;

    // Under the lock. Holds the output where it is (cork); nothing more is heard until Unpause.
    void Pause();
    // Under the lock. Carries on from where Pause held it.
    void Unpause();
    // Under the lock. Sample frames heard so far (playback) or recorded (record).
    int64_t SamplesDone() const;
    // Any thread. Sample frames handed to the server so far (playback).
    int64_t SamplesHanded() const {
        return written_bytes_.load(std::memory_order_relaxed) / frame_bytes_;
    }
    // Any thread. Peak distance from silence in the latest recorded fragment, 0 to 128.
    int Level() const { return level_.load(std::memory_order_relaxed); }

private:
    PulseStream(PulseContext& context, const PcmFormat& format, Events events, bool playback);
    bool Connect(std::string& error, const std::string& device);
    static void StateChanged(pa_stream* stream, void* self);
    static void Writable(pa_stream* stream, size_t bytes, void* self);
    static void Readable(pa_stream* stream, size_t bytes, void* self);
    static void DrainDone(pa_stream* stream, int success, void* self);
    void WriteMore(size_t bytes);
    void ReadAll();
    void Hand(std::span<const uint8_t> bytes);

    PulseContext& context_;
    pa_sample_spec sample_format_;
    Events events_;
    bool playback_;
    pa_stream* stream_ = nullptr;
    pa_operation* drain_ = nullptr;
    int64_t frame_bytes_;
    // The last time the server told, kept for when it can tell no more (it went away).
    mutable int64_t samples_done_ = 0;
    uint8_t mid_byte_;
    Pull pull_;
    std::vector<uint8_t> pulled_;
    bool pulled_all_ = false;
    // Bytes of the mid level still to follow the last sample before the drain.
    size_t end_left_ = 0;
    Push push_;
    int64_t recorded_bytes_ = 0;
    std::atomic<int64_t> written_bytes_ = 0;
    std::atomic<int> level_ = 0;
};
