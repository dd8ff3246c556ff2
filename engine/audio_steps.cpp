// SPDX-License-Identifier: GPL-2.0-or-later
#include "audio_steps.h"

#include <optional>

#include "synthesis.h"
#include "tape_image.h"
#include "wave_file.h"

namespace {

// The samples to the sink along first, so that the device has them at once, then to the wave.
class SinkAlong final : public SampleSink {
public:
    SinkAlong(SampleSink& along, SampleSink& wave) : along_(along), wave_(wave) {}
    bool Write(std::span<const uint8_t> samples) override {
        refused_ = !along_.Write(samples);
        return !refused_ && wave_.Write(samples);
    }
    bool refused() const { return refused_; }

private:
    SampleSink& along_;
    SampleSink& wave_;
    bool refused_ = false;
};

}  // namespace

Outcome BuildAudio(const std::string& tape_path, Speed speed, const std::string& wave_path,
                   Progress& progress, const std::string& shown_name, SampleSink* along) {
    const std::optional<TapeImage> tape =
        OpenTapeImage(tape_path, shown_name.empty() ? tape_path : shown_name, progress);
    if (!tape) return Outcome::kTerminated;
    progress.Emit(event::SpeedSet{speed});
    progress.Emit(event::AudioBuildStarted{});
    if (!SignalFitsWaveFile(*tape, speed)) return progress.Fail(Failure::TapeTooLong());
    WaveFileWriter wave(wave_path);
    // The length goes first: a pipe takes the header once, before the samples.
    if (auto failure = wave.Create(SignalSamples(*tape, speed))) return progress.Fail(*failure);
    progress.Emit(event::WaveHeaderWritten{});
    std::optional<SinkAlong> both;
    if (along) both.emplace(*along, wave);
    SampleSink& sink = both ? static_cast<SampleSink&>(*both) : wave;
    if (!Synthesize(*tape, speed, sink, progress)) {
        if (both && both->refused()) return progress.End(Outcome::kAborted);
        return progress.Fail(wave.WriteFailure());
    }
    if (auto failure = wave.Finish()) return progress.Fail(*failure);
    progress.Emit(event::AudioBuilt{});
    return progress.End(Outcome::kComplete);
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
