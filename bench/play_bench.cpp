// PLAY on the largest tape image at Normal speed: from the command to the
// first sample handed to the audio server, with the deck's per-byte message
// handling. Needs an audio server (scripts/audio-server.sh gives one).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <QCoreApplication>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "build.h"
#include "file_io.h"
#include "media_player.h"
#include "transport_steps.h"

namespace {

constexpr size_t kLargestFile = 122'879;  // the most one tape image holds: 31 blocks

// A private folder holding the largest image, built by Build from one file of
// random content, and a deck that lets queued events run as the deck does.
struct Bench {
    Bench() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vori-bench-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        setenv("XDG_CACHE_HOME", folder.c_str(), 1);
        deck.LocateTempDir();
        WriteRandomFile(folder + "/LARGEST");
        deck.dlgOpen.Run = [this](FileDialog& dialog) {
            dialog.FileName = folder + "/LARGEST";
            return true;
        };
        deck.dlgSave.Run = [this](FileDialog& dialog) {
            dialog.FileName = TapePath();
            return true;
        };
        BuildTapeImage(deck);
        deck.mnuNormal.Checked = true;
        deck.OnProcessMessages = [] { QCoreApplication::processEvents(); };
    }
    ~Bench() { std::filesystem::remove_all(folder); }

    static void WriteRandomFile(const std::string& path) {
        std::mt19937 random(kLargestFile);
        std::vector<uint8_t> bytes(kLargestFile);
        for (auto& byte : bytes) byte = static_cast<uint8_t>(random());
        FileHandle file = FileHandle::Create(path);
        file.Write(bytes.data(), bytes.size());
    }
    std::string TapePath() const { return folder + "/largest.tap"; }

    std::string folder;
    Workspace deck;
};

void BM_PlayToFirstSample(benchmark::State& state) {
    int argc = 1;
    char name[] = "bench_play";
    char* argv[] = {name, nullptr};
    QCoreApplication application(argc, argv);
    Bench bench;
    TMediaPlayer player;
    for (auto _ : state) {
        if (!BuildAudio(bench.deck, bench.TapePath())) {
            state.SkipWithError("the audio was not built");
            break;
        }
        player.FileName = bench.deck.PlayerFileName;
        player.Open();
        player.Play();
        while (player.BytesHanded() == 0 && player.Mode() == TMPModes::mpPlaying) {
            QCoreApplication::processEvents();
        }
        state.PauseTiming();
        player.Close();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    state.counters["blocks"] = static_cast<double>(std::count_if(
        bench.deck.LogLines().begin(), bench.deck.LogLines().end(), [](const std::string& line) {
            return line.ends_with(" written") && line.starts_with("....Block");
        }));
}

}  // namespace

BENCHMARK(BM_PlayToFirstSample)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10);

BENCHMARK_MAIN();
