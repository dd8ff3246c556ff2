// SPDX-License-Identifier: GPL-2.0-or-later
// decode --report, --json, --labels and --picture on recordings made here, of
// a known speed, level and noise.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <sstream>

#include "degraded_signal.h"
#include "tape_blocks.h"
#include "tool_runner.h"

namespace {

using degraded::Recording;

// A file of a header and two data blocks, its name needing escapes in JSON.
TapeImage ReportTape() {
    std::vector<std::vector<uint8_t>> blocks(3);
    AppendHeaderBlock(blocks[0], "GAME\"1\"\\");
    // One full block and 600 bytes more, which makes exactly two data blocks.
    std::vector<uint8_t> data(kBlockDataRoom + 600);
    // The i / 251 term keeps the pattern from repeating every 256 bytes: byte 0 is 0, while byte
    // 256 is 1792 + 1, which is 1 after the cast.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 251);
    AppendDataBlock(blocks[1], {data.data(), kBlockDataRoom});
    AppendDataBlock(blocks[2], {data.data() + kBlockDataRoom, 600});
    TapeImage tape;
    for (const auto& block : blocks) AppendBlock(tape, block);
    return tape;
}

// Stores samples as floats, so overshoot and noise reach the decoder without rounding to integers.
// It returns void because ASSERT needs that; a failed open ends only this helper, not the calling
// test.
void WriteFloatWave(const std::string& path, const Recording& recording) {
    // When writing, libsndfile takes rate, channels and format from this structure, so they must
    // be set before sf_open.
    SF_INFO info{};
    info.samplerate = static_cast<int>(recording.rate);
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    // No handle exists after a failed open, so the null argument asks for the error of that last
    // attempt.
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    sf_write_float(file, recording.samples.data(),
                   static_cast<sf_count_t>(recording.samples.size()));
    sf_close(file);
}

// The JSON document read back by Python's own parser, one line per block:
// number kind name verdict start end speed peak mean snr outside damaged chunk-times.
constexpr char kReader[] =
    "import json, sys\n"
    "d = json.load(sys.stdin)\n"
    "print('recording', d['recording'], d['seconds'] > 0)\n"
    "for b in d['blocks']:\n"
    "    times = ' '.join('%d:%.6f:%.6f' % (c['chunk'], c['start'], c['end'])\n"
    "                     for c in b['chunk_times'] if not c['repaired'])\n"
    "    print(b['number'], b['kind'], json.dumps(b['name']), b['verdict'], b['start'],\n"
    "          b['end'], b['speed'], b['peak_dbfs'], b['mean_dbfs'], b['snr_db'],\n"
    "          b['pulses_outside'], b['damaged_chunks'] or '-', b['repaired_chunks'] or '-',\n"
    "          times or '-')\n";

// One line printed by kReader, with its fields read in the order printed.
struct BlockRead {
    int number = 0;
    std::string kind, name, verdict;
    double start = 0, end = 0, speed = 0, peak = 0, mean = 0, snr = 0;
    int outside = 0;
    // The script prints "-" for an empty list, so that each field remains a word and later ones do
    // not shift.
    std::string damaged, repaired, chunk_times;
};

std::vector<BlockRead> ReadJson(const TempFolder& folder, const std::string& arguments) {
    // The size less one leaves out the terminating zero of the string, which does not belong in a
    // Python source.
    WriteBytes(folder / "reader.py", std::vector<uint8_t>(kReader, kReader + sizeof kReader - 1));
    // The semicolon runs the reader even when decode ends with 1, as it does for a damaged
    // recording whose JSON is still wanted.
    const ToolResult run =
        RunToolLine(folder, "$TOOL decode --json " + arguments +
                                " > report.json; python3 reader.py " + "< report.json > read.txt");
    const Lines lines = ReadLines(folder / "read.txt");
    EXPECT_FALSE(lines.empty()) << "the JSON does not parse";
    std::vector<BlockRead> blocks;
    for (size_t i = 1; i < lines.size(); ++i) {
        std::istringstream words(lines[i]);
        BlockRead block;
        // Fields are split at spaces, so names must have none and lists at most one entry: "[5]"
        // is one word, "[5, 6]" would be two. Of several chunk times only the first is kept.
        words >> block.number >> block.kind >> block.name >> block.verdict >> block.start >>
            block.end >> block.speed >> block.peak >> block.mean >> block.snr >> block.outside >>
            block.damaged >> block.repaired >> block.chunk_times;
        // A missing field fails here, and so does a JSON null, which Python prints as None where a
        // number is expected.
        EXPECT_FALSE(words.fail()) << lines[i];
        blocks.push_back(block);
    }
    return blocks;
}

struct MadeRecording {
    const char* name;
    // A factor on the playing speed: 0.97 is 3 % slow, 1.05 is 5 % fast.
    double speed;
    double gain;    // of the synthesized signal
    double snr_db;  // of white noise added; 0 for none
};

// Full scale 1.0 gives 0 dB and a peak of 0.1 gives -20 dB. The recording must not be silent,
// since the logarithm of 0 is minus infinity.
double PeakDbfs(const Recording& recording) {
    float peak = 0;
    for (const float sample : recording.samples) peak = std::max(peak, std::fabs(sample));
    return 20 * std::log10(peak);
}

TEST(ToolReportTest, TellsTheSpeedLevelAndNoiseARecordingWasMadeWith) {
    const MadeRecording rows[] = {
        {"as synthesized", 1.0, 1.0, 0},
        {"3 % slow, quiet", 0.97, 0.1, 0},
        {"5 % fast, noisy", 1.05, 0.5, 20},
    };
    // Synthesized once and never changed; each row makes its own copy from it.
    const Recording synthesized = degraded::Synthesized(ReportTape(), Speed::kNormal);
    // The synthesis swings between two levels: its RMS is its peak.
    const double synthesized_dbfs = PeakDbfs(synthesized);
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        TempFolder folder;
        // Even the row at speed 1.0 is resampled to 48000, so each row is decoded at a rate other
        // than the 44100 used for the labels below.
        Recording made = degraded::Resample(synthesized, 48000, {row.speed});
        degraded::Scale(made, row.gain);
        if (row.snr_db > 0) degraded::AddNoise(made, row.snr_db, 5);
        WriteFloatWave(folder / "made.wav", made);
        // Taken after scaling and noise, because the peak reported is that of the finished
        // recording.
        const double made_peak = PeakDbfs(made);
        const std::vector<BlockRead> blocks = ReadJson(folder, "made.wav");
        ASSERT_EQ(blocks.size(), 3u);
        const char* kinds[] = {"header", "data", "data"};
        for (size_t k = 0; k < blocks.size(); ++k) {
            const BlockRead& block = blocks[k];
            EXPECT_EQ(block.number, static_cast<int>(k + 1));
            EXPECT_EQ(block.kind, kinds[k]);
            // The name as json.dumps prints it, quotes and escapes included. Data blocks carry it
            // too, taken from the header block before them.
            EXPECT_EQ(block.name, "\"GAME\\\"1\\\"\\\\\"");
            EXPECT_EQ(block.verdict, "whole");
            EXPECT_NEAR(block.speed, row.speed, 0.005);
            // A gain of 0.1 lowers the level by 20 dB, a gain of 0.5 by about 6 dB.
            const double level = synthesized_dbfs + 20 * std::log10(row.gain);
            EXPECT_NEAR(block.mean, level, 1);
            // Resampled, a square wave overshoots its swing; noise adds its peaks.
            EXPECT_NEAR(block.peak, made_peak, 1);
            EXPECT_LE(block.mean, block.peak);
            // Start positions are sample numbers in the resampled recording, so its own rate turns
            // them into seconds.
            EXPECT_NEAR(block.start, made.leader_starts[k] / made.rate, 0.01);
            if (row.snr_db > 0) {
                EXPECT_NEAR(block.snr, row.snr_db, 6);
            } else {
                // Without added noise there is no exact ratio to expect, only a high one.
                EXPECT_GT(block.snr, 40);
            }
            EXPECT_EQ(block.outside, 0);
        }
    }
}

// The data block's chunk 5 (from 1) silenced for 50 ms from a tenth of its way in.
struct DamagedRecording {
    Recording recording = degraded::Synthesized(ReportTape(), Speed::kNormal);
    // Must use the same tape and speed as the recording above, or these sample positions would not
    // fit it.
    std::vector<degraded::BlockPlace> places = degraded::PlaceBlocks(ReportTape(), Speed::kNormal);
    // Chunk 5 counted from 1 has four chunks before it, hence four strides after the block prefix.
    size_t chunk_start = kBlockPrefix + 4 * kChunkStride;

    DamagedRecording() {
        // Place 0 is the header, so place 1 is the first data block, reported as block 2.
        const auto& bytes = places[1].byte_starts;
        degraded::Silence(recording, bytes[chunk_start + 25], 0.05);
    }
    // Seconds from the start of the recording to the first sample of a byte.
    double ByteTime(size_t block, size_t byte) const {
        return static_cast<double>(places[block].byte_starts[byte]) / recording.rate;
    }
};

TEST(ToolReportTest, LabelsEachBlockAndTheDamagedChunkWhereTheyLie) {
    TempFolder folder;
    const DamagedRecording damaged;
    WriteFloatWave(folder / "damaged.wav", damaged.recording);
    const ToolResult run = RunTool(folder, "decode -q --labels labels.txt damaged.wav");
    EXPECT_EQ(run.status, 1);  // a damaged block
    const Lines labels = ReadLines(folder / "labels.txt");
    // Three blocks and one damaged chunk; the chunk's label comes right after that of its block.
    ASSERT_EQ(labels.size(), 4u);
    const struct {
        double start, end;
        const char* text;
    } expected[] = {
        {damaged.places[0].leader_start / 44100.0, damaged.places[0].end / 44100.0,
         "Block 1: header of GAME\"1\"\\"},
        {damaged.places[1].leader_start / 44100.0, damaged.places[1].end / 44100.0,
         "Block 2: data of GAME\"1\"\\, damaged"},
        {damaged.ByteTime(1, damaged.chunk_start),
         damaged.ByteTime(1, damaged.chunk_start + kChunkStride), "Block 2 chunk 5 damaged"},
        {damaged.places[2].leader_start / 44100.0, damaged.places[2].end / 44100.0,
         "Block 3: data of GAME\"1\"\\"},
    };
    for (size_t i = 0; i < labels.size(); ++i) {
        std::istringstream fields(labels[i]);
        std::string start, end, text;
        std::getline(fields, start, '\t');
        std::getline(fields, end, '\t');
        // Reads the rest of the line rather than up to a tab, as the text is the last field.
        std::getline(fields, text);
        // The point and six digits make 7 characters: in "12.345678" the size is 9 and the point
        // is at 2.
        EXPECT_EQ(start.size() - start.find('.'), 7u) << labels[i];  // 6 decimals
        EXPECT_NEAR(std::stod(start), expected[i].start, 0.01) << labels[i];
        EXPECT_NEAR(std::stod(end), expected[i].end, 0.02) << labels[i];
        EXPECT_EQ(text, expected[i].text);
    }
}

TEST(ToolReportTest, TheReportNamesTheDamagedChunkAndTheLogGoesToStandardError) {
    TempFolder folder;
    const DamagedRecording damaged;
    WriteFloatWave(folder / "damaged.wav", damaged.recording);
    // The report takes standard output, which pushes the log to standard error.
    const ToolResult run = RunTool(folder, "decode --report damaged.wav copy.tap");
    EXPECT_EQ(run.status, 1);
    // A heading and one row for each block, so row 2 is block 2, the damaged one.
    ASSERT_EQ(run.out.size(), 4u);
    EXPECT_TRUE(run.out[0].starts_with("Block     Start       End  Kind")) << run.out[0];
    EXPECT_TRUE(run.out[2].ends_with("damaged 5")) << run.out[2];
    EXPECT_NE(run.out[2].find("data of GAME"), std::string::npos) << run.out[2];
    EXPECT_TRUE(run.out[3].ends_with("whole")) << run.out[3];
    EXPECT_NE(std::find(run.err.begin(), run.err.end(), "Process TERMINATED"), run.err.end());
    // The tape is saved in spite of the damage and the status of 1.
    EXPECT_TRUE(std::filesystem::exists(folder / "copy.tap"));

    const std::vector<BlockRead> blocks = ReadJson(folder, "damaged.wav");
    ASSERT_EQ(blocks.size(), 3u);
    EXPECT_EQ(blocks[1].verdict, "damaged");
    EXPECT_EQ(blocks[1].damaged, "[5]");
    // Each time entry starts with its chunk number, which counts from 1 like the list above.
    EXPECT_TRUE(blocks[1].chunk_times.starts_with("5:")) << blocks[1].chunk_times;
}

TEST(ToolReportTest, DrawsThePictureAsAPng) {
    TempFolder folder;
    WriteFloatWave(folder / "made.wav", degraded::Synthesized(ReportTape(), Speed::kNormal));
    EXPECT_EQ(RunTool(folder, "decode -q --picture picture.png made.wav").status, 0);
    const std::vector<uint8_t> png = ReadBytes(folder / "picture.png");
    ASSERT_GT(png.size(), 24u);
    // The explicit length compares all 8 bytes of the PNG signature.
    EXPECT_EQ(std::string(png.begin(), png.begin() + 8), std::string("\x89PNG\r\n\x1a\n", 8));
    // 1200 by 320, as the man page says.
    EXPECT_EQ(std::vector<uint8_t>(png.begin() + 16, png.begin() + 24),
              (std::vector<uint8_t>{0, 0, 0x04, 0xB0, 0, 0, 0x01, 0x40}));
}

TEST(ToolReportTest, StandardOutputCarriesOneThingAtMost) {
    // Two outputs bound for standard output are a usage error, including a tape written to "-".
    // The last row passes because the tape goes to a file and -q silences the log, leaving the
    // labels alone.
    const struct {
        const char* arguments;
        int status;
    } cases[] = {
        {"decode --report --json made.wav", 2},
        {"decode --report made.wav -", 2},
        {"decode --json --labels - made.wav", 2},
        {"decode --labels - --picture - made.wav", 2},
        {"decode --report --labels made.wav made.wav", 1},  // the recording itself
        {"decode -q --labels - made.wav copy.tap", 0},
    };
    TempFolder folder;
    // Shared by all rows, so the row that names the recording as its labels file must leave it
    // intact for the rows after it.
    WriteFloatWave(folder / "made.wav", degraded::Synthesized(ReportTape(), Speed::kNormal));
    for (const auto& row : cases) {
        const ToolResult run = RunTool(folder, row.arguments);
        EXPECT_EQ(run.status, row.status) << row.arguments;
    }
    const ToolResult labels = RunTool(folder, "decode -q --labels - made.wav");
    // One line per block and nothing else: any log text mixed in would raise the count.
    EXPECT_EQ(labels.out.size(), 3u);
}

TEST(ToolReportTest, ARecordingThatCannotBeReadHasNoReport) {
    TempFolder folder;
    // A hundred equal bytes form no audio header, so decoding fails before there is anything to
    // report.
    WriteBytes(folder / "noise.wav", std::vector<uint8_t>(100, 7));
    const ToolResult run =
        RunTool(folder, "decode --report --picture picture.png --labels labels.txt noise.wav");
    EXPECT_EQ(run.status, 1);
    // Not even the heading of the report may appear.
    EXPECT_TRUE(run.out.empty());
    // A failed run must not leave an empty picture or labels file that could pass for a result.
    EXPECT_FALSE(std::filesystem::exists(folder / "picture.png"));
    EXPECT_FALSE(std::filesystem::exists(folder / "labels.txt"));
}

}  // namespace
