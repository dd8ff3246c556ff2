// SPDX-License-Identifier: GPL-2.0-or-later
// Synthesis and decoding of the largest tape image, against the plain work
// they cannot avoid: writing the same bytes, and one pass over the samples.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "audio_steps.h"
#include "file_io.h"
#include "progress_log.h"
#include "tape_image.h"
#include "temp_files.h"
#include "wave_file.h"

namespace {

// Times turning the tape image into a wave file and back, next to two baselines of plain work on
// as many bytes. The benchmarks share one Bench, whose private folder holds the image, the
// synthesized wave file and a kept recording for each speed asked for. The benchmark argument is
// an index into the speed tables, and the throughput reported is in samples. Decoding is also
// checked against the image, built again from the same seed, so a wrong result gives an error and
// not a time.
constexpr Speed kSpeeds[] = {Speed::kHalf, Speed::kNormal, Speed::kMax};
// In the order of kSpeeds, since one index picks from both.
constexpr const char* kSpeedNames[] = {"HALF", "NORMAL", "MAX"};

// Answers every save dialog with nothing: the decoding is timed, not the copy.
struct NoSave : Dialogs {
    std::vector<std::string> AskOpen(const OpenRequest&) override { return {}; }
    std::optional<std::string> AskSave(const std::string&) override { return std::nullopt; }
};

// One file of 122,879 bytes as Build lays it out: a header block, 29 full
// data blocks and a last one of 4,095 bytes; random content.
std::vector<std::vector<uint8_t>> LargestTapeBlocks() {
    std::vector<size_t> sizes = {8 + 9};
    sizes.insert(sizes.end(), 29, kBlockRoom);
    // The file splits into 29 * 4,096 + 4,095 = 122,879 bytes, and 4,095 is 15 * 256 + 255. This
    // last block takes 3 + 3,885 + 255 + 3 = 4,146 bytes in the image.
    sizes.push_back(3 + 15 * 259 + 255 + 3);
    // The fixed seed makes each call give the same bytes. BM_Decoding relies on it: it builds the
    // tape anew and compares it with what was decoded from the file written earlier.
    std::mt19937 random(122879);
    std::vector<std::vector<uint8_t>> blocks;
    for (const size_t size : sizes) {
        std::vector<uint8_t> block(size);
        for (auto& byte : block) byte = static_cast<uint8_t>(random());
        blocks.push_back(block);
    }
    return blocks;
}

TapeImage LargestTape() {
    TapeImage tape;
    int32_t k = 0;
    for (const auto& block : LargestTapeBlocks()) {
        tape.data.insert(tape.data.end(), block.begin(), block.end());
        // Entry k is the offset just past block k, counted from 1: the 17-byte header block gives
        // table[1] = 17. Entry 0 is not written here.
        tape.table[++k] = static_cast<int32_t>(tape.data.size());
    }
    return tape;
}

void WriteImage(const std::string& path) {
    const TapeImage tape = LargestTape();
    const TapeHeaderBytes header = tape.EncodeHeader();
    FileHandle file = FileHandle::Create(path);
    file.Write(header.data(), header.size());
    file.Write(tape.data.data(), tape.data.size());
}

// A private folder for the run, the image in it and a deck without a window.
struct Bench {
    Bench() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vori-bench-XXXXXX").string();
        // mkdtemp replaces the X's in place, so the pattern has to be a writable string.
        folder = mkdtemp(pattern.data());
        // Set before LocateTempFolder is called, so that a cache folder looked up there falls
        // inside the private one.
        setenv("XDG_CACHE_HOME", folder.c_str(), 1);
        temp_folder = LocateTempFolder();
        WriteImage(TapePath());
    }
    ~Bench() { std::filesystem::remove_all(folder); }

    std::string TapePath() const { return folder + "/largest.tap"; }
    std::string RecordingPath(int speed) const {
        return folder + "/recording" + std::to_string(speed) + ".wav";
    }
    std::string WavePath() const { return TempPath(temp_folder, kTempWaveName); }
    // Synthesizes at the speed; the wave file's sample count.
    int64_t Synthesize(int speed) {
        BuildAudio(TapePath(), kSpeeds[speed], WavePath(), log);
        // A sample is one byte, so the size without the header is the sample count.
        return static_cast<int64_t>(std::filesystem::file_size(WavePath()) - kWaveHeaderSize);
    }
    const std::string& Recording(int speed) {
        if (!std::filesystem::exists(RecordingPath(speed))) {
            Synthesize(speed);
            // Synthesize writes to the same WavePath at each speed; the copy under a name of its
            // own survives the next synthesis and spares later callers a new one.
            CopyFileTo(WavePath(), RecordingPath(speed));
        }
        // The reference is to a member that the next call overwrites, with another path if the
        // speed differs.
        return recording = RecordingPath(speed);
    }
    std::vector<uint8_t> Samples(int speed) {
        // Recording must run before the open below, as it is what sets the recording member.
        std::vector<uint8_t> samples(std::filesystem::file_size(Recording(speed)));
        FileHandle file = FileHandle::OpenRead(recording);
        file.ReadExactly(samples.data(), samples.size());
        samples.erase(samples.begin(), samples.begin() + kWaveHeaderSize);
        return samples;
    }

    std::string folder;
    std::string temp_folder;
    std::string recording;
    ProgressLog log;
    NoSave dialogs;
};

Bench& Shared() {
    // Built at the first call, so the set-up happens once for the process, and the folder is
    // removed when the program exits normally.
    static Bench bench;
    return bench;
}

void SetSpeedLabel(benchmark::State& state) { state.SetLabel(kSpeedNames[state.range(0)]); }

void BM_Synthesis(benchmark::State& state) {
    auto& bench = Shared();
    int64_t samples = 0;
    for (auto _ : state) samples = bench.Synthesize(static_cast<int>(state.range(0)));
    state.SetItemsProcessed(state.iterations() * samples);
    SetSpeedLabel(state);
}

void BM_WriteSameBytes(benchmark::State& state) {
    auto& bench = Shared();
    // Outside the timed loop: it only tells how long the wave file is at this speed.
    const int64_t samples = bench.Synthesize(static_cast<int>(state.range(0)));
    const std::vector<uint8_t> bytes(static_cast<size_t>(samples) + kWaveHeaderSize, kMidLevel);
    const std::string path = bench.folder + "/plain.wav";
    for (auto _ : state) {
        // Creating and closing the file are timed along with the write, since synthesis has to
        // produce a file too.
        FileHandle file = FileHandle::Create(path);
        benchmark::DoNotOptimize(file.Write(bytes.data(), bytes.size()));
        file.Close();
    }
    state.SetItemsProcessed(state.iterations() * samples);
    SetSpeedLabel(state);
}

// The exact decoder knows Normal speed only: there it finds every block but
// the last, whose closing pulse the recording's end cuts before the rising
// crossing that would close it; at the other speeds it finds none.
void BM_Decoding(benchmark::State& state) {
    auto& bench = Shared();
    const Speed speed = kSpeeds[state.range(0)];
    const std::string& path = bench.Recording(static_cast<int>(state.range(0)));
    const auto samples = static_cast<int64_t>(std::filesystem::file_size(path) - kWaveHeaderSize);
    const TapeImage tape = LargestTape();
    const bool normal = speed == Speed::kNormal;
    // The tape has 1 + 29 + 1 = 31 blocks, so 30 are expected at Normal speed.
    const int32_t expected = normal ? tape.BlockCount() - 1 : 0;
    for (auto _ : state) {
        // Emptying the log of the previous round is kept out of the time.
        state.PauseTiming();
        bench.log.Clear();
        state.ResumeTiming();
        DecodedRecording kept;
        const Outcome outcome = DecodeRecording(path, bench.temp_folder, bench.dialogs, bench.log,
                                                kExactDecoding, &kept);
        // The end of the last expected block, table[30] at Normal speed, bounds the part of the
        // image to compare. With both ends given, std::equal also fails when the lengths differ.
        const auto heard = static_cast<ptrdiff_t>(tape.table[expected]);
        if (outcome != (normal ? Outcome::kComplete : Outcome::kAborted) ||
            kept.image.BlockCount() != expected ||
            !std::equal(kept.image.data.begin(), kept.image.data.end(), tape.data.begin(),
                        tape.data.begin() + heard)) {
            state.SkipWithError("the recording did not decode as it should");
            // SkipWithError does not leave the loop by itself.
            break;
        }
        state.counters["blocks"] = expected;
    }
    state.SetItemsProcessed(state.iterations() * samples);
    SetSpeedLabel(state);
}

void BM_CountRisingCrossings(benchmark::State& state) {
    auto& bench = Shared();
    const std::vector<uint8_t> samples = bench.Samples(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        int64_t crossings = 0;
        // Starts at 1 because each sample is compared with the one before. A sample at kMidLevel
        // counts as high: below, mid, above is one crossing, at the step to mid.
        for (size_t j = 1; j < samples.size(); ++j) {
            crossings += samples[j - 1] < kMidLevel && samples[j] >= kMidLevel;
        }
        // Without a use of the count the compiler could drop the whole pass.
        benchmark::DoNotOptimize(crossings);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(samples.size()));
    SetSpeedLabel(state);
}

}  // namespace

// DenseRange(0, 2) runs the indexes 0, 1 and 2 of kSpeeds. Wall time is used where files are
// written or read, as waiting for them is not CPU time.
BENCHMARK(BM_Synthesis)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_WriteSameBytes)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Decoding)->DenseRange(0, 2)->Unit(benchmark::kMillisecond)->UseRealTime();
// Works on samples already in memory, so the default CPU time serves.
BENCHMARK(BM_CountRisingCrossings)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
