// The tolerant decoder over eight full blocks, against one plain pass over the
// same samples, at 44100/s: wall time per input sample.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "progress.h"
#include "synthesis.h"
#include "tape_blocks.h"
#include "tolerant_decoder.h"
#include "wave_file.h"

namespace {

class CollectingSink final : public SampleSink {
public:
    bool Write(std::span<const uint8_t> samples) override {
        samples_.insert(samples_.end(), samples.begin(), samples.end());
        return true;
    }
    std::vector<uint8_t> samples_;
};

class Quiet final : public Progress {
public:
    void Emit(const Event&) override {}
};

const std::vector<float>& Recording() {
    static const std::vector<float> samples = [] {
        std::mt19937 random(8);
        TapeImage tape;
        ChunkCrc crc;
        for (int32_t n = 1; n <= 8; ++n) {
            std::vector<uint8_t> data(kBlockDataRoom);
            for (auto& byte : data) byte = static_cast<uint8_t>(random());
            AppendDataBlock(tape.data, data, crc);
            tape.table[n] = static_cast<int32_t>(tape.data.size());
        }
        CollectingSink sink;
        Quiet quiet;
        Synthesize(tape, Speed::kNormal, sink, quiet);
        std::vector<float> out;
        for (const uint8_t s : sink.samples_) out.push_back((static_cast<float>(s) - 128) / 128);
        return out;
    }();
    return samples;
}

void BM_TolerantDecoding(benchmark::State& state) {
    const std::vector<float>& samples = Recording();
    constexpr size_t kPiece = 65536;
    for (auto _ : state) {
        Quiet quiet;
        TolerantDecoder decoder(44100, quiet);
        for (size_t at = 0; at < samples.size(); at += kPiece) {
            decoder.Push(std::span(samples).subspan(at, std::min(kPiece, samples.size() - at)));
        }
        decoder.Finish();
        benchmark::DoNotOptimize(decoder.BlocksKept());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(samples.size()));
}
BENCHMARK(BM_TolerantDecoding)->Unit(benchmark::kMillisecond);

void BM_SignPass(benchmark::State& state) {
    const std::vector<float>& samples = Recording();
    for (auto _ : state) {
        int64_t crossings = 0;
        for (size_t i = 1; i < samples.size(); ++i) {
            crossings += samples[i - 1] < 0 && samples[i] >= 0;
        }
        benchmark::DoNotOptimize(crossings);
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(samples.size()));
}
BENCHMARK(BM_SignPass)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
