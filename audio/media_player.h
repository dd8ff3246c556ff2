// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QObject>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "pulse_audio.h"
#include "wave_file.h"

enum class PlayerMode { kNotReady, kStopped, kPlaying, kRecording, kSeeking, kPaused, kOpen };

// The wave-audio device: plays and records one PCM wave file through the audio
// server. Threads: every member is used on the thread that owns the object (the
// Qt thread). The server's events arrive on the loop thread and are handed over
// as queued calls, so on_notify always runs from the event loop, after the
// command that caused the notification has returned. Closed, Mode() is
// PlayerMode::kNotReady; opened, the device holds the file's samples (or, after a
// recording, what was recorded) until Close.
class MediaPlayer : public QObject {
public:
    explicit MediaPlayer(QObject* parent = nullptr);
    ~MediaPlayer() override;

    // Closes the device if open, then opens it on file_name: reads the file's
    // samples and connects to the audio server. Throws PlatformError with the
    // device's text when the server or the file is unusable. Notifies when armed.
    void Open();
    // Closes the device if open, then opens it for samples still being made,
    // in that format: it holds none until Feed gives them. Throws PlatformError
    // when the server is unusable. Notifies when armed.
    void OpenFed(const pa_sample_spec& sample_format);
    // Opened by OpenFed, until FinishFeeding: appends samples to what the
    // device holds, and a playback under way plays them in turn. Nothing
    // happens once the device is closed.
    void Feed(std::span<const uint8_t> samples);
    // No sample follows those fed; a playback under way ends after the last.
    void FinishFeeding();
    // Opened by OpenFed and not yet finished.
    bool Feeding() const { return feeding_; }
    // Plays the samples from the first and returns at once; one notification
    // follows when the playback ends, fails or is cut short.
    void Play();
    // As Play, from the sample frame at that offset in bytes (cut to whole
    // frames, and to the samples held).
    void PlayFrom(int64_t offset);
    // Records from the device (the default source when none is named) in the file's format,
    // replacing what the device holds; returns at once; one notification follows when it ends.
    void StartRecording();
    // Ends playback or recording (a recording is kept for Save). Notifies when armed.
    void Stop();
    // Pauses a playing device, resumes a paused one, leaves any other alone.
    // Notifies when armed, unless it left the device alone.
    void Pause();
    // Resumes a paused device; a stopped one plays on from where it stopped.
    // Always notifies.
    void Resume();
    // Writes what the device holds (the recording so far) into file_name as a
    // canonical PCM wave file. Notifies when armed.
    void Save();
    // Closes the device; nothing happens when none is open. Notifies when armed.
    void Close();
    PlayerMode Mode() const { return mode_; }

    // Milliseconds heard or recorded by the current playback or recording.
    int64_t Position() const;
    // Milliseconds of audio the device holds.
    int64_t Length() const;
    // While recording: how far the latest samples stray from silence, 0 to 128.
    int Level() const;
    // Bytes of the current playback handed to the audio server so far.
    int64_t BytesHanded() const;
    // Where the playback is within the samples held, in bytes from the first:
    // what has been heard, wherever the playback started; held while paused,
    // and where it stopped once stopped.
    int64_t Offset() const;
    // The format of the samples held (and recorded).
    const pa_sample_spec& SampleFormat() const { return sample_format_; }

    // The server's sinks or its sources, through the open connection or a
    // new one; throws PlatformError when no server answers.
    std::vector<AudioDevice> Devices(bool sources);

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
    // The device's text for the last failure that raised nothing.
    std::string error_message;

private:
    // A playback or recording in progress; it owes one notification.
    struct Run {
        std::unique_ptr<PulseStream> stream;
        uint64_t id;
        bool recording;
        // Plays samples_ as they are fed, told where they lie after each Feed.
        bool fed;
    };

    void Connect();
    void RequireOpen() const;
    void NotifyIfArmed();
    void QueueNotification();
    void StartRun(bool recording, size_t from);
    void EndRun();
    void CloseDevice();
    void RunEnded(uint64_t id, const std::string& error);
    PulseStream::Events EventsFor(uint64_t id);
    void HandOverRecorded();

    std::unique_ptr<PulseContext> context_;
    std::unique_ptr<Run> run_;
    uint64_t last_run_id_ = 0;
    PlayerMode mode_ = PlayerMode::kNotReady;
    pa_sample_spec sample_format_{};
    std::vector<uint8_t> samples_;
    size_t stopped_at_ = 0;
    bool feeding_ = false;
    // Where the current playback started, and how much of the current recording on_recorded has
    // had.
    size_t run_from_ = 0;
    size_t handed_ = 0;
    QTimer hand_over_timer_;
};

// A synthesis' samples, fed to a player opened by OpenFed as they are made.
// Once stop is set the next samples are refused, which ends the synthesis.
class PlayerFeed final : public SampleSink {
public:
    PlayerFeed(MediaPlayer& player, const bool& stop) : player_(player), stop_(stop) {}
    bool Write(std::span<const uint8_t> samples) override {
        if (stop_) return false;
        player_.Feed(samples);
        return true;
    }

private:
    MediaPlayer& player_;
    const bool& stop_;
};
