#include <QLabel>
#include <filesystem>

#include "audio_steps.h"
#include "codepage.h"
#include "ep_button.h"
#include "main_window.h"
#include "message_box.h"
#include "temp_files.h"

namespace {

// Transport states held in plyWave.tag.
constexpr int kRecording = 1;
constexpr int kPlaying = 2;
constexpr int kIdle = 3;
constexpr int kRecordingPaused = 5;
constexpr int kPlayingPaused = 6;

// Windows-1252 upper case: ASCII, the Latin-1 letters and the three pairs
// Windows-1252 adds (š, œ, ž) and ÿ.
std::string UpperCase(std::string text) {
    for (char& c : text) {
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
    const std::filesystem::path path(Win1252ToUtf8(chosen));
    const auto full = path.is_absolute() ? path : std::filesystem::current_path() / path.filename();
    return Utf8ToWin1252(full.lexically_normal().string()).value_or(chosen);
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
class TfrmMain::ConversionScope {
public:
    explicit ConversionScope(TfrmMain& deck) : deck_(deck) { deck_.Converting = true; }
    ~ConversionScope() {
        deck_.Converting = false;
        for (; deck_.deferredNotifications_ > 0; --deck_.deferredNotifications_) {
            QMetaObject::invokeMethod(
                &deck_.plyWave,
                [deck = &deck_] { RunEventHandler([deck] { deck->plyWaveNotify(); }); },
                Qt::QueuedConnection);
        }
    }
    ConversionScope(const ConversionScope&) = delete;
    ConversionScope& operator=(const ConversionScope&) = delete;

private:
    TfrmMain& deck_;
};

void TfrmMain::InstallPlayer() {
    plyWave.tag = kIdle;
    plyWave.notify = true;
    plyWave.on_notify = [this] { RunEventHandler([this] { plyWaveNotify(); }); };
}

void TfrmMain::RecordTape() {
    if (Converting) return;
    wave_path = TempPath(temp_folder, kTempWaveName);
    if (!PrepareRecording(wave_path, log)) return;
    plyWave.file_name = wave_path;
    PlayButton->Disable();
    EjectButton->Enable();
    plyWave.Open();
    plyWave.StartRecording();
}

void TfrmMain::PlayTape() {
    if (Converting) return;
    if (!EjectButton->isEnabled()) {
        if (!dlgOpen.Execute()) return;
        LoadTape(dlgOpen.file_name);
    }
    if (!EjectButton->isEnabled()) return;
    if (AudioStale) {
        ConversionScope converting(*this);
        const std::string wave = TempPath(temp_folder, kTempWaveName);
        WaveMaking building(log);
        const Outcome built = BuildAudio(TapePath, speed_, wave, building);
        if (building.made()) wave_path = wave;
        // A failed build plays nothing, rather than whatever the file held before.
        if (built != Outcome::kComplete) return;
        plyWave.file_name = wave;
        AudioStale = false;
    }
    if (!plyWave.file_name.empty()) {
        plyWave.Open();
        plyWave.Play();
    }
}

void TfrmMain::LoadTape(const std::string& path) {
    TapePath = FullPath(path);
    ShowTapeLabel(UpperCase(TapePath.substr(TapePath.rfind('/') + 1)));
    RecordButton->Disable();
    EjectButton->Enable();
    log.Clear();
    AudioStale = true;
}

void TfrmMain::StopTape() {
    if (Converting) return;
    if (!plyWave.file_name.empty()) plyWave.Stop();
}

void TfrmMain::PauseTape() {
    if (Converting || plyWave.file_name.empty()) return;
    switch (plyWave.tag) {
        case kRecording:
        case kPlaying:
            plyWave.Pause();
            break;
        case kRecordingPaused:
        case kPlayingPaused:
            plyWave.Resume();
            break;
    }
}

void TfrmMain::EjectTape() {
    if (Converting) return;
    RecordButton->Enable();
    PlayButton->Enable();
    EjectButton->Disable();
    HideTapeLabel();
    txtInput->clear();
    HideOutputBox();
    log.Clear();
}

void TfrmMain::plyWaveNotify() {
    if (Converting) {
        ++deferredNotifications_;
        return;
    }
    switch (plyWave.Mode()) {
        case PlayerMode::kStopped:
            log.Emit(event::DeviceChanged{DeviceState::kStopped});
            if (plyWave.tag == kRecording || plyWave.tag == kRecordingPaused) EndRecording();
            if (plyWave.tag == kPlaying || plyWave.tag == kPlayingPaused) EndPlayback();
            break;
        case PlayerMode::kPlaying:
            log.Emit(event::DeviceChanged{DeviceState::kPlaying});
            plyWave.tag = kPlaying;
            SwitchToRunning();
            break;
        case PlayerMode::kRecording:
            log.Emit(event::DeviceChanged{DeviceState::kRecording});
            plyWave.tag = kRecording;
            SwitchToRunning();
            break;
        case PlayerMode::kPaused:
            if (plyWave.tag == kRecording || plyWave.tag == kPlaying) {
                plyWave.tag = plyWave.tag == kRecording ? kRecordingPaused : kPlayingPaused;
                log.Emit(event::DeviceChanged{DeviceState::kPaused});
            }
            break;
        default:
            // A closed device: the stop handling has run already.
            break;
    }
    plyWave.notify = true;
}

void TfrmMain::SwitchToRunning() {
    RecordButton->Disable();
    PlayButton->Disable();
    EjectButton->Disable();
    StopButton->Enable();
    PauseButton->Enable();
}

void TfrmMain::EndRecording() {
    RecordButton->Enable();
    EjectButton->Enable();
    StopButton->Disable();
    PauseButton->Disable();
    plyWave.Save();
    plyWave.Close();
    ConversionScope converting(*this);
    DecodeRecording(wave_path, temp_folder, *this, log);
}

void TfrmMain::EndPlayback() {
    PlayButton->Enable();
    EjectButton->Enable();
    StopButton->Disable();
    PauseButton->Disable();
    plyWave.Close();
}

// Choosing the speed already ticked changes nothing: the audio built at it
// stays good. None is taken while the audio is being built, since the build
// under way could not honour it.
void TfrmMain::ChooseSpeed(Speed chosen) {
    if (chosen != speed_ && !Converting) {
        AudioStale = true;
        speed_ = chosen;
    }
    SyncSpeedChecks();
}

void TfrmMain::mnuHalfClick() { ChooseSpeed(Speed::kHalf); }

void TfrmMain::mnuNormalClick() { ChooseSpeed(Speed::kNormal); }

void TfrmMain::mnuMaxClick() { ChooseSpeed(Speed::kMax); }
