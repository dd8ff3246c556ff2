// SPDX-License-Identifier: GPL-2.0-or-later
// The repair target's damage fed from plain random inputs, each used once: a
// fair sample for the rate of wrong passes, which the fuzzer's own runs are
// not (it keeps and runs again the inputs that reach new code, wrong passes
// among them). repair_odds [RUNS [SEED]]: the tally is told on stderr at the end.
#include <cstdint>
#include <cstdlib>
#include <random>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
    const long runs = argc > 1 ? std::atol(argv[1]) : 1000000;
    std::mt19937_64 random(argc > 2 ? std::strtoull(argv[2], nullptr, 10) : 2026);
    for (long i = 0; i < runs; ++i) {
        uint8_t input[9];
        for (uint8_t& byte : input) byte = static_cast<uint8_t>(random());
        input[0] = static_cast<uint8_t>(i);  // each damage in turn
        LLVMFuzzerTestOneInput(input, sizeof input);
    }
}
