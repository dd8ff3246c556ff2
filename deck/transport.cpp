// SPDX-License-Identifier: GPL-2.0-or-later
#include "transport.h"

#include <QString>
#include <filesystem>

#include "codepage.h"
#include "deck_settings.h"
#include "gathering.h"
#include "message_box.h"
#include "temp_files.h"

namespace {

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

// A decoding whose lines nobody reads: its blocks are what is wanted.
class Unheard final : public Progress {
public:
    void Emit(const Event&) override {}
};

}  // namespace

KeysOn KeysFor(Phase phase) {
    switch (phase) {
        case Phase::kNoTape:
            return {true, true, false, false, false};
        case Phase::kLoaded:
        case Phase::kStartingPlayback:  // PLAY stays on until the device is found playing
            return {false, true, false, false, true};
        case Phase::kPlaying:
        case Phase::kPaused:
        case Phase::kRecording:
            return {false, false, true, true, false};
        case Phase::kStartingRecording:
        case Phase::kRecorded:
        case Phase::kDecoding:
            break;
    }
    return {true, false, false, false, true};
}

Transport::Transport(ProgressLog& log, Dialogs& dialogs, TransportView& view)
    : log_(log),
      dialogs_(dialogs),
      view_(view),
      speed_(SpeedNamed(ChosenSpeed().toStdString()).value_or(Speed::kNormal)) {
    player_.notify = true;
    player_.on_notify = [this] { RunEventHandler([this] { OnPlayerNotify(); }); };
}

bool Transport::Running() const {
    return phase_ == Phase::kPlaying || phase_ == Phase::kPaused || phase_ == Phase::kRecording;
}

bool Transport::TapeLoaded() const {
    return phase_ == Phase::kLoaded || phase_ == Phase::kStartingPlayback ||
           phase_ == Phase::kPlaying || phase_ == Phase::kPaused;
}

int64_t Transport::SamplesPerSecond() const {
    return std::max<int64_t>(player_.Format().samples_per_second, 1);
}

int64_t Transport::SignalLength() const {
    if (plays_recording_) return played_recording_ ? played_recording_->LengthInSamples() : 0;
    return blocks_.empty() ? 0 : blocks_.back().end_sample;
}

void Transport::MoveTo(Phase phase) {
    phase_ = phase;
    view_.ShowPhase(phase);
    view_.ShowPosition();
}

void Transport::Record() {
    if (Busy() || Running() || ChosenDeviceMissing(true)) return;
    wave_path_ = TempPath(temp_folder_, kTempWaveName);
    // What the last recording heard goes now, as a new tape goes into the deck.
    recording_.reset();
    dialogs_.saved = false;
    live_.reset();
    if (!PrepareRecording(wave_path_, log_)) {
        view_.ShowTape();
        return;
    }
    player_.file_name = wave_path_;
    blocks_.clear();
    shows_recording_ = true;
    recorded_samples_ = 0;
    level_.Reset();
    MoveTo(Phase::kRecorded);
    view_.ShowTape();
    if (!OpenPlayer("nothing recorded", player_.Open())) return;
    if (!ExactDecoderChosen()) {
        live_ = std::make_unique<LiveDecoding>(temp_folder_, player_.Format().samples_per_second,
                                               log_, RepairChosen());
    }
    player_.TakeFailure();
    player_.device = ChosenSource().toStdString();
    player_.on_recorded = [this](std::span<const uint8_t> samples) { OnRecorded(samples); };
    MoveTo(Phase::kStartingRecording);
    Tell(player_.StartRecording());
}

void Transport::OnRecorded(std::span<const uint8_t> samples) {
    // The device records in the format PrepareRecording gave the file: 8-bit mono.
    const PcmFormat& format = player_.Format();
    if (format.bits_per_sample != 8 || format.channels != 1) return;
    recorded_samples_ += static_cast<int64_t>(samples.size());
    level_.Add(samples);
    if (live_ && (live_->started() || live_->Start())) live_->PushBytes(samples);
    if (!live_ || !live_->started()) live_.reset();
}

void Transport::Play() {
    if (phase_ == Phase::kNoTape) {
        const std::vector<std::string> chosen = dialogs_.AskOpen(kOpenTape);
        if (chosen.empty()) return;
        Load(chosen.front());
    }
    if (phase_ == Phase::kLoaded && LoadSignalIfStale()) StartPlayback(0);
}

bool Transport::LoadSignalIfStale() {
    if (!signal_stale_) return true;
    if (plays_recording_) return LoadRecording();
    // The output box names the tape as its label does; the file is read by its real path.
    std::optional<TapeSignal> loaded = LoadSignal(tape_path_, speed_, log_, tape_label_);
    // A tape that cannot be read plays nothing, rather than the signal loaded before.
    if (!loaded) return false;
    signal_ = std::move(loaded);
    blocks_ = signal_->Blocks();
    signal_stale_ = false;
    // The tape as it was read, should the file have changed since it was loaded.
    view_.ShowTape();
    return true;
}

bool Transport::LoadRecording() {
    Failure failure = Failure::CantReadRecording(tape_label_, "not audio that can be read");
    std::optional<RecordingSignal> loaded = RecordingSignal::Open(tape_path_, &failure);
    if (!loaded) {
        log_.Fail(failure);
        return false;
    }
    played_recording_ = std::move(loaded);
    signal_stale_ = false;
    return true;
}

void Transport::StartPlayback(int64_t from_sample) {
    if (!Running()) {
        if (ChosenDeviceMissing(false)) return;
        std::unique_ptr<SampleSource> source;
        PcmFormat format = kTapeFormat;
        if (plays_recording_) {
            std::optional<RecordingSignal> again = played_recording_->Reopened();
            if (!again) {
                log_.Fail(Failure::CantReadRecording(tape_label_, "no longer readable"));
                return;
            }
            format = again->Format();
            source = std::make_unique<RecordingSignal>(std::move(*again));
        } else {
            source = std::make_unique<TapeSignal>(*signal_);
        }
        if (!OpenPlayer("nothing played", player_.Open(std::move(source), format))) return;
        // STOP and PAUSE reach the device from now on.
        player_.file_name = TempPath(temp_folder_, kTempWaveName);
        MoveTo(Phase::kStartingPlayback);
    }
    player_.TakeFailure();
    player_.device = ChosenSink().toStdString();
    shows_recording_ = false;
    Tell(player_.PlayFromSample(from_sample));
    view_.ShowPosition();
}

void Transport::PlayFromBlock(int32_t block) {
    if (!TapeLoaded() || phase_ == Phase::kStartingPlayback) return;
    // A running tape plays on from there as loaded; a stopped one is read again if it must be.
    if (!Running() && !LoadSignalIfStale()) return;
    for (const BlockTiming& timing : blocks_) {
        if (timing.block == block) StartPlayback(timing.leader_sample);
    }
}

bool Transport::OpenPlayer(const std::string& nothing_done, const std::optional<Failure>& refused) {
    if (!refused) return true;
    if (refused->kind() == Failure::kServerUnreachable) {
        log_.Fail(Failure::NoAudioServer(nothing_done));
    } else {
        log_.Fail(Failure::CantOpenDevice(FailureText(*refused)));
    }
    view_.ShowMessage(FailureText(*refused));
    return false;
}

void Transport::Tell(const std::optional<Failure>& refused) {
    if (refused) view_.ShowMessage(FailureText(*refused));
}

bool Transport::ChosenDeviceMissing(bool sources) {
    const std::string chosen = (sources ? ChosenSource() : ChosenSink()).toStdString();
    if (chosen.empty()) return false;
    const AudioDevices listed = player_.Devices(sources);
    const auto* devices = std::get_if<std::vector<AudioDevice>>(&listed);
    if (!devices) return false;
    for (const AudioDevice& device : *devices) {
        if (device.name == chosen) return false;
    }
    const Failure missing = sources ? Failure::NoSuchSource(chosen) : Failure::NoSuchSink(chosen);
    log_.Fail(Failure::CantOpenDevice(FailureText(missing)));
    view_.ShowMessage(FailureText(missing));
    return true;
}

void Transport::Load(const std::string& path) {
    if (Busy() || Running()) return;
    tape_path_ = FullPath(path);
    tape_label_ = UpperCase(tape_path_.substr(tape_path_.rfind('/') + 1));
    log_.Clear();
    signal_stale_ = true;
    shows_recording_ = false;
    blocks_.clear();
    plays_recording_ = IsRecordingFile(tape_path_);
    played_recording_.reset();
    recording_contents_.reset();
    if (plays_recording_) {
        Unheard unheard;
        const std::optional<std::vector<TapeImage>> side =
            DecodeToSide(tape_path_, Channel::kAuto, unheard, RepairChosen());
        if (side && !side->empty()) recording_contents_ = side->front();
    }
    MoveTo(Phase::kLoaded);
    view_.ShowTape();
}

void Transport::Stop() {
    if (!Busy() && !player_.file_name.empty()) Tell(player_.Stop());
}

void Transport::Pause() {
    if (Busy() || player_.file_name.empty()) return;
    if (phase_ == Phase::kPlaying || phase_ == Phase::kRecording) {
        Tell(player_.Pause());
    } else if (phase_ == Phase::kPaused) {
        Tell(player_.Resume());
    }
}

void Transport::Eject() {
    if (Busy() || Running()) return;
    // A run asked for and not yet under way goes with the tape.
    if (phase_ == Phase::kStartingPlayback || phase_ == Phase::kStartingRecording) {
        player_.on_recorded = nullptr;
        live_.reset();
        player_.Close();
    }
    tape_label_.clear();
    plays_recording_ = false;
    played_recording_.reset();
    recording_contents_.reset();
    view_.HideOutputBox();
    log_.Clear();
    shows_recording_ = false;
    blocks_.clear();
    MoveTo(Phase::kNoTape);
    view_.ShowTape();
}

void Transport::OnPlayerNotify() {
    switch (player_.Mode()) {
        case PlayerMode::kStopped: {
            log_.Emit(event::DeviceChanged{DeviceState::kStopped});
            const std::optional<Failure> failure = player_.TakeFailure();
            if (phase_ == Phase::kStartingRecording || phase_ == Phase::kRecording) {
                EndRecording(failure);
            } else if (phase_ == Phase::kStartingPlayback || phase_ == Phase::kPlaying ||
                       phase_ == Phase::kPaused) {
                EndPlayback(failure);
            }
            break;
        }
        case PlayerMode::kPlaying:
            if (phase_ != Phase::kStartingPlayback && phase_ != Phase::kPlaying &&
                phase_ != Phase::kPaused) {
                break;
            }
            log_.Emit(event::DeviceChanged{DeviceState::kPlaying});
            MoveTo(Phase::kPlaying);
            break;
        case PlayerMode::kRecording:
            if (phase_ != Phase::kStartingRecording) break;
            log_.Emit(event::DeviceChanged{DeviceState::kRecording});
            MoveTo(Phase::kRecording);
            // The blocks are told as they are heard, after the device says it records.
            if (live_ && !live_->Start()) live_.reset();
            break;
        case PlayerMode::kPaused:
            if (phase_ == Phase::kPlaying) {
                log_.Emit(event::DeviceChanged{DeviceState::kPaused});
                MoveTo(Phase::kPaused);
            }
            view_.ShowPosition();
            break;
        default:
            // A closed device: the stop handling has run already.
            break;
    }
    player_.notify = true;
}

void Transport::EndRecording(const std::optional<Failure>& failure) {
    MoveTo(Phase::kDecoding);
    player_.on_recorded = nullptr;
    if (live_) {
        // The blocks are decoded already: only the save remains.
        player_.Close();
        const std::unique_ptr<LiveDecoding> live = std::move(live_);
        live->Finish(failure ? nullptr : &dialogs_, failure);
        recording_ = live->Heard();
    } else {
        const std::optional<Failure> refused = player_.Save();
        player_.Close();
        std::optional<Failure> failed = failure;
        if (!failed) failed = refused;
        if (!failed) failed = player_.TakeFailure();
        if (failed) {
            log_.Fail(*failed);
        } else {
            DecodedRecording kept;
            const bool exact = ExactDecoderChosen();
            DecodeOptions tolerant;
            tolerant.repair = RepairChosen();
            DecodeRecording(wave_path_, temp_folder_, dialogs_, log_,
                            exact ? kExactDecoding : tolerant, &kept);
            // A Half or Max recording holds no block the exact decoder can hear.
            if (exact && kept.images.empty())
                log_.Report("..the exact decoder reads Normal-speed recordings only");
            recording_ = std::move(kept);
        }
    }
    MoveTo(Phase::kRecorded);
    view_.ShowTape();
}

void Transport::EndPlayback(const std::optional<Failure>& failure) {
    MoveTo(Phase::kLoaded);
    player_.Close();
    if (failure) log_.Fail(*failure);
}

std::optional<std::string> Transport::SaveWatch::AskSave(const std::string& file_name) {
    std::optional<std::string> chosen = dialogs_.AskSave(file_name);
    saved = saved || chosen.has_value();
    return chosen;
}

bool Transport::RecordingUnsaved() const {
    return recording_ && !recording_->images.empty() && !dialogs_.saved;
}

void Transport::DropRecording() {
    if (Busy() || Running()) return;
    recording_.reset();
    view_.ShowTape();
}

void Transport::SaveRecording() {
    if (Busy() || Running() || !recording_) return;
    const Phase was = phase_;
    phase_ = Phase::kDecoding;
    SaveDecodedRecording(*recording_, temp_folder_, dialogs_, log_);
    phase_ = was;
}

// Choosing the speed already ticked changes nothing: the signal loaded at it
// stays good.
void Transport::ChooseSpeed(Speed chosen) {
    if (chosen == speed_ || Busy()) return;
    signal_stale_ = true;
    speed_ = chosen;
    RememberSpeed(SpeedName(chosen));
}
