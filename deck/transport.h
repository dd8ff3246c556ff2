// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio_steps.h"
#include "dialogs.h"
#include "media_player.h"
#include "progress_log.h"
#include "recording_signal.h"
#include "signal_level.h"
#include "tape_signal.h"
#include "timing.h"

// The deck's tape mechanism, without its widgets: one phase, the operations
// the keys and menu items run on it, and the device's notifications that move
// it on. It plays the loaded tape's signal (the device pulls it as it plays),
// records and decodes as it hears, and tells the output box what happens.

enum class Phase {
    kNoTape,            // nothing loaded
    kLoaded,            // a tape loaded, stopped
    kStartingPlayback,  // PLAY given; the device not yet found playing
    kPlaying,
    kPaused,             // a playback held by PAUSE
    kStartingRecording,  // RECORD given; the device not yet found recording
    kRecording,
    kRecorded,  // a recording ended, or could not start: no tape loaded until EJECT
    kDecoding,  // a recording's blocks are decoded or saved: no command is taken
};

// The keys a phase leaves on.
struct KeysOn {
    bool record, play, stop, pause, eject;
};
KeysOn KeysFor(Phase phase);

// What the transport asks of the window that shows it.
class TransportView {
public:
    virtual ~TransportView() = default;
    // The phase changed: the keys show it.
    virtual void ShowPhase(Phase phase) = 0;
    // The tape loaded or the recording kept changed: the label and the contents.
    virtual void ShowTape() = 0;
    // Where the tape is changed (counter, status line); a run started or ended.
    virtual void ShowPosition() = 0;
    // EJECT: the output box goes.
    virtual void HideOutputBox() = 0;
    // A message box over the window.
    virtual void ShowMessage(const std::string& text) = 0;
};

class Transport {
public:
    // Tells log what happens, asks dialogs for the tape to play and where to
    // save a recording, shows itself through view.
    Transport(ProgressLog& log, Dialogs& dialogs, TransportView& view);

    // The keys. PLAY with no tape loaded asks for one first.
    void Record();
    void Play();
    void Stop();
    void Pause();
    void Eject();
    // Plays the loaded tape from the leader of block (from 1), as winding the
    // tape there would; reads the tape again first when it is stale. Nothing
    // happens while recording or with no tape loaded.
    void PlayFromBlock(int32_t block);
    // Loads the tape at path (Windows-1252) as accepting the open dialog does.
    void Load(const std::string& path);
    // The speed of the next signal; choosing the one already chosen changes
    // nothing, and none is taken while decoding.
    void ChooseSpeed(Speed speed);
    // The tape's file has changed (an edit was saved): the next PLAY reads it again.
    void MarkStale() { signal_stale_ = true; }
    // "Save recording...": the last recording's blocks offered again.
    void SaveRecording();
    // A recording with blocks that no save dialog has yet been answered for.
    bool RecordingUnsaved() const;
    // The last recording goes, as a new RECORD would drop it.
    void DropRecording();
    // The player's notification: the device's mode moves the phase on.
    void OnPlayerNotify();

    Phase phase() const { return phase_; }
    // Playing, paused or recording: STOP and PAUSE are on.
    bool Running() const;
    // Decoding: nothing else may run meanwhile.
    bool Busy() const { return phase_ == Phase::kDecoding; }
    bool TapeLoaded() const;
    Speed speed() const { return speed_; }
    // Whether the next PLAY reads the tape anew.
    bool SignalStale() const { return signal_stale_; }
    // The loaded tape's full path and its label: its bare name, upper case (Windows-1252).
    const std::string& tape_path() const { return tape_path_; }
    const std::string& tape_label() const { return tape_label_; }
    // The temporary wave file, once a recording has made it.
    const std::string& wave_path() const { return wave_path_; }
    // The private temporary folder, with a trailing slash; empty when none could be had.
    const std::string& temp_folder() const { return temp_folder_; }
    void SetTempFolder(std::string folder) { temp_folder_ = std::move(folder); }
    // Where each block of the signal last loaded lies, in samples; none after EJECT or RECORD.
    const std::vector<BlockTiming>& Blocks() const { return blocks_; }
    // The loaded file is a recording, played as it is rather than built.
    bool PlaysRecording() const { return plays_recording_; }
    // How long the signal last loaded lasts, in samples; 0 when none is.
    int64_t SignalLength() const;
    // The blocks the tolerant decoder found in the recording loaded, when it found any.
    const std::optional<TapeImage>& RecordingContents() const { return recording_contents_; }
    // The last recording's blocks, kept for "Save recording..." until the next RECORD.
    const std::optional<DecodedRecording>& recording() const { return recording_; }
    // The position shows the recording: its time and level.
    bool ShowsRecording() const { return shows_recording_; }
    int64_t RecordedSamples() const { return recorded_samples_; }
    const SignalLevel& level() const { return level_; }
    // Where the playback is, in samples of the signal.
    int64_t PositionInSamples() const { return player_.PositionInSamples(); }
    int64_t SamplesPerSecond() const;
    MediaPlayer& player() { return player_; }
    const MediaPlayer& player() const { return player_; }

private:
    void MoveTo(Phase phase);
    // Whether the player opened; the failure that refused it, if any, is told
    // in the output box (nothing_done when no audio server answers) and a
    // message box, and the phase stays as it is.
    bool OpenPlayer(const std::string& nothing_done, const std::optional<Failure>& refused);
    // A command the device refused, in a message box.
    void Tell(const std::optional<Failure>& refused);
    // Reads the tape's signal again when it is stale; false when it cannot be read.
    bool LoadSignalIfStale();
    // Reads the recording at the tape's path to play it; false, told, when it cannot be read.
    bool LoadRecording();
    void StartPlayback(int64_t from_sample);
    void OnRecorded(std::span<const uint8_t> samples);
    void EndRecording(const std::optional<Failure>& failure);
    void EndPlayback(const std::optional<Failure>& failure);
    // A sound card chosen under Settings that the server no longer has: told
    // with what to do, and true. False too when no server answers (opening says so).
    bool ChosenDeviceMissing(bool sources);

    // The deck's dialogs, noting whether a recording's save dialog was answered.
    class SaveWatch : public Dialogs {
    public:
        explicit SaveWatch(Dialogs& dialogs) : dialogs_(dialogs) {}
        std::vector<std::string> AskOpen(const OpenRequest& request) override {
            return dialogs_.AskOpen(request);
        }
        std::optional<std::string> AskSave(const std::string& file_name) override;
        bool saved = false;

    private:
        Dialogs& dialogs_;
    };

    ProgressLog& log_;
    SaveWatch dialogs_;
    TransportView& view_;
    MediaPlayer player_;
    Phase phase_ = Phase::kNoTape;
    Speed speed_;
    bool signal_stale_ = true;
    std::string tape_path_;
    std::string tape_label_;
    std::string wave_path_;
    std::string temp_folder_;
    // The loaded tape's signal, handed to the player at every PLAY.
    std::optional<TapeSignal> signal_;
    std::vector<BlockTiming> blocks_;
    // The recording loaded instead, and what decoding it found.
    bool plays_recording_ = false;
    std::optional<RecordingSignal> played_recording_;
    std::optional<TapeImage> recording_contents_;
    std::optional<DecodedRecording> recording_;
    bool shows_recording_ = false;
    std::unique_ptr<LiveDecoding> live_;
    SignalLevel level_{kSamplesPerSecond};
    int64_t recorded_samples_ = 0;
};
