// SPDX-License-Identifier: GPL-2.0-or-later
#include "pulse_sequence.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace {

// Checks that PulseSequence reads bits back from a stretch of pulses whose values and places are
// known. Lay draws the signal and keeps the true starts, StretchOf describes them for the search,
// and Values strips EndingAt's answer down to what can be compared with the bits. The
// parameterised test varies periods, direction and noise; the others erase a pulse or alter a good
// stretch until no reading may come back. Periods, starts and reaches are in samples, and random
// input comes from fixed seeds, so a failure repeats.
constexpr double kMargin = 40;  // samples of silence either side of the pulses

// Square pulses of the bits from kMargin on, each high for its first half
// when rising; a pulse whose number is in `erased` is left out as silence.
struct Pulses {
    std::vector<float> signal;
    std::vector<double> starts;  // and, last, where the pulse after the last would begin
    std::vector<uint8_t> bits;
};

// The starts are summed first and the samples then drawn from them, so fractional periods don't
// pile up rounding errors. Bits 1 and 0 at 14 and 22 give starts 40, 54 and 76 and a signal of 116
// samples.
Pulses Lay(const std::vector<uint8_t>& bits, double period1, double period0, bool rising,
           const std::vector<size_t>& erased = {}) {
    Pulses pulses;
    pulses.bits = bits;
    double t = kMargin;
    for (const uint8_t bit : bits) {
        pulses.starts.push_back(t);
        t += bit ? period1 : period0;
    }
    pulses.starts.push_back(t);
    pulses.signal.assign(static_cast<size_t>(t + kMargin), 0.0f);
    for (size_t i = 0; i < pulses.signal.size(); ++i) {
        const auto time = static_cast<double>(i);
        for (size_t k = 0; k < bits.size(); ++k) {
            const double from = pulses.starts[k], to = pulses.starts[k + 1];
            // Half open, so a sample on a boundary belongs to the later pulse alone; the margins
            // match no pulse and stay 0.
            if (time < from || time >= to) continue;
            const bool erased_pulse = std::find(erased.begin(), erased.end(), k) != erased.end();
            // A 1 of 14 samples from 40 turns at 47: when rising, 40 to 46 are high and 47 to 53
            // low; when falling, the other way round.
            const bool high = (time < (from + to) / 2) == rising;
            pulses.signal[i] = erased_pulse ? 0.0f : high ? 0.5f : -0.5f;
        }
    }
    return pulses;
}

std::vector<uint8_t> RandomBits(size_t count, uint32_t seed) {
    std::mt19937 random(seed);
    std::vector<uint8_t> bits(count);
    for (auto& bit : bits) bit = static_cast<uint8_t>(random() & 1);
    return bits;
}

// The stretch refers to the starts held in pulses rather than owning them, so pulses must outlive
// it. Its end is the extra last start, which heard leaves out to keep one entry per pulse.
PulseStretch StretchOf(const Pulses& pulses, double period1, double period0, bool rising) {
    return {.signal = pulses.signal,
            .from = 0,
            .start = pulses.starts.front(),
            .end = pulses.starts.back(),
            .start_reach = 1,
            .end_reach = 1,
            .pulses = pulses.bits.size(),
            .heard = std::span(pulses.starts).first(pulses.bits.size()),
            .period1 = period1,
            .period0 = period0,
            .rising = rising};
}

std::vector<uint8_t> Values(const std::vector<SequenceBit>& read) {
    std::vector<uint8_t> values;
    for (const SequenceBit& bit : read) values.push_back(bit.value);
    return values;
}

struct ReadCase {
    std::string name;
    double period1, period0;
    bool rising;
    double noise;  // its standard deviation against the pulses' level of 0.5
};

class PulseSequenceReadTest : public testing::TestWithParam<ReadCase> {};

TEST_P(PulseSequenceReadTest, GivesEveryBitAndWhereItsPulseBegan) {
    const ReadCase& c = GetParam();
    const std::vector<uint8_t> bits = RandomBits(600, 7);
    Pulses pulses = Lay(bits, c.period1, c.period0, c.rising);
    std::mt19937 random(3);
    std::normal_distribution<float> noise(0, static_cast<float>(c.noise));
    for (float& sample : pulses.signal) sample += noise(random);

    const PulseStretch stretch = StretchOf(pulses, c.period1, c.period0, c.rising);
    const auto read = PulseSequence(stretch).EndingAt(stretch.end);
    ASSERT_TRUE(read);
    EXPECT_EQ(Values(*read), bits);
    for (size_t k = 0; k < bits.size(); ++k) {
        ASSERT_NEAR((*read)[k].start, pulses.starts[k], 1.0) << "pulse " << k;
    }
}

INSTANTIATE_TEST_SUITE_P(Stretches, PulseSequenceReadTest,
                         testing::Values(ReadCase{"normal_rising", 14, 22, true, 0},
                                         ReadCase{"normal_falling", 14, 22, false, 0},
                                         ReadCase{"periods_between_samples", 14.63, 22.99, true, 0},
                                         ReadCase{"max_in_noise_as_strong_as_the_pulses", 11, 17,
                                                  true, 0.5}),
                         [](const auto& info) { return info.param.name; });

// A 1 between two others all but erased: pulse by pulse "1 1 1" (42 samples)
// and "0 0" (44) match it alike, and reading "0 0" would slip every bit after.
TEST(PulseSequenceTest, AnErasedPulseIsReadByThePulsesAfterIt) {
    std::vector<uint8_t> bits = RandomBits(300, 11);
    // The three 1s become pulses 150 to 152, so erasing 151 silences the middle one and leaves its
    // neighbours whole.
    bits.insert(bits.begin() + 150, {1, 1, 1});
    const Pulses pulses = Lay(bits, 14, 22, true, {151});

    const PulseStretch stretch = StretchOf(pulses, 14, 22, true);
    const auto read = PulseSequence(stretch).EndingAt(stretch.end);
    ASSERT_TRUE(read);
    EXPECT_EQ(Values(*read), bits);
}

TEST(PulseSequenceTest, RefusesAStretchNoSequenceFits) {
    const Pulses pulses = Lay(RandomBits(100, 5), 14, 22, true);
    const PulseStretch fits = StretchOf(pulses, 14, 22, true);
    // The unchanged stretch must read, or the refusals below would prove nothing about what each
    // case alters.
    ASSERT_TRUE(PulseSequence(fits).EndingAt(fits.end));

    struct Case {
        std::string name;
        PulseStretch stretch;
    };
    std::vector<Case> cases;
    PulseStretch more_pulses = fits;
    std::vector<double> heard(pulses.starts);
    heard.push_back(heard.back() + 14);
    // One start per pulse, so that this case isn't refused for hearing too few, as heard_short is.
    more_pulses.heard = std::span(heard).first(101);
    // 101 pulses come 2 samples short or over at the nearest: more than the ends' reach.
    more_pulses.pulses = 101;
    // 100 pulses last 1400 samples plus a multiple of 8, and 101 last 1414 plus one; 0.4 at either
    // end makes up 0.8 at most, not the 2 missing.
    more_pulses.start_reach = more_pulses.end_reach = 0.4;
    cases.push_back({"one_pulse_more_than_the_time_holds", more_pulses});
    PulseStretch beyond = fits;
    // 40 samples more is what five 1s turned into 0s would add, so the length alone doesn't rule
    // this end out; it lies past the last sample.
    beyond.end = static_cast<double>(pulses.signal.size());
    cases.push_back({"ending_beyond_the_signal", beyond});
    PulseStretch before = fits;
    before.from = 10;  // the signal begins after the stretch's start
    before.start = 5;
    cases.push_back({"starting_before_the_signal", before});
    PulseStretch unplaced = fits;
    // Comparisons with NaN are false, so a check that asks whether the start is out of range would
    // let it by.
    unplaced.start = std::numeric_limits<double>::quiet_NaN();
    cases.push_back({"an_unplaced_start", unplaced});
    PulseStretch no_pulses = fits;
    no_pulses.pulses = 0;
    no_pulses.heard = {};
    cases.push_back({"no_pulses", no_pulses});
    PulseStretch heard_short = fits;
    heard_short.heard = heard_short.heard.first(50);
    cases.push_back({"fewer_pulses_heard_than_read", heard_short});
    // Searched once, the stretch has no reading for an end outside the search.
    const PulseSequence searched(fits);
    EXPECT_FALSE(searched.EndingAt(fits.end + 30)) << "past_the_search";
    EXPECT_FALSE(searched.EndingAt(fits.start - 30)) << "before_the_start";
    for (const Case& c : cases)
        EXPECT_FALSE(PulseSequence(c.stretch).EndingAt(c.stretch.end)) << c.name;
}

}  // namespace
