// SPDX-License-Identifier: GPL-2.0-or-later
#include "audio_steps.h"

#include <optional>

#include "file_io.h"
#include "sound_file_writer.h"
#include "synthesis.h"
#include "tape_image.h"
#include "wave_file.h"

namespace {

// The tape at tape_path, read and told as PLAY and synth tell it; nothing, the failure told,
// when it cannot be read or its signal would not fit a wave file.
std::optional<TapeImage> OpenForSignal(const std::string& tape_path, Speed speed,
                                       Progress& progress, const std::string& shown_name) {
    std::optional<TapeImage> tape =
        OpenTapeImage(tape_path, shown_name.empty() ? tape_path : shown_name, progress);
    if (!tape) return std::nullopt;
    progress.Emit(event::SpeedSet{speed});
    progress.Emit(event::AudioBuildStarted{});
    if (SignalFitsWaveFile(*tape, speed)) return tape;
    progress.Fail(Failure::TapeTooLong());
    return std::nullopt;
}

}  // namespace

Outcome BuildAudio(const std::string& tape_path, Speed speed, const std::string& wave_path,
                   Progress& progress, const std::string& shown_name) {
    std::optional<TapeImage> tape = OpenForSignal(tape_path, speed, progress, shown_name);
    if (!tape) return Outcome::kTerminated;
    TapeSignal signal(std::move(*tape), speed);
    WaveFileWriter wave(wave_path);
    // The length goes first: a pipe takes the header once, before the samples.
    if (auto failure = wave.Create(signal.LengthInSamples())) return progress.Fail(*failure);
    progress.Emit(event::WaveHeaderWritten{});
    if (!Synthesize(signal, wave, progress)) {
        return progress.Fail(wave.WriteFailure());
    }
    if (auto failure = wave.Finish()) return progress.Fail(*failure);
    progress.Emit(event::AudioBuilt{});
    return progress.End(Outcome::kComplete);
}

Outcome SynthesizeInto(const std::string& tape_path, Speed speed, SoundFileWriter& encoder,
                       const std::string& target, Progress& progress) {
    std::optional<TapeImage> tape = OpenForSignal(tape_path, speed, progress, {});
    if (!tape) return Outcome::kTerminated;
    TapeSignal signal(std::move(*tape), speed);
    if (auto failure = encoder.Create()) return progress.Fail(*failure);
    progress.Emit(event::WaveHeaderWritten{});
    if (!Synthesize(signal, encoder, progress)) return progress.Fail(encoder.WriteFailure());
    if (auto failure = encoder.Finish()) return progress.Fail(*failure);
    if (!target.empty()) {
        // The copy's own reason: errno may have moved on since it failed.
        if (const FileResult copied = CopyFileTo(encoder.path(), target); !copied)
            return progress.Fail(Failure::CantCreateWave().Because(copied.error()));
    }
    progress.Emit(event::AudioBuilt{});
    return progress.End(Outcome::kComplete);
}

std::optional<TapeSignal> LoadSignal(const std::string& tape_path, Speed speed, Progress& progress,
                                     const std::string& shown_name) {
    std::optional<TapeImage> tape = OpenForSignal(tape_path, speed, progress, shown_name);
    if (!tape) return std::nullopt;
    TapeSignal signal(std::move(*tape), speed);
    // The lines a build of the wave file writes, so the output box reads as it always has.
    progress.Emit(event::WaveHeaderWritten{});
    TellBlocks(signal, progress);
    progress.Emit(event::AudioBuilt{});
    progress.End(Outcome::kComplete);
    return signal;
}

bool PrepareRecording(const std::string& wave_path, Progress& progress) {
    progress.Emit(event::LogCleared{});
    progress.Emit(event::RecordingFileStarted{});
    WaveFileWriter wave(wave_path);
    // The header-only wave the recording is later saved into.
    std::optional<Failure> failure = wave.Create();
    if (!failure) failure = wave.Finish();
    if (failure) {
        progress.Fail(*failure);
        return false;
    }
    progress.Emit(event::WaveHeaderWritten{});
    progress.Emit(event::AudioBuilt{});
    progress.Emit(event::RecordingFileReady{});
    return true;
}
