// SPDX-License-Identifier: GPL-2.0-or-later
// The tolerant decoder as the tool runs it, on the Normal-speed recording of
// the largest tape image, against one plain zero-crossing scan over the same
// file read the same way: wall time per input sample. How much noise it
// takes at each speed. And what repair by the checksum costs and mends on a
// recording with many damaged chunks.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "audio_steps.h"
#include "degraded_signal.h"
#include "file_io.h"
#include "gathering.h"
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

// The fastest scan of this run, in seconds: what the decoding is measured against.
double scan_seconds = 0;

// One image, every block whole and equal to the tape's.
bool DecodedWhole(const Gathering& gathering, const TapeImage& tape) {
    const DecodedRecording heard = gathering.Heard();
    return heard.images.size() == 1 && heard.damaged.empty() &&
           heard.images[0].BlockCount() == tape.BlockCount() && heard.images[0].data == tape.data;
}

void BM_ZeroCrossingScan(benchmark::State& state) {
    const std::string path = Shared().Recording();
    int64_t samples = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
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
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        scan_seconds = scan_seconds == 0 ? took : std::min(scan_seconds, took);
    }
    state.SetItemsProcessed(state.iterations() * samples);
}
BENCHMARK(BM_ZeroCrossingScan)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every block whole and equal to the image's; scan_ratio is the fastest
// decoding over the fastest scan of this run.
void BM_TolerantDecoding(benchmark::State& state) {
    const std::string path = Shared().Recording();
    const TapeImage tape = LargestTape();
    int64_t samples = 0;
    double fastest = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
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
        const double took =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        fastest = fastest == 0 ? took : std::min(fastest, took);
        if (!DecodedWhole(gathering, tape)) {
            state.SkipWithError("the recording did not decode whole");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * samples);
    state.counters["blocks"] = tape.BlockCount();
    if (scan_seconds > 0) state.counters["scan_ratio"] = fastest / scan_seconds;
}
BENCHMARK(BM_TolerantDecoding)->Unit(benchmark::kMillisecond)->UseRealTime();

// A header block, a full data block, an empty one and a short one, as the
// degradation test's: an empty block's trailer follows its sync at once.
TapeImage LadderTape() {
    std::mt19937 random(11);
    std::vector<uint8_t> file(kBlockDataRoom + 300);
    for (auto& byte : file) byte = static_cast<uint8_t>(random());
    TapeImage tape;
    std::vector<uint8_t> header, full, empty, rest;
    AppendHeaderBlock(header, "LADDER.BIN");
    AppendDataBlock(full, ByteSpan(file).first(kBlockDataRoom));
    AppendDataBlock(rest, ByteSpan(file).subspan(kBlockDataRoom));
    for (const auto* block : {&header, &full, &empty, &rest}) AppendBlock(tape, *block);
    return tape;
}

// The noise ladder: white noise over the full band at 44,100 Hz, signal to
// noise per sample from 12 dB down in steps of half a decibel; lowest_snr_db
// is the last step at which every one of four noise seeds decodes to the
// image byte for byte, none damaged. /0, /1, /2 are Half, Normal and Max.
void BM_NoiseLadder(benchmark::State& state) {
    constexpr Speed kLadderSpeeds[] = {Speed::kHalf, Speed::kNormal, Speed::kMax};
    constexpr int kSeeds = 4;
    const TapeImage tape = LadderTape();
    degraded::Recording clean = degraded::Synthesized(tape, kLadderSpeeds[state.range(0)]);
    degraded::Pad(clean, 0.2);
    double lowest = 0;
    for (auto _ : state) {
        lowest = 99;
        for (double snr = 12; snr > -6; snr -= 0.5) {
            bool all = true;
            for (uint32_t seed = 1; seed <= kSeeds && all; ++seed) {
                degraded::Recording noisy = clean;
                degraded::AddNoise(noisy, snr, seed);
                Quiet quiet;
                Gathering gathering(quiet);
                TolerantDecoder decoder(noisy.rate, gathering);
                decoder.Push(noisy.samples);
                decoder.Finish();
                all = DecodedWhole(gathering, tape);
            }
            if (!all) break;
            lowest = snr;
        }
    }
    state.counters["lowest_snr_db"] = lowest;
}
BENCHMARK(BM_NoiseLadder)->DenseRange(0, 2)->Unit(benchmark::kSecond)->Iterations(1);

// The largest tape's recording with two pulses of every data chunk bent a
// sample past where a 1 and a 0 meet: many read wrong, with doubt.
const degraded::Recording& BentRecording() {
    static const degraded::Recording bent = [] {
        const TapeImage tape = LargestTape();
        degraded::Recording r = degraded::Synthesized(tape, Speed::kNormal);
        const auto places = degraded::PlaceBlocks(tape, Speed::kNormal);
        const PulseTiming t = TimingOf(Speed::kNormal);
        for (int32_t k = tape.BlockCount(); k >= 2; --k) {
            const size_t chunks = (tape.Block(k).size() - kBlockPrefix) / kChunkStride;
            for (size_t c = chunks; c-- > 0;) {
                for (const size_t into : {200u, 60u}) {
                    const size_t byte = kBlockPrefix + kChunkStride * c + 1 + into;
                    const int bit = static_cast<int>((c + into) % 8);
                    const bool one = (tape.Block(k)[byte] >> bit) & 1;
                    degraded::BendPulse(r, tape, places, k, byte, bit,
                                        one ? t.leader + 1 : t.leader - 1, Speed::kNormal);
                }
            }
        }
        degraded::Pad(r, 0.2);
        return r;
    }();
    return bent;
}

// /0 without repair, /1 with it, on the same recording in the same run:
// wall time per decoding, the chunks left damaged and those repaired.
void BM_RepairOnOff(benchmark::State& state) {
    const bool repair = state.range(0) == 1;
    const degraded::Recording& r = BentRecording();
    int64_t damaged = 0, repaired = 0;
    for (auto _ : state) {
        Quiet quiet;
        Gathering gathering(quiet, nullptr, false, repair);
        TolerantDecoder decoder(r.rate, gathering);
        decoder.Push(r.samples);
        decoder.Finish();
        damaged = repaired = 0;
        for (const HeardBlock& block : gathering.Heard().blocks) {
            if (!block.damage) continue;
            damaged += static_cast<int64_t>(block.damage->bad_chunks.size());
            repaired += static_cast<int64_t>(block.damage->repaired.size());
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(r.samples.size()));
    state.counters["chunks_damaged"] = static_cast<double>(damaged);
    state.counters["chunks_repaired"] = static_cast<double>(repaired);
}
BENCHMARK(BM_RepairOnOff)->DenseRange(0, 1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
