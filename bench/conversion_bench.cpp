// Synthesis and decoding of the largest tape image, against the plain work
// they cannot avoid: writing the same bytes, and one pass over the samples.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "conversion.h"
#include "file_io.h"

namespace {

const PulseTiming* const kSpeeds[] = {&kHalfTiming, &kNormalTiming, &kMaxTiming};

// One file of 122,879 bytes as Build lays it out: a header block, 29 full
// data blocks and a last one of 4,095 bytes; random content.
std::vector<std::vector<uint8_t>> LargestTapeBlocks() {
    std::vector<size_t> sizes = {8 + 9};
    sizes.insert(sizes.end(), 29, kBlockRoom);
    sizes.push_back(3 + 15 * 259 + 255 + 3);
    std::mt19937 random(122879);
    std::vector<std::vector<uint8_t>> blocks;
    for (const size_t size : sizes) {
        std::vector<uint8_t> block(size);
        for (auto& byte : block) byte = static_cast<uint8_t>(random());
        blocks.push_back(block);
    }
    return blocks;
}

void WriteImage(const std::string& path) {
    TapeFormat tape;
    std::vector<uint8_t> data;
    int32_t k = 0;
    for (const auto& block : LargestTapeBlocks()) {
        data.insert(data.end(), block.begin(), block.end());
        tape.BlockTable[++k] = static_cast<int32_t>(data.size());
    }
    const TapeHeaderBytes header = tape.EncodeHeader();
    FileHandle file = FileHandle::Create(path);
    file.Write(header.data(), header.size());
    file.Write(data.data(), data.size());
}

// A private folder for the run, the image in it and a deck without a window.
struct Bench {
    Bench() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vori-bench-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        setenv("XDG_CACHE_HOME", folder.c_str(), 1);
        deck.LocateTempDir();
        WriteImage(TapePath());
    }
    ~Bench() { std::filesystem::remove_all(folder); }

    std::string TapePath() const { return folder + "/largest.tap"; }
    std::string RecordingPath(int speed) const {
        return folder + "/recording" + std::to_string(speed) + ".wav";
    }
    void TickSpeed(int speed) {
        deck.mnuHalf.Checked = speed == 0;
        deck.mnuNormal.Checked = speed == 1;
        deck.mnuMax.Checked = speed == 2;
    }
    // Synthesizes at the speed; the wave file's sample count.
    int64_t Synthesize(int speed) {
        TickSpeed(speed);
        Conversion(deck, TapePath(), "~vedori.wav", kSamplesPerSecond, 1, 1).TapeToWave();
        return std::filesystem::file_size(deck.WavePath) - kWaveHeaderSize;
    }
    const std::string& Recording(int speed) {
        if (!std::filesystem::exists(RecordingPath(speed))) {
            Synthesize(speed);
            CopyFileTo(deck.WavePath, RecordingPath(speed));
        }
        return recording = RecordingPath(speed);
    }

    std::string folder;
    std::string recording;
    Workspace deck;
};

Bench& Shared() {
    static Bench bench;
    return bench;
}

void SetSpeedLabel(benchmark::State& state) {
    state.SetLabel(kSpeeds[state.range(0)]->Message + 9);
}

void BM_Synthesis(benchmark::State& state) {
    auto& bench = Shared();
    int64_t samples = 0;
    for (auto _ : state) samples = bench.Synthesize(static_cast<int>(state.range(0)));
    state.SetItemsProcessed(state.iterations() * samples);
    SetSpeedLabel(state);
}

void BM_WriteSameBytes(benchmark::State& state) {
    auto& bench = Shared();
    const int64_t samples = bench.Synthesize(static_cast<int>(state.range(0)));
    const std::vector<uint8_t> bytes(static_cast<size_t>(samples) + kWaveHeaderSize, kMidLevel);
    const std::string path = bench.folder + "/plain.wav";
    for (auto _ : state) {
        FileHandle file = FileHandle::Create(path);
        benchmark::DoNotOptimize(file.Write(bytes.data(), bytes.size()));
        file.Close();
    }
    state.SetItemsProcessed(state.iterations() * samples);
    SetSpeedLabel(state);
}

void BM_Decoding(benchmark::State& state) {
    auto& bench = Shared();
    const std::string& path = bench.Recording(static_cast<int>(state.range(0)));
    int64_t samples = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench.deck.ClearLog();
        Conversion conversion(bench.deck, path);
        samples = conversion.SampleCount;
        state.ResumeTiming();
        conversion.WaveToTape();
    }
    state.SetItemsProcessed(state.iterations() * samples);
    SetSpeedLabel(state);
}

void BM_CountRisingCrossings(benchmark::State& state) {
    auto& bench = Shared();
    const WaveFormat wave(bench.deck, bench.Recording(static_cast<int>(state.range(0))));
    for (auto _ : state) {
        int64_t crossings = 0;
        for (size_t j = 1; j < wave.Samples.size(); ++j) {
            crossings += wave.Samples[j - 1] < kMidLevel && wave.Samples[j] >= kMidLevel;
        }
        benchmark::DoNotOptimize(crossings);
    }
    state.SetItemsProcessed(state.iterations() * wave.SampleCount);
    SetSpeedLabel(state);
}

void BM_ProcessMessagesWithoutCallback(benchmark::State& state) {
    Workspace deck;
    for (auto _ : state) {
        deck.ProcessMessages();
        benchmark::ClobberMemory();
    }
}

void BM_EmptyLoop(benchmark::State& state) {
    for (auto _ : state) benchmark::ClobberMemory();
}

}  // namespace

BENCHMARK(BM_Synthesis)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteSameBytes)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Decoding)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CountRisingCrossings)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ProcessMessagesWithoutCallback);
BENCHMARK(BM_EmptyLoop);

BENCHMARK_MAIN();
