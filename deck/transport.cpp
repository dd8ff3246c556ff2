// SPDX-License-Identifier: GPL-2.0-or-later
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
#include "output_box.h"
#include "platform_error.h"
#include "qt_paths.h"
#include "tape_contents_window.h"
#include "tape_counter.h"
#include "temp_files.h"

namespace {

// How the audio device says that no server answers at all.
constexpr std::string_view kNoServer = "The audio server cannot be reached";

// The characters a run of kept disk bytes makes, in upper case (Cyrillic, Greek, ...).
std::string UpperCaseKept(const std::string& kept) {
    const QString characters = QString::fromUtf8(PathToDisk(kept));
    return PathFromDisk(characters.toUpper().toUtf8().toStdString());
}

// Windows-1252 upper case: ASCII, the Latin-1 letters and the three pairs
// Windows-1252 adds (š, œ, ž) and ÿ; the characters of a name's kept disk
// bytes as Unicode has them.
std::string UpperCase(std::string text) {
    for (size_t i = 0; i < text.size(); ++i) {
        if (IsKeptDiskByte(text, i)) {
            size_t end = i;
            while (end < text.size() && IsKeptDiskByte(text, end)) end += 2;
            const std::string upper = UpperCaseKept(text.substr(i, end - i));
            text.replace(i, end - i, upper);
            i += upper.size() - 1;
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

// Passes a build's events on to the log, notes whether the build made its
// wave file and where in it each block's signal lies.
class WaveMaking : public Progress {
public:
    WaveMaking(Progress& log, std::vector<DeckWindow::BlockSpan>& spans)
        : log_(log), spans_(spans) {
        spans_.clear();
    }
    void Emit(const Event& event) override {
        made_ = made_ || std::holds_alternative<event::WaveHeaderWritten>(event);
        if (const auto* block = std::get_if<event::BlockSynthesized>(&event)) {
            const int64_t start = block->end_sample - block->samples;
            spans_.push_back({block->block, start, start + block->gap, block->end_sample});
        }
        log_.Emit(event);
    }
    void LetEventsRun() override { log_.LetEventsRun(); }
    bool made() const { return made_; }

private:
    Progress& log_;
    std::vector<DeckWindow::BlockSpan>& spans_;
    bool made_ = false;
};

// m:ss of so many samples, rounded down.
QString MinutesSeconds(int64_t samples, int64_t rate) {
    const int64_t seconds = samples / std::max<int64_t>(rate, 1);
    return QString("%1:%2").arg(seconds / 60).arg(seconds % 60, 2, 10, QChar('0'));
}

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
    // What the last recording heard goes now, as a new tape goes into the deck.
    recording.reset();
    save_recording->setEnabled(false);
    tape_loaded_ = false;
    live_.reset();
    if (!PrepareRecording(wave_path, log)) return;
    player.file_name = wave_path;
    play_key->Disable();
    eject_key->Enable();
    spans.clear();
    recorded_samples_ = 0;
    level_.Reset();
    counter->SetValue(0);
    if (!OpenPlayer("nothing recorded")) return;
    if (!exact_decoder->isChecked()) {
        live_ = std::make_unique<LiveDecoding>(temp_folder, player.SampleFormat().rate, log);
    }
    player.error_message.clear();
    player.device = ChosenSource().toStdString();
    player.on_recorded = [this](std::span<const uint8_t> samples) { OnRecorded(samples); };
    recording_run_ = true;
    run_started_ = false;
    player.StartRecording();
}

void DeckWindow::OnRecorded(std::span<const uint8_t> samples) {
    // The device records in the format PrepareRecording gave the file: 8-bit mono.
    const pa_sample_spec& format = player.SampleFormat();
    if (format.format != PA_SAMPLE_U8 || format.channels != 1) return;
    recorded_samples_ += static_cast<int64_t>(samples.size());
    level_.Add(samples);
    if (live_ && (live_->started() || live_->Start())) live_->PushBytes(samples);
    if (!live_ || !live_->started()) live_.reset();
}

void DeckWindow::PlayTape() {
    if (converting_) return;
    if (!eject_key->isEnabled()) {
        if (!RunOpenDialog()) return;
        LoadTape(open_dialog.file_name);
    }
    if (!eject_key->isEnabled()) return;
    // A tape to be built is heard while it is built: the device takes each block as it is made.
    const bool fed = audio_stale && StartFedPlayback();
    if (BuildIfStale() && !fed) StartPlayback(0);
}

bool DeckWindow::StartFedPlayback() {
    try {
        player.OpenFed({PA_SAMPLE_U8, kSamplesPerSecond, kChannels});
    } catch (const PlatformError&) {
        // Opening the built file after the build tells why, as it always has.
        return false;
    }
    player.error_message.clear();
    player.device = ChosenSink().toStdString();
    recording_run_ = false;
    run_started_ = false;
    player.Play();
    return true;
}

bool DeckWindow::BuildIfStale() {
    if (!audio_stale) return true;
    Outcome built;
    {
        ConversionScope converting(*this);
        const std::string wave = TempPath(temp_folder, kTempWaveName);
        WaveMaking building(log, spans);
        stop_build_ = false;
        eject_after_build_ = false;
        building_audio_ = true;
        PlayerFeed feed(player, stop_build_);
        // The output box names the tape as its label does; the file is read by its real path.
        built = BuildAudio(tape_path, speed_, wave, building, TapeLabel(), &feed);
        building_audio_ = false;
        if (building.made()) wave_path = wave;
        if (built == Outcome::kComplete) {
            player.file_name = wave;
            audio_stale = false;
        }
        if (player.Feeding()) {
            // A build that did not end plays no further than it got.
            if (built == Outcome::kComplete) {
                player.FinishFeeding();
            } else {
                player.Close();
            }
        }
    }
    if (std::exchange(eject_after_build_, false)) {
        EjectTape();
        return false;
    }
    // A failed build plays nothing, rather than whatever the file held before.
    if (built != Outcome::kComplete) return false;
    // The tape as it was built, should the file have changed since it was loaded.
    ShowTapeContents();
    return true;
}

void DeckWindow::StartPlayback(int64_t from_sample) {
    if (player.file_name.empty()) return;
    const bool running = run_started_ && (transport_state_ == TransportState::kPlaying ||
                                          transport_state_ == TransportState::kPlayingPaused);
    if (!running && !OpenPlayer("nothing played")) return;
    player.error_message.clear();
    player.device = ChosenSink().toStdString();
    recording_run_ = false;
    if (!running) run_started_ = false;
    const int64_t frame = static_cast<int64_t>(pa_frame_size(&player.SampleFormat()));
    if (from_sample > 0) {
        player.PlayFrom(from_sample * frame);
    } else {
        player.Play();
    }
    UpdatePosition();
}

void DeckWindow::PlayFromBlock(int32_t block) {
    if (converting_ || !tape_loaded_) return;
    const bool running = stop_key->isEnabled();
    // A running tape plays on from there as built; a stopped one is built first if it must be.
    if (!running && !BuildIfStale()) return;
    for (const BlockSpan& span : spans) {
        if (span.block == block) StartPlayback(span.leader);
    }
}

bool DeckWindow::OpenPlayer(const std::string& nothing_done) {
    try {
        player.Open();
        return true;
    } catch (const PlatformError& error) {
        if (!std::string_view(error.what()).starts_with(kNoServer)) {
            // The event handler shows it too, as the platform's error.
            log.Fail(Failure::CantOpenDevice(error.what()));
            throw;
        }
        log.Fail(Failure::NoAudioServer(nothing_done));
        ShowMessageBox(std::string(error.what()) +
                           ".\n\nStart PulseAudio or PipeWire's pulse service and try again.",
                       ApplicationTitle(), this);
        return false;
    }
}

void DeckWindow::ShowTapeContents() {
    if (!tape_loaded_) {
        if (recording && !recording->images.empty()) {
            contents_window->ShowTape(recording->images.front(), "Recording (not loaded)");
        } else {
            contents_window->ShowNoTape();
        }
        return;
    }
    const TapeReadResult read = LoadTapeImage(tape_path);
    const QString label = tape_label->text();
    if (const auto* tape = std::get_if<TapeImage>(&read)) {
        contents_window->ShowTape(*tape, label);
    } else {
        contents_window->ShowNoTape();
        contents_window->caption->setText(label + ": Can't read TAPE");
    }
}

void DeckWindow::UpdatePosition() {
    QStringList lines;
    int64_t samples = 0;
    const auto rate = static_cast<int64_t>(std::max<uint32_t>(player.SampleFormat().rate, 1));
    int32_t playing = 0;
    if (recording_run_) {
        samples = recorded_samples_;
        lines << MinutesSeconds(samples, rate) + " recorded";
        const std::string hint = level_.Hint();
        if (!hint.empty() && run_started_) lines << QString::fromStdString(hint);
        if (output_box_) {
            output_box_->ShowLevel(run_started_ ? level_.Peak() : -1,
                                   level_.Hint() == "Signal clipped");
        }
    } else if (!spans.empty()) {
        const auto frame = static_cast<int64_t>(pa_frame_size(&player.SampleFormat()));
        samples = std::min(player.Offset() / std::max<int64_t>(frame, 1), spans.back().end);
        const int64_t left = spans.back().end - samples;
        lines << MinutesSeconds(samples, rate) + " / -" + MinutesSeconds(left + rate - 1, rate);
        const auto at = std::find_if(spans.begin(), spans.end(), [samples](const BlockSpan& span) {
            return samples < span.end;
        });
        playing = at == spans.end() ? spans.back().block : at->block;
        QString line = QString("Block %1/%2").arg(playing).arg(spans.size());
        const QString file = contents_window->model->FileNameOf(playing);
        if (!file.isEmpty()) line += " " + file;
        lines << line;
    }
    counter->SetValue(static_cast<int>(samples / rate % 1000));
    position_text_ = lines.join('\n');
    if (output_box_) output_box_->ShowStatus(position_text_);
    setToolTip(position_text_);
    contents_window->MarkPlaying(playing);
}

void DeckWindow::LoadTape(const std::string& path) {
    tape_path = FullPath(path);
    ShowTapeLabel(UpperCase(tape_path.substr(tape_path.rfind('/') + 1)));
    record_key->Disable();
    eject_key->Enable();
    log.Clear();
    audio_stale = true;
    tape_loaded_ = true;
    recording_run_ = false;
    spans.clear();
    UpdatePosition();
    ShowTapeContents();
}

void DeckWindow::OpenTape(const QString& path) {
    if (converting_ || stop_key->isEnabled()) {
        ShowMessageBox("Stop the tape before loading another.", ApplicationTitle(), this);
        return;
    }
    if (contents_window->SettleEdits() == UnsavedChoice::kCancel) return;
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
    // PLAY's build may be heard already: it stops where it is, and so does the tape.
    if (building_audio_) stop_build_ = true;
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
    if (building_audio_) {
        // Once the build has stopped, so that nothing is left feeding the device.
        stop_build_ = true;
        eject_after_build_ = true;
    }
    if (converting_) return;
    record_key->Enable();
    play_key->Enable();
    eject_key->Disable();
    HideTapeLabel();
    tape_label->clear();
    HideOutputBox();
    log.Clear();
    tape_loaded_ = false;
    recording_run_ = false;
    spans.clear();
    UpdatePosition();
    ShowTapeContents();
}

void DeckWindow::OnPlayerNotify() {
    if (converting_) {
        ++deferred_notifications_;
        return;
    }
    switch (player.Mode()) {
        case PlayerMode::kStopped: {
            log.Emit(event::DeviceChanged{DeviceState::kStopped});
            std::optional<Failure> failure;
            if (!player.error_message.empty()) {
                failure = Failure::DeviceFailed(std::exchange(player.error_message, {}));
            }
            if (failure && !run_started_) {
                // The device refused to start: what was asked ends with its failure.
                if (recording_run_) {
                    EndRecording(failure);
                } else {
                    EndPlayback(failure);
                }
                break;
            }
            if (transport_state_ == TransportState::kRecording ||
                transport_state_ == TransportState::kRecordingPaused) {
                EndRecording(failure);
            }
            if (transport_state_ == TransportState::kPlaying ||
                transport_state_ == TransportState::kPlayingPaused) {
                EndPlayback(failure);
            }
            break;
        }
        case PlayerMode::kPlaying:
            log.Emit(event::DeviceChanged{DeviceState::kPlaying});
            transport_state_ = TransportState::kPlaying;
            SwitchToRunning();
            break;
        case PlayerMode::kRecording:
            log.Emit(event::DeviceChanged{DeviceState::kRecording});
            transport_state_ = TransportState::kRecording;
            SwitchToRunning();
            // The blocks are told as they are heard, after the device says it records.
            if (live_ && !live_->Start()) live_.reset();
            break;
        case PlayerMode::kPaused:
            if (transport_state_ == TransportState::kRecording ||
                transport_state_ == TransportState::kPlaying) {
                transport_state_ = transport_state_ == TransportState::kRecording
                                       ? TransportState::kRecordingPaused
                                       : TransportState::kPlayingPaused;
                log.Emit(event::DeviceChanged{DeviceState::kPaused});
            }
            UpdatePosition();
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
    run_started_ = true;
    position_timer_.start();
    UpdatePosition();
}

void DeckWindow::ShowRunEnded(DeckKey* start_key) {
    start_key->Enable();
    eject_key->Enable();
    stop_key->Disable();
    pause_key->Disable();
    position_timer_.stop();
    run_started_ = false;
    UpdatePosition();
}

void DeckWindow::EndRecording(const std::optional<Failure>& failure) {
    ShowRunEnded(record_key);
    if (output_box_) output_box_->ShowLevel(-1, false);
    player.on_recorded = nullptr;
    ConversionScope converting(*this);
    if (live_) {
        // The blocks are decoded already: only the save remains.
        player.Close();
        const std::unique_ptr<LiveDecoding> live = std::move(live_);
        live->Finish(failure ? nullptr : this, failure);
        recording = live->Heard();
    } else {
        player.Save();
        player.Close();
        std::optional<Failure> failed = failure;
        if (!failed && !player.error_message.empty()) {
            failed = Failure::DeviceFailed(std::exchange(player.error_message, {}));
        }
        if (failed) {
            log.Fail(*failed);
        } else {
            DecodedRecording kept;
            DecodeRecording(wave_path, temp_folder, *this, log,
                            exact_decoder->isChecked() ? kExactDecoding : DecodeOptions(), &kept);
            recording = std::move(kept);
        }
    }
    save_recording->setEnabled(recording && !recording->images.empty());
    ShowTapeContents();
}

void DeckWindow::EndPlayback(const std::optional<Failure>& failure) {
    ShowRunEnded(play_key);
    player.Close();
    if (failure) log.Fail(*failure);
}

void DeckWindow::SaveRecordingClicked() {
    if (converting_ || stop_key->isEnabled() || !recording) return;
    ConversionScope converting(*this);
    SaveDecodedRecording(*recording, temp_folder, *this, log);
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
