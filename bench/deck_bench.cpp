// SPDX-License-Identifier: GPL-2.0-or-later
// The deck's CPU while it plays and while it records with the live decoder on,
// as a share of one core, and the live decoder's own cost per second heard.
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QProcess>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "audio_steps.h"
#include "build.h"
#include "deck_window.h"
#include "dialogs.h"
#include "file_dialog.h"
#include "file_io.h"
#include "largest_tape.h"
#include "message_box.h"
#include "progress_log.h"
#include "temp_files.h"
#include "wave_file.h"

namespace {

constexpr int kMeasuredMs = 10'000;

Home& SharedHome() {
    static Home home;
    return home;
}

QApplication& Application() {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "bench_deck";
    static char* argv[] = {name, nullptr};
    static QApplication application(argc, argv);
    return application;
}

double CpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// Lets the event loop run, idle between events, for the given time.
void RunEventsFor(int milliseconds) {
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

bool WaitFor(const std::function<bool()>& done, int milliseconds) {
    QElapsedTimer waited;
    waited.start();
    while (!done() && waited.elapsed() < milliseconds) RunEventsFor(20);
    return done();
}

// The process's CPU time over kMeasuredMs of the deck's event loop, as a share of one core.
double CoreShare() {
    QElapsedTimer wall;
    wall.start();
    const double cpu = CpuSeconds();
    RunEventsFor(kMeasuredMs);
    return (CpuSeconds() - cpu) / (static_cast<double>(wall.nsecsElapsed()) * 1e-9);
}

void Answer(benchmark::State& state, const std::string& tape) {
    message_box_answer = [&state](const QString& text, const QString&) {
        state.SkipWithError(text.toStdString().c_str());
    };
    file_dialog_answer = [tape](DialogKind kind, FileDialog& dialog) {
        if (kind != DialogKind::kOpen) return false;
        dialog.file_name = tape;
        return true;
    };
}

// PLAY of the largest image at Normal speed, its audio built before the
// measure: the counter, the times and the block shown every 100 ms.
void BM_DeckPlaying(benchmark::State& state) {
    const Home& home = SharedHome();
    Application();
    Answer(state, home.TapePath());
    DeckWindow deck;
    for (auto _ : state) {
        RunEventHandler([&deck] { deck.PlayTape(); });
        if (!WaitFor([&] { return deck.transport().phase() == Phase::kPlaying; }, 20000)) {
            state.SkipWithError("the deck does not play");
            break;
        }
        RunEventsFor(500);
        state.counters["core_share"] = CoreShare();
        RunEventHandler([&deck] { deck.StopTape(); });
        WaitFor([&] { return deck.transport().player().Mode() == PlayerMode::kNotReady; }, 20000);
    }
}

// RECORD while `vori-tape play` sends the largest image into the default sink,
// whose monitor the deck records: the live decoder, the level and the counter.
void BM_DeckRecording(benchmark::State& state) {
    const Home& home = SharedHome();
    Application();
    Answer(state, home.TapePath());
    DeckWindow deck;
    for (auto _ : state) {
        RunEventHandler([&deck] { deck.RecordTape(); });
        if (!WaitFor([&] { return deck.transport().phase() == Phase::kRecording; }, 20000)) {
            state.SkipWithError("the deck does not record");
            break;
        }
        QProcess tool;
        tool.start(VORI_TAPE_TOOL, {"play", "-q", QString::fromStdString(home.TapePath())});
        RunEventsFor(1000);
        state.counters["core_share"] = CoreShare();
        const auto& lines = deck.log.Lines();
        state.counters["blocks_heard"] = static_cast<double>(
            std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.ends_with(". block found"); }));
        tool.kill();
        tool.waitForFinished();
        RunEventHandler([&deck] { deck.StopTape(); });
        WaitFor([&] { return deck.transport().player().Mode() == PlayerMode::kNotReady; }, 60000);
    }
}

class Quiet final : public ProgressLog {};
struct Cancel : Dialogs {
    std::vector<std::string> AskOpen(const OpenRequest&) override { return {}; }
    std::optional<std::string> AskSave(const std::string&) override { return std::nullopt; }
};

// The live decoder alone on the largest image's Normal-speed signal, handed
// over in the device's 40 ms pieces: its time per second of signal is the
// share of one core it takes while recording.
void BM_LiveDecoder(benchmark::State& state) {
    const Home& home = SharedHome();
    const std::string wave = home.folder + "/largest.wav";
    Quiet quiet;
    BuildAudio(home.TapePath(), Speed::kNormal, wave, quiet);
    std::vector<uint8_t> samples(static_cast<size_t>(std::filesystem::file_size(wave)));
    FileHandle file = FileHandle::OpenRead(wave);
    file.ReadExactly(samples.data(), samples.size());
    samples.erase(samples.begin(), samples.begin() + kWaveHeaderSize);
    const size_t piece = kSamplesPerSecond * MediaPlayer::kHandOverMs / 1000;
    double busy = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        Quiet log;
        Cancel cancel;
        LiveDecoding live(LocateTempFolder(), kSamplesPerSecond, log);
        live.Start();
        for (size_t at = 0; at < samples.size(); at += piece) {
            live.PushBytes(std::span<const uint8_t>(samples).subspan(
                at, std::min(piece, samples.size() - at)));
        }
        live.Finish(&cancel);
        busy += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const DecodedRecording heard = live.Heard();
        if (heard.image.BlockCount() != kMaxBlocks || !heard.damaged.empty()) {
            state.SkipWithError("the live decoder did not hear every block whole");
            break;
        }
    }
    const double heard = static_cast<double>(samples.size()) / kSamplesPerSecond;
    state.counters["core_share"] = busy / static_cast<double>(state.iterations()) / heard;
    state.counters["blocks"] = kMaxBlocks;
    state.counters["signal_s"] = heard;
}

}  // namespace

BENCHMARK(BM_LiveDecoder)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);
BENCHMARK(BM_DeckPlaying)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(BM_DeckRecording)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

BENCHMARK_MAIN();
