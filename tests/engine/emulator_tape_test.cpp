// SPDX-License-Identifier: GPL-2.0-or-later
#include "emulator_tape.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "audio_steps.h"
#include "side_synthesis.h"
#include "synthesis.h"
#include "tape_blocks.h"
#include "tape_signal.h"
#include "test_deck.h"

namespace {

// The bit depths the round trip below runs through. The highest value at each, 1, 3, 15 or 255,
// divides 255 exactly, so scaling up to a byte and back loses nothing.
constexpr int kDepths[] = {1, 2, 4, 8};

// Gathers the synthesized chunks in order, so that SignalOf can hand back one whole signal. Write
// never reports failure.
class MemorySink final : public SampleSink {
public:
    bool Write(std::span<const uint8_t> samples) override {
        samples_.insert(samples_.end(), samples.begin(), samples.end());
        return true;
    }
    std::vector<uint8_t> samples_;
};

// One file as its header block directly followed by its data block, with no mark where one ends.
// The data wraps modulo 256, and i / 7 shifts the pattern so that it doesn't simply step by 13:
// with seed 1, byte 6 is 79 and byte 7 is 93.
std::vector<uint8_t> FileBlocksOf(const std::string& name, size_t size, uint8_t seed) {
    std::vector<uint8_t> data(size);
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(seed + i * 13 + i / 7);
    std::vector<uint8_t> header, block;
    AppendHeaderBlock(header, name);
    AppendDataBlock(block, data);
    header.insert(header.end(), block.begin(), block.end());
    return header;
}

// A tape of files, each a header block and one data block.
TapeImage TapeOf(int files, uint8_t seed = 1) {
    TapeImage tape;
    for (int f = 0; f < files; ++f) {
        const auto blocks = FileBlocksOf("F" + std::to_string(seed) + "-" + std::to_string(f),
                                         300 + 50 * f, static_cast<uint8_t>(seed + f));
        // Built again only for its size, which tells where to split the joined blocks. The name
        // must match the one given to FileBlocksOf.
        std::vector<uint8_t> header;
        AppendHeaderBlock(header, "F" + std::to_string(seed) + "-" + std::to_string(f));
        // Taken before the table changes, since all three entries below are placed relative to the
        // old count.
        const int32_t k = tape.BlockCount();
        // Entry k is where the header block starts, k + 1 where it ends and the data block starts,
        // and k + 2 where the data block ends. The next file's first entry then falls on this
        // file's last one and writes the same offset again.
        tape.table[static_cast<size_t>(k)] = static_cast<int32_t>(tape.data.size());
        tape.data.insert(tape.data.end(), blocks.begin(), blocks.begin() + header.size());
        tape.table[static_cast<size_t>(k + 1)] = static_cast<int32_t>(tape.data.size());
        tape.data.insert(tape.data.end(), blocks.begin() + header.size(), blocks.end());
        tape.table[static_cast<size_t>(k + 2)] = static_cast<int32_t>(tape.data.size());
    }
    return tape;
}

std::vector<uint8_t> SignalOf(const TapeImage& tape, Speed speed) {
    MemorySink sink;
    TestDeck deck;
    TapeSignal signal(tape, speed);
    EXPECT_TRUE(Synthesize(signal, sink, deck));
    return sink.samples_;
}

// The signal as the emulator would have sampled it at another rate.
std::vector<uint8_t> AtRate(const std::vector<uint8_t>& samples, uint32_t rate) {
    std::vector<uint8_t> resampled;
    // The length scales with the rate and is cut to a whole number, which keeps the index below
    // inside the input: 44100 samples at 10000 Hz give 10000, the last taken from index 44095. No
    // filtering or blending is done; higher rates repeat samples, lower ones skip them.
    const auto count = static_cast<size_t>(static_cast<double>(samples.size()) * rate / 44100.0);
    for (size_t i = 0; i < count; ++i)
        resampled.push_back(samples[static_cast<size_t>(static_cast<double>(i) * 44100.0 / rate)]);
    return resampled;
}

// Returns void because the ASSERT macros need it. A failed step ends only this helper, and the
// calling test goes on.
void WriteEmulatorTape(const std::string& path, const std::vector<uint8_t>& samples,
                       const EmulatorTapeFormat& format) {
    EmulatorTapeWriter writer(path, format);
    ASSERT_TRUE(writer.Create());
    ASSERT_TRUE(writer.Write(samples));
    ASSERT_TRUE(writer.Finish());
}

// Reads a whole file back as raw sample values, from 0 to MaxValue, and hands its format out
// through the parameter.
std::vector<uint8_t> ValuesRead(const std::string& path, EmulatorTapeFormat& format) {
    EmulatorTapeReader reader;
    EXPECT_EQ(reader.Open(path), std::nullopt);
    format = reader.format();
    std::vector<uint8_t> values;
    std::vector<float> samples;
    // An empty batch marks the end. Samples come as floats from -1 to 1; with a MaxValue of 3,
    // -1/3 turns back into 1, and rounding keeps a float just under a whole value from dropping to
    // the one below.
    do {
        EXPECT_EQ(reader.Read(samples), std::nullopt);
        for (const float sample : samples)
            values.push_back(
                static_cast<uint8_t>(std::lround((sample + 1) / 2 * format.MaxValue())));
    } while (!samples.empty());
    return values;
}

// Copies the blocks, numbered from 1, into plain vectors that compare by content.
std::vector<std::vector<uint8_t>> BlocksOf(const TapeImage& tape) {
    std::vector<std::vector<uint8_t>> blocks;
    for (int32_t k = 1; k <= tape.BlockCount(); ++k)
        blocks.emplace_back(tape.Block(k).begin(), tape.Block(k).end());
    return blocks;
}

// Takes only the path, so the decoder has to find depth, rate and speed by itself.
std::vector<std::vector<uint8_t>> Decoded(const std::string& path) {
    TestDeck deck;
    const std::optional<std::vector<TapeImage>> images = DecodeToSide(path, Channel::kAuto, deck);
    EXPECT_TRUE(images) << testing::PrintToString(deck.LogLines());
    // A side's images, their blocks together.
    std::vector<std::vector<uint8_t>> blocks;
    // A failed decode gives no blocks here instead of reading an empty optional, so the caller's
    // comparison still runs.
    for (const TapeImage& image : images.value_or(std::vector<TapeImage>{})) {
        for (auto& block : BlocksOf(image)) blocks.push_back(std::move(block));
    }
    return blocks;
}

TEST(EmulatorTapeTest, LaysItsHeaderAndSamplesOutAsTheEmulatorReadsThem) {
    TempFolder folder;
    // Two-bit samples 3 0 1 2 | 2 1, the last byte filled with the last sample.
    const std::vector<uint8_t> samples = {255, 0, 85, 170, 170, 85};
    // At two bits the bytes 0, 85, 170 and 255 become 0, 1, 2 and 3.
    WriteEmulatorTape(folder / "T.TAP", samples, {2, 22050, {0, 5}});
    // Big-endian words of four bytes: two of magic, then the depth, the rate (5622h is 22050) and
    // the cue points 0 and 5.
    std::vector<uint8_t> expected = {0x02, 0x75, 0xCD, 0x72, 0x1C, 0x44, 0x51, 0x26,
                                     0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x56, 0x22,
                                     0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x05};
    // The rest of the 4096-byte header is FFh, which covers the unused cue points and the last
    // word. Samples follow, the first in a byte's highest bits.
    expected.resize(4096, 0xFF);
    expected.push_back(0b11'00'01'10);
    expected.push_back(0b10'01'01'01);
    EXPECT_EQ(ReadBytes(folder / "T.TAP"), expected);
}

TEST(EmulatorTapeTest, SamplesAndCuePointsReadBackAsWrittenAtEachDepth) {
    TempFolder folder;
    for (const int bits : kDepths) {
        const int most = (1 << bits) - 1;
        std::vector<uint8_t> values, samples;
        // 1001 samples leave the last byte partly filled at all depths but 8: one bit each takes
        // 126 bytes, which read back as 1008 values.
        for (int i = 0; i < 1001; ++i) {
            values.push_back(static_cast<uint8_t>((i * 7 + i / 3) % (most + 1)));
            samples.push_back(static_cast<uint8_t>(values.back() * 255 / most));
        }
        const EmulatorTapeFormat written{bits, 31250, {0, 17, 999, 1000}};
        WriteEmulatorTape(folder / "T.TAP", samples, written);
        EmulatorTapeFormat read;
        std::vector<uint8_t> back = ValuesRead(folder / "T.TAP", read);
        EXPECT_EQ(read, written) << bits;
        // The last byte's spare room repeats the last sample.
        ASSERT_EQ(back.size(), (values.size() * bits + 7) / 8 * 8 / bits) << bits;
        EXPECT_EQ(std::vector<uint8_t>(back.begin(), back.begin() + 1001), values) << bits;
        for (size_t i = values.size(); i < back.size(); ++i) EXPECT_EQ(back[i], values.back());
    }
}

TEST(EmulatorTapeTest, HeadersTheEmulatorWouldRefuseAreRefused) {
    struct Case {
        // Counts four-byte words from the header's start, so 1023 is the last.
        size_t word;
        uint32_t value;
        std::string cause;
    };
    const Case cases[] = {
        {2, 3, "3 bits per sample, not 1, 2, 4 or 8"},
        {3, 9999, "a sample rate of 9999 Hz, outside 10000 to 120000"},
        {3, 120001, "a sample rate of 120001 Hz, outside 10000 to 120000"},
        {1023, 0, "its header's last word is not FFFFFFFFh"},
    };
    TempFolder folder;
    for (const Case& c : cases) {
        // Starts from the default format's header and spoils one word, so the cause reported must
        // come from that word.
        EmulatorHeaderBytes header = EncodeEmulatorHeader({});
        for (size_t b = 0; b < 4; ++b)
            header[4 * c.word + b] = static_cast<uint8_t>(c.value >> (24 - 8 * b));
        WriteBytes(folder / "BAD.TAP", std::vector<uint8_t>(header.begin(), header.end()));
        EmulatorTapeReader reader;
        EXPECT_EQ(reader.Open(folder / "BAD.TAP"), "an emulator tape with " + c.cause);
        TestDeck deck;
        EXPECT_FALSE(DecodeToSide(folder / "BAD.TAP", Channel::kAuto, deck));
    }
}

TEST(EmulatorTapeTest, DecodesAtEachDepthAndAtTheLowestAndHighestRate) {
    TempFolder folder;
    const TapeImage tape = TapeOf(2);
    struct Case {
        int bits;
        uint32_t rate;
        Speed speed;
    };
    const Case cases[] = {
        {1, 44100, Speed::kNormal}, {2, 44100, Speed::kNormal},  {4, 44100, Speed::kNormal},
        {8, 44100, Speed::kNormal}, {1, 10000, Speed::kHalf},    {8, 10000, Speed::kHalf},
        {1, 120000, Speed::kMax},   {8, 120000, Speed::kNormal},
    };
    // Speed shapes the signal and rate resamples it; neither is passed on to Decoded.
    for (const Case& c : cases) {
        // Named as a wave: the magic, not the name, says what it is.
        const std::string path = folder / "SIDE.WAV";
        WriteEmulatorTape(path, AtRate(SignalOf(tape, c.speed), c.rate), {c.bits, c.rate, {}});
        EXPECT_EQ(Decoded(path), BlocksOf(tape)) << c.bits << " bits at " << c.rate;
    }
}

TEST(EmulatorTapeTest, SideOfSeveralImagesHasACuePointAtEachFile) {
    TempFolder folder;
    const TapeImage images[] = {TapeOf(2, 1), TapeOf(1, 2), TapeOf(3, 3)};
    std::vector<std::string> paths;
    for (size_t i = 0; i < 3; ++i) {
        paths.push_back(folder / ("I" + std::to_string(i) + ".TAP"));
        ASSERT_TRUE(WriteTapeImage(images[i], paths.back()));
    }
    TestDeck deck;
    ASSERT_EQ(BuildEmulatorTape({paths, Speed::kNormal, folder / "SIDE.TAP", deck.temp_dir}, deck),
              Outcome::kComplete)
        << testing::PrintToString(deck.LogLines());
    EmulatorTapeFormat format;
    const std::vector<uint8_t> values = ValuesRead(folder / "SIDE.TAP", format);
    EXPECT_EQ(format.bits_per_sample, 1);
    EXPECT_EQ(format.samples_per_second, 44100u);
    // The whole side is the images' signals, a gap between them as between blocks.
    std::vector<uint8_t> side;
    for (size_t i = 0; i < 3; ++i) {
        // The expected gap is high, as value 1, and lies only between images.
        if (i > 0) side.insert(side.end(), kGapSamples, 1);
        for (const uint8_t sample : SignalOf(images[i], Speed::kNormal))
            side.push_back(sample == kHighLevel ? 1 : 0);
    }
    // The file may run longer, as its last byte is filled up, but a shorter one would make the
    // prefix below read past the end.
    ASSERT_GE(values.size(), side.size());
    EXPECT_EQ(std::vector<uint8_t>(values.begin(), values.begin() + side.size()), side);
    // A cue point at each of the six files' leader, after the gap before it.
    ASSERT_EQ(format.cue_points.size(), 6u);
    EXPECT_EQ(format.cue_points[0], 0u);
    const PulseTiming normal = TimingOf(Speed::kNormal);
    // Starts at 1 because the first cue point has no gap before it.
    for (size_t i = 1; i < format.cue_points.size(); ++i) {
        const size_t cue = format.cue_points[i];
        ASSERT_GT(cue, format.cue_points[i - 1]);
        const auto gap = values.begin() + static_cast<ptrdiff_t>(cue - kGapSamples);
        EXPECT_EQ(std::count(gap, gap + kGapSamples, 1), kGapSamples) << i;
        // The leader's first pulse is high for half its period, then low. Checking both sides of
        // that edge catches a cue point even one sample early or late.
        EXPECT_EQ(values[cue + normal.leader / 2 - 1], 1) << i;
        EXPECT_EQ(values[cue + normal.leader / 2], 0) << i;
    }
    std::vector<std::vector<uint8_t>> all;
    for (const TapeImage& image : images)
        for (auto& block : BlocksOf(image)) all.push_back(block);
    EXPECT_EQ(Decoded(folder / "SIDE.TAP"), all);
}

}  // namespace
