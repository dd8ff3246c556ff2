#include <QFileInfo>
#include <QLabel>
#include <filesystem>
#include <string_view>
#include <system_error>

#include "audio_steps.h"
#include "codepage.h"
#include "deck_key.h"
#include "deck_settings.h"
#include "deck_window.h"
#include "message_box.h"
#include "platform_error.h"
#include "qt_paths.h"
#include "temp_files.h"

namespace {

// How the audio device says that no server answers at all.
constexpr std::string_view kNoServer = "The audio server cannot be reached";

// Windows-1252 upper case: ASCII, the Latin-1 letters and the three pairs
// Windows-1252 adds (š, œ, ž) and ÿ.
std::string UpperCase(std::string text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (IsKeptDiskByte(text, i)) {
            ++i;  // a kept disk byte has no case to change
            continue;
        }
        char& c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        if ((byte >= 'a' && byte <= 'z') || (byte >= 0xE0 && byte <= 0xFE && byte != 0xF7)) {
            c = static_cast<char>(byte - 0x20);
        } else if (byte == 0x9A || byte == 0x9C || byte == 0x9E) {
            c = static_cast<char>(byte - 0x10);
        } else if (byte == 0xFF) {
            c = static_cast<char>(0x9F);
        }
    }
    return text;
}

// The tape is kept by its full path, so a rebuild finds it wherever the
// current folder has moved since. Accepting the dialog made the chosen file's
// folder current, so a relative choice lies there.
std::string FullPath(const std::string& chosen) {
    const std::filesystem::path path(PathToDisk(chosen));
    const auto full = path.is_absolute() ? path : std::filesystem::current_path() / path.filename();
    return PathFromDisk(full.lexically_normal().string());
}

// Passes a build's events on to the log and notes whether the build made its wave file.
class WaveMaking : public Progress {
public:
    explicit WaveMaking(Progress& log) : log_(log) {}
    void Emit(const Event& event) override {
        made_ = made_ || std::holds_alternative<event::WaveHeaderWritten>(event);
        log_.Emit(event);
    }
    void LetEventsRun() override { log_.LetEventsRun(); }
    bool made() const { return made_; }

private:
    Progress& log_;
    bool made_ = false;
};

}  // namespace

// Marks a synthesis or a decoding under way. Notifications that arrive
// meanwhile (the synthesis and the save dialog let queued events run) are
// handled once it has ended, each as a notification of its own.
class DeckWindow::ConversionScope {
public:
    explicit ConversionScope(DeckWindow& deck) : deck_(deck) { deck_.converting_ = true; }
    ~ConversionScope() {
        deck_.converting_ = false;
        for (; deck_.deferred_notifications_ > 0; --deck_.deferred_notifications_) {
            QMetaObject::invokeMethod(
                &deck_.player,
                [deck = &deck_] { RunEventHandler([deck] { deck->OnPlayerNotify(); }); },
                Qt::QueuedConnection);
        }
    }
    ConversionScope(const ConversionScope&) = delete;
    ConversionScope& operator=(const ConversionScope&) = delete;

private:
    DeckWindow& deck_;
};

void DeckWindow::InstallPlayer() {
    player.notify = true;
    player.on_notify = [this] { RunEventHandler([this] { OnPlayerNotify(); }); };
}

void DeckWindow::RecordTape() {
    if (converting_) return;
    wave_path = TempPath(temp_folder, kTempWaveName);
    if (!PrepareRecording(wave_path, log)) return;
    player.file_name = wave_path;
    play_key->Disable();
    eject_key->Enable();
    if (!OpenPlayer("No audio server: nothing recorded")) return;
    player.StartRecording();
}

void DeckWindow::PlayTape() {
    if (converting_) return;
    if (!eject_key->isEnabled()) {
        if (!RunOpenDialog()) return;
        LoadTape(open_dialog.file_name);
    }
    if (!eject_key->isEnabled()) return;
    if (audio_stale) {
        ConversionScope converting(*this);
        const std::string wave = TempPath(temp_folder, kTempWaveName);
        WaveMaking building(log);
        const Outcome built = BuildAudio(tape_path, speed_, wave, building);
        if (building.made()) wave_path = wave;
        // A failed build plays nothing, rather than whatever the file held before.
        if (built != Outcome::kComplete) return;
        player.file_name = wave;
        audio_stale = false;
    }
    if (!player.file_name.empty() && OpenPlayer("No audio server: nothing played")) player.Play();
}

bool DeckWindow::OpenPlayer(const std::string& line) {
    try {
        player.Open();
        return true;
    } catch (const PlatformError& error) {
        // Other device errors are the event handler's to show, as they always were.
        if (!std::string_view(error.what()).starts_with(kNoServer)) throw;
        log.Report(line);
        ShowMessageBox(std::string(error.what()) +
                           ".\n\nStart PulseAudio or PipeWire's pulse service and try again.",
                       ApplicationTitle(), this);
        return false;
    }
}

void DeckWindow::LoadTape(const std::string& path) {
    tape_path = FullPath(path);
    ShowTapeLabel(UpperCase(tape_path.substr(tape_path.rfind('/') + 1)));
    record_key->Disable();
    eject_key->Enable();
    log.Clear();
    audio_stale = true;
}

void DeckWindow::OpenTape(const QString& path) {
    if (converting_ || stop_key->isEnabled()) {
        ShowMessageBox("Stop the tape before loading another.", ApplicationTitle(), this);
        return;
    }
    const QFileInfo file(path);
    const std::string name = PathFromQt(file.absoluteFilePath());
    // As accepting the open dialog: the tape's folder becomes current, and the
    // dialog opens at it next time.
    std::error_code error;
    std::filesystem::current_path(QFile::encodeName(file.absolutePath()).toStdString(), error);
    open_dialog.file_name = name;
    RememberOpenFolder(file.absolutePath());
    // A recording left PLAY off until EJECT; a new tape starts as after EJECT.
    play_key->Enable();
    LoadTape(name);
}

void DeckWindow::StopTape() {
    if (converting_) return;
    if (!player.file_name.empty()) player.Stop();
}

void DeckWindow::PauseTape() {
    if (converting_ || player.file_name.empty()) return;
    switch (transport_state_) {
        case TransportState::kRecording:
        case TransportState::kPlaying:
            player.Pause();
            break;
        case TransportState::kRecordingPaused:
        case TransportState::kPlayingPaused:
            player.Resume();
            break;
        case TransportState::kIdle:
            break;
    }
}

void DeckWindow::EjectTape() {
    if (converting_) return;
    record_key->Enable();
    play_key->Enable();
    eject_key->Disable();
    HideTapeLabel();
    tape_label->clear();
    HideOutputBox();
    log.Clear();
}

void DeckWindow::OnPlayerNotify() {
    if (converting_) {
        ++deferred_notifications_;
        return;
    }
    switch (player.Mode()) {
        case PlayerMode::kStopped:
            log.Emit(event::DeviceChanged{DeviceState::kStopped});
            if (transport_state_ == TransportState::kRecording ||
                transport_state_ == TransportState::kRecordingPaused) {
                EndRecording();
            }
            if (transport_state_ == TransportState::kPlaying ||
                transport_state_ == TransportState::kPlayingPaused) {
                EndPlayback();
            }
            break;
        case PlayerMode::kPlaying:
            log.Emit(event::DeviceChanged{DeviceState::kPlaying});
            transport_state_ = TransportState::kPlaying;
            SwitchToRunning();
            break;
        case PlayerMode::kRecording:
            log.Emit(event::DeviceChanged{DeviceState::kRecording});
            transport_state_ = TransportState::kRecording;
            SwitchToRunning();
            break;
        case PlayerMode::kPaused:
            if (transport_state_ == TransportState::kRecording ||
                transport_state_ == TransportState::kPlaying) {
                transport_state_ = transport_state_ == TransportState::kRecording
                                       ? TransportState::kRecordingPaused
                                       : TransportState::kPlayingPaused;
                log.Emit(event::DeviceChanged{DeviceState::kPaused});
            }
            break;
        default:
            // A closed device: the stop handling has run already.
            break;
    }
    player.notify = true;
}

void DeckWindow::SwitchToRunning() {
    record_key->Disable();
    play_key->Disable();
    eject_key->Disable();
    stop_key->Enable();
    pause_key->Enable();
}

void DeckWindow::EndRecording() {
    record_key->Enable();
    eject_key->Enable();
    stop_key->Disable();
    pause_key->Disable();
    player.Save();
    player.Close();
    ConversionScope converting(*this);
    DecodeRecording(wave_path, temp_folder, *this, log,
                    exact_decoder->isChecked() ? kExactDecoding : DecodeOptions());
}

void DeckWindow::EndPlayback() {
    play_key->Enable();
    eject_key->Enable();
    stop_key->Disable();
    pause_key->Disable();
    player.Close();
}

// Choosing the speed already ticked changes nothing: the audio built at it
// stays good. None is taken while the audio is being built, since the build
// under way could not honour it.
void DeckWindow::ChooseSpeed(Speed chosen) {
    if (chosen != speed_ && !converting_) {
        audio_stale = true;
        speed_ = chosen;
        RememberSpeed(SpeedName(chosen));
    }
    SyncSpeedChecks();
}

void DeckWindow::ChooseHalfSpeed() { ChooseSpeed(Speed::kHalf); }

void DeckWindow::ChooseNormalSpeed() { ChooseSpeed(Speed::kNormal); }

void DeckWindow::ChooseMaxSpeed() { ChooseSpeed(Speed::kMax); }
