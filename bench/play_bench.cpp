// SPDX-License-Identifier: GPL-2.0-or-later
// PLAY on the deck with the largest tape image at Normal speed: from the
// command to the first sample handed to the audio server, and to the first
// sample heard on the sink's monitor, the synthesis with its message handling
// included. Needs an audio server whose default source is the monitor of its
// default sink (scripts/audio-server.sh gives one) and runs the deck offscreen.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "build.h"
#include "deck_window.h"
#include "dialogs.h"
#include "file_dialog.h"
#include "file_io.h"
#include "largest_tape.h"
#include "message_box.h"
#include "progress_log.h"
#include "pulse_audio.h"
#include "synthesis.h"
#include "tape_image.h"
#include "temp_files.h"
#include "wave_file.h"

namespace {

using Clock = std::chrono::steady_clock;

void RunEventsFor(std::chrono::milliseconds time) {
    const auto end = Clock::now() + time;
    while (Clock::now() < end) QCoreApplication::processEvents();
}

void WaitUntilClosed(DeckWindow& deck) {
    while (deck.player.Mode() != PlayerMode::kNotReady) QCoreApplication::processEvents();
}

// The sink's monitor, recorded all along: when the first tape sample (the
// first above the mid level: the leader starts high) arrives, the samples
// recorded after it say how long ago it was played. Arrival runs a little
// behind playing, so this errs late, never early.
class Listener {
public:
    Listener() : context_("VORI bench") {
        std::string error;
        auto lock = context_.Lock();
        stream_ = PulseStream::Record(context_, kFormat, {}, error);
        if (!stream_) throw std::runtime_error("the monitor cannot be recorded: " + error);
    }
    ~Listener() {
        auto lock = context_.Lock();
        stream_.reset();
    }
    // Forgets what was heard so far, once the last run's end has come through.
    void Clear() {
        RunEventsFor(std::chrono::milliseconds(300));
        auto lock = context_.Lock();
        stream_->Recorded().clear();
    }
    // When the first tape sample recorded since Clear was played, if it has come yet.
    std::optional<Clock::time_point> FirstSound() {
        const auto now = Clock::now();
        auto lock = context_.Lock();
        const auto& heard = stream_->Recorded();
        const auto first =
            std::find_if(heard.begin(), heard.end(), [](uint8_t sample) { return sample > 0x80; });
        if (first == heard.end()) return std::nullopt;
        const auto later = std::distance(first, heard.end());
        return now - std::chrono::microseconds(later * 1'000'000 / kFormat.rate);
    }

private:
    static constexpr pa_sample_spec kFormat{PA_SAMPLE_U8, 44'100, 1};
    PulseContext context_;
    std::unique_ptr<PulseStream> stream_;
};

// What a run waits for after the click.
enum class Until { kFirstSampleHanded, kFirstSound };

void PlayUntil(benchmark::State& state, Until until) {
    Home home;
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int argc = 1;
    char name[] = "bench_play";
    char* argv[] = {name, nullptr};
    QApplication application(argc, argv);
    message_box_answer = [&state](const QString& text, const QString&) {
        state.SkipWithError(text.toStdString().c_str());
    };
    file_dialog_answer = [&home](DialogKind, FileDialog& dialog) {
        dialog.file_name = home.TapePath();
        return true;
    };
    DeckWindow deck;
    Listener listener;
    // The tape is heard while it is built, so the first sample or sound is looked for inside
    // the build's event handling as well as after it; the clock is read every 256th call.
    std::optional<Clock::time_point> done;
    auto check = [&] {
        if (done) return;
        if (until == Until::kFirstSound) {
            done = listener.FirstSound();
        } else if (deck.player.BytesHanded() > 0) {
            done = Clock::now();
        }
    };
    const auto let_events_run = deck.log.on_let_events_run;
    unsigned calls = 0;
    deck.log.on_let_events_run = [&] {
        let_events_run();
        if (++calls % 256 == 0) check();
    };
    double built = 0;  // ms from the click until PlayTape returned, the whole build
    for (auto _ : state) {
        listener.Clear();
        done.reset();
        const auto click = Clock::now();
        deck.audio_stale = true;
        RunEventHandler([&deck] { deck.PlayTape(); });
        built += std::chrono::duration<double, std::milli>(Clock::now() - click).count();
        while (!done && deck.player.Mode() == PlayerMode::kPlaying) {
            QCoreApplication::processEvents();
            check();
        }
        if (done) state.SetIterationTime(std::chrono::duration<double>(*done - click).count());
        RunEventsFor(std::chrono::milliseconds(50));  // the notification that the tape runs
        RunEventHandler([&deck] { deck.StopTape(); });
        WaitUntilClosed(deck);
    }
    state.counters["build_ms"] =
        benchmark::Counter(built / static_cast<double>(state.iterations()));
}

// The wave file as PLAY writes it, and beside it a stream fed every block as
// it is made; it notes when the server first took samples.
class FeedingSink final : public SampleSink {
public:
    FeedingSink(WaveFileWriter& wave, PulseContext& context, PulseStream& stream)
        : wave_(wave), context_(context), stream_(stream) {}
    bool Write(std::span<const uint8_t> samples) override {
        {
            auto lock = context_.Lock();
            stream_.Feed(samples);
        }
        if (!first_handed && stream_.BytesWritten() > 0) first_handed = Clock::now();
        return wave_.Write(samples);
    }
    std::optional<Clock::time_point> first_handed;

private:
    WaveFileWriter& wave_;
    PulseContext& context_;
    PulseStream& stream_;
};

// PLAY as a stream fed while the synthesis runs would make it: the build of
// BuildAudio, its blocks fed to the stream as well as written to the wave file.
void PlayFed(benchmark::State& state, Until until) {
    Home home;
    int argc = 1;
    char name[] = "bench_play";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    Listener listener;
    PulseContext context("VORI bench player");
    const std::string wave_path = home.folder + "/fed.wav";
    for (auto _ : state) {
        listener.Clear();
        const auto click = Clock::now();
        std::unique_ptr<PulseStream> stream;
        std::string error;
        {
            auto lock = context.Lock();
            stream = PulseStream::PlayFed(context, {PA_SAMPLE_U8, 44'100, 1}, {}, error);
        }
        if (!stream) {
            state.SkipWithError(error.c_str());
            break;
        }
        ProgressLog log;
        const std::optional<TapeImage> tape = OpenTapeImage(home.TapePath(), "LARGEST.TAP", log);
        WaveFileWriter wave(wave_path);
        FeedingSink sink(wave, context, *stream);
        if (!tape || wave.Create() || !Synthesize(*tape, Speed::kNormal, sink, log) ||
            wave.Finish()) {
            state.SkipWithError("the build failed");
            break;
        }
        {
            auto lock = context.Lock();
            stream->Finish();
        }
        std::optional<Clock::time_point> done = sink.first_handed;
        if (until == Until::kFirstSound) {
            done.reset();
            while (!done) {
                QCoreApplication::processEvents();
                done = listener.FirstSound();
            }
        }
        if (done) state.SetIterationTime(std::chrono::duration<double>(*done - click).count());
        auto lock = context.Lock();
        stream.reset();
    }
}

void BM_FedPlayToFirstSample(benchmark::State& state) { PlayFed(state, Until::kFirstSampleHanded); }
void BM_FedPlayToFirstSound(benchmark::State& state) { PlayFed(state, Until::kFirstSound); }

void BM_PlayToFirstSample(benchmark::State& state) { PlayUntil(state, Until::kFirstSampleHanded); }
void BM_PlayToFirstSound(benchmark::State& state) { PlayUntil(state, Until::kFirstSound); }

}  // namespace

BENCHMARK(BM_PlayToFirstSample)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_PlayToFirstSound)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_FedPlayToFirstSample)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_FedPlayToFirstSound)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

BENCHMARK_MAIN();
