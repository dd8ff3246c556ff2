// PLAY on the deck with the largest tape image at Normal speed: from the
// command to the first sample handed to the audio server, the synthesis with
// its message handling included. Needs an audio server (scripts/audio-server.sh
// gives one) and runs the deck offscreen.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QApplication>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "build.h"
#include "deck_window.h"
#include "dialogs.h"
#include "file_dialog.h"
#include "file_io.h"
#include "message_box.h"
#include "progress_log.h"
#include "temp_files.h"

namespace {

constexpr size_t kLargestFile = 122'879;  // the most one tape image holds: 31 blocks

// Build's dialogs, answered with the one file and where the image goes.
struct BuildAnswers : Dialogs {
    BuildAnswers(std::string file, std::string image)
        : file(std::move(file)), image(std::move(image)) {}
    std::vector<std::string> AskOpen(const OpenRequest&) override { return {file}; }
    std::optional<std::string> AskSave(const std::string&) override { return image; }
    std::string file;
    std::string image;
};

// A private home for the deck, and in it the largest image, built by Build
// from one file of random content.
struct Home {
    Home() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vori-bench-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
            setenv(name, folder.c_str(), 1);
        }
        std::filesystem::current_path(folder);
        WriteRandomFile(folder + "/LARGEST");
        BuildAnswers answers(folder + "/LARGEST", TapePath());
        ProgressLog log;
        BuildTapeImage(LocateTempFolder(), answers, log);
    }
    ~Home() { std::filesystem::remove_all(folder); }

    static void WriteRandomFile(const std::string& path) {
        std::mt19937 random(kLargestFile);
        std::vector<uint8_t> bytes(kLargestFile);
        for (auto& byte : bytes) byte = static_cast<uint8_t>(random());
        FileHandle file = FileHandle::Create(path);
        file.Write(bytes.data(), bytes.size());
    }
    std::string TapePath() const { return folder + "/largest.tap"; }

    std::string folder;
};

void WaitUntilClosed(DeckWindow& deck) {
    while (deck.player.Mode() != PlayerMode::kNotReady) QCoreApplication::processEvents();
}

void BM_PlayToFirstSample(benchmark::State& state) {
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
    for (auto _ : state) {
        deck.audio_stale = true;
        RunEventHandler([&deck] { deck.PlayTape(); });
        while (deck.player.BytesHanded() == 0 && deck.player.Mode() == PlayerMode::kPlaying) {
            QCoreApplication::processEvents();
        }
        state.PauseTiming();
        RunEventHandler([&deck] { deck.StopTape(); });
        WaitUntilClosed(deck);
        state.ResumeTiming();
    }
}

}  // namespace

BENCHMARK(BM_PlayToFirstSample)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

BENCHMARK_MAIN();
