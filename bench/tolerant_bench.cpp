// SPDX-License-Identifier: GPL-2.0-or-later
// The tolerant decoder as the tool runs it, on the Normal-speed recording of
// the largest tape image, against one plain zero-crossing scan over the same
// file read the same way: wall time per input sample.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "audio_steps.h"
#include "file_io.h"
#include "recording_reader.h"
#include "tape_blocks.h"
#include "tape_image.h"
#include "tape_layout.h"
#include "tolerant_decoder.h"

namespace {

class Quiet final : public Progress {
public:
    void Emit(const Event&) override {}
};

// One file of 122,879 bytes as Build lays it out, in real blocks so that the
// decoder finds none damaged: a header block of 17 bytes, 29 full data blocks
// and a last one of 4,095 bytes of random content.
TapeImage LargestTape() {
    constexpr size_t kFileBytes = 122879;
    std::mt19937 random(122879);
    std::vector<uint8_t> file(kFileBytes);
    for (auto& byte : file) byte = static_cast<uint8_t>(random());
    TapeLayout layout;
    layout.AddFile("LARGE.BIN", file);
    return std::move(layout).Finish();
}

// A private folder holding the image's Normal-speed recording, as PLAY builds it.
struct Bench {
    Bench() {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vori-bench-XXXXXX").string();
        folder = mkdtemp(pattern.data());
        const TapeImage tape = LargestTape();
        const TapeHeaderBytes header = tape.EncodeHeader();
        FileHandle file = FileHandle::Create(folder + "/largest.tap");
        file.Write(header.data(), header.size());
        file.Write(tape.data.data(), tape.data.size());
        file.Close();
        Quiet quiet;
        BuildAudio(folder + "/largest.tap", Speed::kNormal, Recording(), quiet);
    }
    ~Bench() { std::filesystem::remove_all(folder); }

    std::string Recording() const { return folder + "/normal.wav"; }

    std::string folder;
};

Bench& Shared() {
    static Bench bench;
    return bench;
}

void BM_TolerantDecoding(benchmark::State& state) {
    const std::string path = Shared().Recording();
    int64_t samples = 0;
    for (auto _ : state) {
        RecordingReader recording;
        if (recording.Open(path, Channel::kAuto)) {
            state.SkipWithError("the recording cannot be read");
            break;
        }
        Quiet quiet;
        Gathering gathering(quiet);
        TolerantDecoder decoder(recording.samples_per_second(), gathering);
        std::vector<float> piece;
        samples = 0;
        do {
            recording.Read(piece);
            decoder.Push(piece);
            samples += static_cast<int64_t>(piece.size());
        } while (!piece.empty());
        decoder.Finish();
        if (gathering.Side().Blocks() != 31 || !gathering.Heard().damaged.empty()) {
            state.SkipWithError("the recording did not decode whole");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * samples);
}
BENCHMARK(BM_TolerantDecoding)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ZeroCrossingScan(benchmark::State& state) {
    const std::string path = Shared().Recording();
    int64_t samples = 0;
    for (auto _ : state) {
        RecordingReader recording;
        if (recording.Open(path, Channel::kAuto)) {
            state.SkipWithError("the recording cannot be read");
            break;
        }
        std::vector<float> piece;
        int64_t crossings = 0;
        float last = 0;
        samples = 0;
        do {
            recording.Read(piece);
            for (const float sample : piece) {
                crossings += last < 0 && sample >= 0;
                last = sample;
            }
            samples += static_cast<int64_t>(piece.size());
        } while (!piece.empty());
        benchmark::DoNotOptimize(crossings);
    }
    state.SetItemsProcessed(state.iterations() * samples);
}
BENCHMARK(BM_ZeroCrossingScan)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
