// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio_devices.h"
#include "failure.h"
#include "progress.h"
#include "wave_file.h"

class PulseContext;
class PulseStream;

enum class PlayerMode { kNotReady, kStopped, kPlaying, kRecording, kSeeking, kPaused, kOpen };

// The wave-audio device: plays a sample source (a tape signal, or a PCM wave
// file's samples) and records through the audio server. Threads: every member
// is used on the thread that owns the object (the Qt thread); the server
// pulls the source on its loop thread, under the loop's lock. The server's
// events are handed over as queued calls, so on_notify always runs from the
// event loop, after the command that caused the notification has returned.
// Closed, Mode() is PlayerMode::kNotReady; opened, the device holds its source
// (or, after a recording, what was recorded) until Close.
class MediaPlayer : public QObject {
public:
    explicit MediaPlayer(QObject* parent = nullptr);
    ~MediaPlayer() override;

    // Closes the device if open, then opens it on file_name: reads the file's
    // samples and connects to the audio server. The failure when the server or
    // the file is unusable, the device left closed; notifies when armed.
    [[nodiscard]] std::optional<Failure> Open();
    // As Open, on a source of samples in that format instead of a file.
    [[nodiscard]] std::optional<Failure> Open(std::unique_ptr<SampleSource> source,
                                              const PcmFormat& format);
    // Every command below but Close refuses a closed device (Failure::kNoDeviceOpen),
    // doing nothing and notifying nothing.

    // Plays the source from its first sample and returns at once; one
    // notification follows when the playback ends, fails or is cut short.
    std::optional<Failure> Play();
    // As Play, from that sample (held within the source).
    std::optional<Failure> PlayFromSample(int64_t sample);
    // Records from the device (the default source when none is named) in the
    // source's format, replacing what the device holds; returns at once; one
    // notification follows when it ends.
    std::optional<Failure> StartRecording();
    // Ends playback or recording (a recording is kept for Save). Notifies when armed.
    std::optional<Failure> Stop();
    // Pauses a playing device, resumes a paused one, leaves any other alone.
    // Notifies when armed, unless it left the device alone.
    std::optional<Failure> Pause();
    // Resumes a paused device; a stopped one plays on from where it stopped.
    // Always notifies.
    std::optional<Failure> Resume();
    // Writes what the device holds (the recording so far) into file_name as a
    // canonical PCM wave file. Notifies when armed.
    std::optional<Failure> Save();
    // Closes the device; nothing happens when none is open. Notifies when armed.
    void Close();
    PlayerMode Mode() const { return mode_; }

    // Milliseconds heard or recorded by the current playback or recording.
    int64_t PositionMs() const;
    // Milliseconds of audio the device holds.
    int64_t LengthMs() const;
    // While recording: how far the latest samples stray from silence, 0 to 128.
    int Level() const;
    // Sample frames of the current playback handed to the audio server so far.
    int64_t SamplesHanded() const;
    // Where the playback is within the source, in sample frames from the
    // first: what has been heard, wherever the playback started; held while
    // paused, and where it stopped once stopped.
    int64_t PositionInSamples() const;
    // The format of the samples held (and recorded).
    const PcmFormat& Format() const { return format_; }
    // Why the last run ended early or the last save failed, once; nothing when none did.
    std::optional<Failure> TakeFailure();

    // The server's sinks or its sources, through the open connection or a
    // new one; the failure when no server answers.
    AudioDevices Devices(bool sources);

    // The sink that Play plays to or the source StartRecording records from,
    // by the server's name; empty for the server's default.
    std::string device;
    // Windows-1252 path of the wave file that Open reads and Save writes.
    std::string file_name;
    // Arms the next command; see each command.
    bool notify = false;
    std::function<void()> on_notify;
    // While recording, on the owner's thread: the samples recorded since the
    // last call, every kHandOverMs or so, and the rest when the recording ends.
    std::function<void(std::span<const uint8_t>)> on_recorded;
    static constexpr int kHandOverMs = 40;

private:
    // A playback or recording in progress; it owes one notification.
    struct Run {
        std::unique_ptr<PulseStream> stream;
        uint64_t id;
        bool recording;
    };

    std::optional<Failure> Connect();
    // Failure::kNoDeviceOpen while the device is closed.
    std::optional<Failure> Closed() const;
    void NotifyIfArmed();
    void QueueNotification();
    void StartRun(bool recording, int64_t from_sample);
    void EndRun();
    void CloseDevice();
    void RunEnded(uint64_t id, const std::string& error);
    void HandOverRecorded();

    std::unique_ptr<PulseContext> context_;
    std::unique_ptr<Run> run_;
    uint64_t last_run_id_ = 0;
    PlayerMode mode_ = PlayerMode::kNotReady;
    PcmFormat format_;
    std::unique_ptr<SampleSource> source_;
    int64_t stopped_at_sample_ = 0;
    // Where the current playback started, and how much of the current recording on_recorded
    // has had, in bytes.
    int64_t run_from_sample_ = 0;
    size_t handed_bytes_ = 0;
    // What the current recording has heard; the server's thread adds to it under the loop lock.
    std::vector<uint8_t> recorded_;
    std::optional<Failure> failure_;
    QTimer hand_over_timer_;
};
