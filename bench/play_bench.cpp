// SPDX-License-Identifier: GPL-2.0-or-later
// PLAY on the deck with the largest tape image at Normal speed: from the
// command to the first sample handed to the audio server, and to the first
// sample heard on the sink's monitor, the tape's reading included. Needs an audio server whose
// default source is the monitor of its default sink (scripts/audio-server.sh gives one) and runs
// the deck offscreen.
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
#include <thread>
#include <utility>
#include <vector>

#include "audio_steps.h"
#include "build.h"
#include "deck_window.h"
#include "dialogs.h"
#include "file_dialog.h"
#include "file_io.h"
#include "largest_tape.h"
#include "message_box.h"
#include "playback.h"
#include "progress_log.h"
#include "recording.h"
#include "tape_signal.h"
#include "temp_files.h"
#include "wave_file.h"

namespace {

using Clock = std::chrono::steady_clock;

void RunEventsFor(std::chrono::milliseconds time) {
    const auto end = Clock::now() + time;
    while (Clock::now() < end) QCoreApplication::processEvents();
}

void WaitUntilClosed(DeckWindow& deck) {
    while (deck.transport().player().Mode() != PlayerMode::kNotReady) {
        QCoreApplication::processEvents();
    }
}

// The sink's monitor, recorded all along: when the first tape sample (the
// first above the mid level: the leader starts high) arrives, the samples
// recorded after it say how long ago it was played. Arrival runs a little
// behind playing, so this errs late, never early.
class Listener {
public:
    Listener() : recording_(Monitor()) {
        recording_.Record(kTapeFormat);
        if (recording_.WaitForEnd(0)) {
            throw std::runtime_error("the monitor cannot be recorded: " +
                                     recording_.failure()->subject());
        }
    }
    // The sink's monitor, from the default source.
    static Recording Monitor() {
        std::variant<Recording, Failure> connected = Recording::Connect({});
        if (const auto* failure = std::get_if<Failure>(&connected))
            throw std::runtime_error(ShellLine(*failure, {}));
        return std::get<Recording>(std::move(connected));
    }
    // Forgets what was heard so far, once the last run's end has come through.
    void Clear() {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        recording_.TakeSamples();
        heard_.clear();
    }
    // When the first tape sample recorded since Clear was played, if it has come yet.
    std::optional<Clock::time_point> FirstSound() {
        const auto now = Clock::now();
        const std::vector<uint8_t> fresh = recording_.TakeSamples();
        heard_.insert(heard_.end(), fresh.begin(), fresh.end());
        const auto first = std::find_if(heard_.begin(), heard_.end(),
                                        [](uint8_t sample) { return sample > 0x80; });
        if (first == heard_.end()) return std::nullopt;
        const auto later = std::distance(first, heard_.end());
        return now - std::chrono::microseconds(later * 1'000'000 / kTapeFormat.samples_per_second);
    }

private:
    Recording recording_;
    std::vector<uint8_t> heard_;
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
    double loaded = 0;  // ms from the click until PlayTape returned: the tape read and told
    for (auto _ : state) {
        listener.Clear();
        std::optional<Clock::time_point> done;
        const auto click = Clock::now();
        deck.transport().MarkStale();
        RunEventHandler([&deck] { deck.PlayTape(); });
        loaded += std::chrono::duration<double, std::milli>(Clock::now() - click).count();
        while (!done && deck.transport().player().Mode() == PlayerMode::kPlaying) {
            QCoreApplication::processEvents();
            if (until == Until::kFirstSound) {
                done = listener.FirstSound();
            } else if (deck.transport().player().SamplesHanded() > 0) {
                done = Clock::now();
            }
        }
        if (!done) {
            state.SkipWithError(
                "a PLAY was never heard: the device stopped before its first sample");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(*done - click).count());
        RunEventsFor(std::chrono::milliseconds(50));  // the notification that the tape runs
        RunEventHandler([&deck] { deck.StopTape(); });
        WaitUntilClosed(deck);
    }
    state.counters["load_ms"] =
        benchmark::Counter(loaded / static_cast<double>(std::max<int64_t>(state.iterations(), 1)));
}

// The tool's playback alone, without the deck: the server reached, the tape
// read into a signal and a stream that pulls it, from the command on.
void PlaybackUntil(benchmark::State& state, Until until) {
    Home home;
    Listener listener;
    for (auto _ : state) {
        listener.Clear();
        const auto click = Clock::now();
        std::variant<Playback, Failure> connected = Playback::Connect({});
        if (const auto* failure = std::get_if<Failure>(&connected)) {
            state.SkipWithError(ShellLine(*failure, {}).c_str());
            break;
        }
        Playback& playback = std::get<Playback>(connected);
        ProgressLog log;
        std::optional<TapeSignal> signal = LoadSignal(home.TapePath(), Speed::kNormal, log);
        if (!signal) {
            state.SkipWithError("the tape cannot be read");
            break;
        }
        playback.Play(*signal, kTapeFormat);
        std::optional<Clock::time_point> done;
        while (!done && !playback.WaitForEnd(1)) {
            if (until == Until::kFirstSound) {
                done = listener.FirstSound();
            } else if (playback.HandedSamples() > 0) {
                done = Clock::now();
            }
        }
        if (!done) {
            state.SkipWithError("a playback was never heard: it ended before its first sample");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(*done - click).count());
    }
}

void BM_PlaybackToFirstSample(benchmark::State& state) {
    PlaybackUntil(state, Until::kFirstSampleHanded);
}
void BM_PlaybackToFirstSound(benchmark::State& state) { PlaybackUntil(state, Until::kFirstSound); }

void BM_PlayToFirstSample(benchmark::State& state) { PlayUntil(state, Until::kFirstSampleHanded); }
void BM_PlayToFirstSound(benchmark::State& state) { PlayUntil(state, Until::kFirstSound); }

}  // namespace

BENCHMARK(BM_PlayToFirstSample)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_PlayToFirstSound)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_PlaybackToFirstSample)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(BM_PlaybackToFirstSound)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);

BENCHMARK_MAIN();
