// SPDX-License-Identifier: GPL-2.0-or-later
// synth writes the container the output's name or --format asks for, with the
// samples PLAY would play; a name it cannot write is refused before anything is.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "recording_reader.h"
#include "sound_file_writer.h"
#include "tool_runner.h"

namespace {

// Runs the tool on a small tape and reads back the sound files it writes, to check container, rate
// and samples. SetUp builds GAME.TAP and a reference wave at max speed, and the tests synthesize
// the same tape into other containers; their samples compare with the reference only at that
// speed. ReadBack decodes through RecordingReader, while ContainerOf looks at the raw bytes, so a
// wrong container can't pass by its file name. The last test asks SoundFormatOfName directly,
// without running the tool.
struct Heard {
    double rate = 0;
    std::vector<float> samples;
};

// Every sample of the recording at path, read through libsndfile.
Heard ReadBack(const std::string& path) {
    RecordingReader reader;
    Heard heard;
    // A file that won't open comes back with rate 0 and no samples, which SetUp refuses as a
    // reference and the comparisons show as a mismatch.
    if (reader.Open(path, Channel::kLeft)) return heard;
    heard.rate = reader.samples_per_second();
    std::vector<float> piece;
    do {
        // Drops what was read before the failure, so a broken file can't pass as a shorter
        // recording.
        if (reader.Read(piece)) return {};
        heard.samples.insert(heard.samples.end(), piece.begin(), piece.end());
    } while (!piece.empty());
    return heard;
}

// The container, by the first bytes of the file.
std::string ContainerOf(const std::vector<uint8_t>& bytes) {
    const std::string start(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 12));
    // Bytes 4 to 7 hold a size, so the kind is named from byte 8; AIFF's FORM is laid out alike.
    if (start.starts_with("RIFF") && start.substr(8, 4) == "WAVE") return "wav";
    if (start.starts_with("fLaC")) return "flac";
    if (start.starts_with("OggS")) return "ogg";
    if (start.starts_with("FORM") && start.substr(8, 4) == "AIFF") return "aiff";
    return "unknown";
}

class SynthFormatsTest : public testing::Test {
protected:
    void SetUp() override {
        std::vector<uint8_t> program(700);
        // 37 is odd, so the first 256 bytes take each value once and the tape holds all of them.
        for (size_t i = 0; i < program.size(); ++i) program[i] = static_cast<uint8_t>(i * 37);
        WriteBytes(folder / "GAME.BIN", program);
        ASSERT_EQ(RunTool(folder, "build -q -o GAME.TAP GAME.BIN").status, 0);
        ASSERT_EQ(RunTool(folder, "synth -q --speed max GAME.TAP REFERENCE.WAV").status, 0);
        reference = ReadBack(folder / "REFERENCE.WAV");
        // Two empty recordings would compare equal. A fatal failure here also keeps the test's
        // body from running.
        ASSERT_FALSE(reference.samples.empty());
    }

    TempFolder folder;
    Heard reference;
};

TEST_F(SynthFormatsTest, EachContainerHoldsTheSameRateAndSamples) {
    struct Row {
        const char* options;
        const char* output;
        const char* container;
    };
    const Row rows[] = {
        {"", "out.wav", "wav"},
        {"", "out.flac", "flac"},
        {"", "OUT.FLAC", "flac"},
        {"", "out.aiff", "aiff"},
        {"", "out.aif", "aiff"},
        {"", "out", "wav"},
        {"--format flac", "out.dat", "flac"},
        {"--format=aiff", "out.wav", "aiff"},
        {"--format wav", "out.flac", "wav"},
    };
    for (const Row& row : rows) {
        const std::string command =
            std::string("synth -q --speed max ") + row.options + " GAME.TAP " + row.output;
        const ToolResult run = RunTool(folder, command);
        ASSERT_EQ(run.status, 0) << command << testing::PrintToString(run.err);
        EXPECT_EQ(ContainerOf(ReadBytes(folder / row.output)), row.container) << command;
        const Heard heard = ReadBack(folder / row.output);
        EXPECT_EQ(heard.rate, reference.rate) << command;
        // FLAC and AIFF keep every 8-bit sample as it is.
        EXPECT_TRUE(heard.samples == reference.samples) << command;
        // out.wav and out.flac each come up twice, so a leftover could be taken for a later row's
        // output.
        std::filesystem::remove(folder / row.output);
    }
}

// Vorbis is lossy: the Ogg holds the same rate and length, and decodes back into the tape.
TEST_F(SynthFormatsTest, AnOggRecordingDecodesBackIntoTheTape) {
    ASSERT_EQ(RunTool(folder, "synth -q --speed max GAME.TAP out.ogg").status, 0);
    EXPECT_EQ(ContainerOf(ReadBytes(folder / "out.ogg")), "ogg");
    const Heard heard = ReadBack(folder / "out.ogg");
    EXPECT_EQ(heard.rate, reference.rate);
    EXPECT_EQ(heard.samples.size(), reference.samples.size());
    const ToolResult decoded = RunTool(folder, "decode -q out.ogg BACK.TAP");
    ASSERT_EQ(decoded.status, 0) << testing::PrintToString(decoded.err);
    // The samples may differ after a lossy format, but the tape must match byte for byte.
    EXPECT_EQ(ReadBytes(folder / "BACK.TAP"), ReadBytes(folder / "GAME.TAP"));
}

TEST_F(SynthFormatsTest, StandardOutputTakesWavOrTheFormatAsked) {
    ASSERT_EQ(
        RunToolLine(folder, "$TOOL synth -q --speed max --format flac GAME.TAP - > PIPED").status,
        0);
    EXPECT_EQ(ContainerOf(ReadBytes(folder / "PIPED")), "flac");
    EXPECT_TRUE(ReadBack(folder / "PIPED").samples == reference.samples);
    // No speed is given, so the samples can't be held against the max-speed reference and only the
    // container is checked. The shell's > empties the FLAC file before this run writes.
    ASSERT_EQ(RunToolLine(folder, "$TOOL synth -q GAME.TAP - > PIPED").status, 0);
    EXPECT_EQ(ContainerOf(ReadBytes(folder / "PIPED")), "wav");
}

// A name synth cannot write is a usage error, told before any file is touched.
TEST_F(SynthFormatsTest, ANameItCannotWriteIsRefusedBeforeWriting) {
    // A file already there under a refused name shows that the output isn't opened, and so
    // emptied, before its name is checked.
    WriteBytes(folder / "OLD.MP3", {1, 2, 3});
    for (const char* output : {"out.mp3", "OLD.MP3", "out.txt", "out.tap.bak"}) {
        const ToolResult run = RunTool(folder, std::string("synth GAME.TAP ") + output);
        EXPECT_EQ(run.status, 2) << output;
        EXPECT_TRUE(run.out.empty()) << output;
        EXPECT_EQ(run.err, Lines{std::string("vori-tape synth: ") + output +
                                 ": not a format synth writes (.wav, .flac, .ogg, .aiff); "
                                 "--format chooses one"})
            << output;
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "out.mp3"));
    EXPECT_EQ(ReadBytes(folder / "OLD.MP3"), (std::vector<uint8_t>{1, 2, 3}));
    // A good name doesn't make up for an unknown --format.
    EXPECT_EQ(RunTool(folder, "synth --format mp3 GAME.TAP out.wav").status, 2);
    EXPECT_FALSE(std::filesystem::exists(folder / "out.wav"));
}

TEST(SoundFormatTest, TheNameSaysTheFormat) {
    struct Row {
        const char* name;
        std::optional<SoundFormat> format;
    };
    // Folders don't count: dir.flac/a.ogg is Ogg, and dir.d/plain has no extension. No extension
    // means WAV, as does a name that merely starts with a dot, but a. with nothing after its dot
    // is refused.
    const Row rows[] = {
        {"a.wav", SoundFormat::kWav},   {"A.WAV", SoundFormat::kWav},
        {"a.flac", SoundFormat::kFlac}, {"dir.flac/a.ogg", SoundFormat::kOgg},
        {"a.Aiff", SoundFormat::kAiff}, {"a.aif", SoundFormat::kAiff},
        {"-", SoundFormat::kWav},       {"dir.d/plain", SoundFormat::kWav},
        {".hidden", SoundFormat::kWav}, {"a.mp3", std::nullopt},
        {"a.tap", std::nullopt},        {"a.", std::nullopt},
    };
    for (const Row& row : rows) EXPECT_EQ(SoundFormatOfName(row.name), row.format) << row.name;
}

}  // namespace
