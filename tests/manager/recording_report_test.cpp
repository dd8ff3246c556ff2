// SPDX-License-Identifier: GPL-2.0-or-later
#include "recording_report.h"

#include <gtest/gtest.h>

#include <cmath>

#include "manager_deck.h"
#include "recording_picture.h"

namespace {

// Only the span and the speed differ between blocks. The levels are fixed, so the rows with
// measures show the same rounding: -6.02 prints as -6.0, and 31.25, a tie at one decimal, as 31.2.
BlockMeasures Measured(double start, double end, double speed) {
    BlockMeasures measures;
    measures.start = start;
    measures.end = end;
    measures.speed = speed;
    measures.peak_dbfs = -6.02;
    measures.mean_dbfs = -9.5;
    measures.snr_db = 31.25;
    measures.pulses_outside = 3;
    return measures;
}

// Without measures, a block has no times or levels: the table shows dashes for it and the label
// track leaves it out.
HeardBlock Heard(int32_t number, std::vector<uint8_t> bytes,
                 std::optional<BlockMeasures> measures = std::nullopt) {
    HeardBlock block;
    block.number = number;
    block.bytes = std::move(bytes);
    block.measures = measures;
    return block;
}

// A stray data block, a file's header, its data with chunk 2 damaged, and a
// block the exact decoder heard, which measures nothing.
DecodedRecording Recording() {
    DecodedRecording recording;
    recording.blocks.push_back(Heard(1, DataBlock(Pattern(100)), Measured(0.5, 1.5, 1.0)));
    recording.blocks.push_back(Heard(2, HeaderBlock("GAME"), Measured(2.0, 3.0, 0.97)));
    HeardBlock damaged = Heard(3, DataBlock(Pattern(600)), Measured(3.5, 8.0, 0.97));
    // One time for each byte, 5 ms apart. The 612 bytes (3 in front, then chunks of 259, 259 and
    // 91) end near 7.06 s, inside the block's 3.5 to 8.0 s.
    for (size_t i = 0; i < damaged.bytes.size(); ++i) damaged.byte_times.push_back(4.0 + i * 0.005);
    // The bytes themselves stay intact, so the damage reported for chunk 2 can come only from this
    // record, not from a fresh look at the checksums.
    damaged.damage = BlockHealth{true, false, {2}, 0};
    recording.blocks.push_back(std::move(damaged));
    recording.blocks.push_back(Heard(4, DataBlock(Pattern(10))));
    return recording;
}

// Blocks 3 and 4 both take the name from the header block heard before them, while block 1 has no
// header to take one from.
TEST(RecordingReportTest, TellsEachBlockWhatItIsAndHowItRead) {
    const RecordingReport report = ReportRecording(Recording());
    ASSERT_EQ(report.blocks.size(), 4u);
    EXPECT_EQ(report.blocks[0].Kind(), "data");
    EXPECT_EQ(report.blocks[1].Kind(), "header of GAME");
    EXPECT_EQ(report.blocks[2].Kind(), "data of GAME");
    EXPECT_EQ(report.blocks[3].Kind(), "data of GAME");
    EXPECT_EQ(report.blocks[2].verdict, BlockVerdict::kDamaged);
    EXPECT_EQ(report.blocks[2].damaged_chunks, std::vector<int32_t>{2});
    // Chunk 2's length byte is byte 262 of the block; the chunk ends at byte 521.
    ASSERT_EQ(report.blocks[2].chunk_spans.size(), 1u);
    // A full chunk takes 259 bytes: a length byte, 256 of data and 2 of checksum. With 3 bytes in
    // front of the first, chunk 2 starts at 3 + 259 = 262 and ends where chunk 3 starts, at 521.
    EXPECT_NEAR(report.blocks[2].chunk_spans[0].start, 4.0 + 262 * 0.005, 1e-9);
    EXPECT_NEAR(report.blocks[2].chunk_spans[0].end, 4.0 + 521 * 0.005, 1e-9);
    EXPECT_EQ(ReportTable(report),
              "Block     Start       End  Kind            Speed  Peak dBFS  Mean dBFS  SNR dB  "
              "Outside  Chunks\n"
              "    1  0:00.500  0:01.500  data            1.000       -6.0       -9.5    31.2  "
              "      3  whole\n"
              "    2  0:02.000  0:03.000  header of GAME  0.970       -6.0       -9.5    31.2  "
              "      3  whole\n"
              "    3  0:03.500  0:08.000  data of GAME    0.970       -6.0       -9.5    31.2  "
              "      3  damaged 2\n"
              "    4         -         -  data of GAME        -          -          -       -  "
              "      -  whole\n");
}

TEST(RecordingReportTest, FindsEachBlockOfAnImageAmongThoseHeard) {
    DecodedRecording recording = Recording();
    // Block 1 was left out of the image (a data block before any header).
    TapeImage image;
    for (size_t i = 1; i < recording.blocks.size(); ++i)
        AppendBlock(image, recording.blocks[i].bytes);
    // The result has one entry for each block of the image, an index from 0 into the blocks heard.
    // The image's first block was heard as number 2, so it is found at index 1.
    const std::vector<std::optional<size_t>> expected = {1, 2, 3};
    EXPECT_EQ(HeardBlocksOf(recording, image), expected);
    // Drops the damaged data block from those heard while the image keeps it. Block 4 then moves
    // from index 3 to 2, and the image's second block has no match.
    recording.blocks.erase(recording.blocks.begin() + 2);
    const std::vector<std::optional<size_t>> one_unheard = {1, std::nullopt, 2};
    EXPECT_EQ(HeardBlocksOf(recording, image), one_unheard);
}

// A tab separates the fields of a label and a newline ends it, so either one left raw in a name
// would split the label. The escape byte would start a terminal command; once it is written as
// hex, the "[2J" after it is harmless text.
TEST(RecordingReportTest, NamesFromTapesCannotDriveATerminalOrBreakALabel) {
    DecodedRecording recording;
    recording.blocks.push_back(Heard(1, HeaderBlock("A\tB\n\x1b[2J"), Measured(1, 2, 1)));
    const RecordingReport report = ReportRecording(recording);
    EXPECT_EQ(report.blocks[0].Kind(), "header of A\\x09B\\x0A\\x1B[2J");
    EXPECT_EQ(LabelTrack(report), "1.000000\t2.000000\tBlock 1: header of A\\x09B\\x0A\\x1B[2J\n");
}

// Block 4 has no measures and so gets no label. A damaged chunk has a line of its own after its
// block's, timed from the byte times: 4.0 + 262 * 0.005 = 5.31.
TEST(RecordingReportTest, LabelsEachBlockAndEachDamagedChunkWhereTheyLie) {
    EXPECT_EQ(LabelTrack(ReportRecording(Recording())),
              "0.500000\t1.500000\tBlock 1: data\n"
              "2.000000\t3.000000\tBlock 2: header of GAME\n"
              "3.500000\t8.000000\tBlock 3: data of GAME, damaged\n"
              "5.310000\t6.605000\tBlock 3 chunk 2 damaged\n");
}

TEST(RecordingReportTest, TellsAChunkRepairedApartFromDamage) {
    DecodedRecording recording;
    HeardBlock block = Heard(1, DataBlock(Pattern(600)), Measured(1, 4, 1));
    for (size_t i = 0; i < block.bytes.size(); ++i) block.byte_times.push_back(1.5 + i * 0.004);
    BlockHealth health = CheckBlockHealth(block.bytes);
    // The bytes are sound, so the check alone would call the block whole; this entry for chunk 3
    // makes the verdict repaired.
    health.repaired = {{3, 2}};
    block.damage = health;
    recording.blocks.push_back(std::move(block));
    const RecordingReport report = ReportRecording(recording);
    EXPECT_EQ(report.blocks[0].verdict, BlockVerdict::kRepaired);
    EXPECT_EQ(ReportCells(report.blocks[0])[kReportChunks], "repaired 3");
    // Chunk 3 is the last: from byte 521 to the block's end, one byte past the last timed.
    EXPECT_EQ(LabelTrack(report),
              "1.000000\t4.000000\tBlock 1: data, repaired\n"
              "3.584000\t3.948000\tBlock 1 chunk 3 repaired\n");
}

// Rounding must carry into the minutes: 59.9996 becomes 1:00.000, not 0:60.000. The short form
// rounds to whole seconds, so 2400.5 shows as 40:01.
TEST(RecordingReportTest, WritesTimesAsTheClockShowsThem) {
    const struct {
        double seconds;
        const char* time;
        const char* minutes;
    } cases[] = {{0, "0:00.000", "0:00"},
                 {59.9996, "1:00.000", "1:00"},
                 {61.25, "1:01.250", "1:01"},
                 {2400.5, "40:00.500", "40:01"}};
    for (const auto& c : cases) {
        EXPECT_EQ(RecordingTime(c.seconds), c.time) << c.seconds;
        EXPECT_EQ(ClockMinutes(c.seconds), c.minutes) << c.seconds;
    }
}

// 10 s at 1000 samples a second: a tone at -20 dBFS within each block measured, silence elsewhere.
LevelTrace Levels(const RecordingReport& report) {
    LevelTrace levels(1000);
    // Block times index this vector unchecked, so a measured block must end within the 10 s.
    std::vector<float> samples(10000, 0.0f);
    for (const BlockReport& block : report.blocks) {
        if (!block.measures) continue;
        // The sign flips at every sample, so the peak and the RMS level are both 0.1, and 20 *
        // log10(0.1) is -20 dBFS.
        for (auto i = static_cast<size_t>(block.measures->start * 1000);
             i < static_cast<size_t>(block.measures->end * 1000); ++i)
            samples[i] = i % 2 ? 0.1f : -0.1f;
    }
    levels.Push(samples);
    return levels;
}

// Drops the top byte, so that a pixel can equal a colour constant, which has just the three
// channels.
uint32_t Rgb(uint32_t pixel) { return pixel & 0xFFFFFF; }

// The colour over background at opacity, per channel.
uint32_t Blend(uint32_t colour, uint32_t background, double opacity) {
    uint32_t out = 0;
    for (const int shift : {16, 8, 0}) {
        const double c = (colour >> shift) & 0xFF, b = (background >> shift) & 0xFF;
        // With opacity from 0 to 1 a channel stays within 0 to 255 and cannot spill into the next
        // one. For example, 255 over 0 at 0.6 gives 153.
        out |= static_cast<uint32_t>(std::lround(opacity * c + (1 - opacity) * b)) << shift;
    }
    return out;
}

// Allows 2 steps of difference in each channel for rounding. The casts to int come before the
// subtraction, since unsigned values would wrap when the second is larger.
bool Near(uint32_t one, uint32_t other) {
    for (const int shift : {16, 8, 0}) {
        if (std::abs(static_cast<int>((one >> shift) & 0xFF) -
                     static_cast<int>((other >> shift) & 0xFF)) > 2)
            return false;
    }
    return true;
}

TEST(RecordingPictureTest, ColoursEachBlocksSpanByItsVerdictUnderItsLevel) {
    const RecordingReport report = ReportRecording(Recording());
    const LevelTrace levels = Levels(report);
    const RecordingPicture picture = DrawRecording(report, levels, 640, 180);
    const PictureLayout layout = LayoutPicture(report, levels, 640, 180);
    ASSERT_EQ(picture.pixels.size(), 640u * 180u);
    // The picture spans the whole trace, not just the blocks, which end at 8.0 s. That is why 9.0
    // s can be looked at below.
    EXPECT_DOUBLE_EQ(layout.seconds, 10);
    const auto at = [&](double seconds, double y) {
        return Rgb(picture.At(static_cast<int>(layout.XOf(seconds)), static_cast<int>(y)));
    };
    const double band = layout.plot_top + 3;
    const double above_level = layout.YOfLevel(-10);
    // Below the tone's -20 dBFS, so this height lies inside the level's fill, which is drawn at
    // 0.6 opacity over the span's colour.
    const double in_level = layout.YOfLevel(-40);
    const struct {
        double seconds;
        double y;
        uint32_t colour;
    } places[] = {
        {1.0, band, kWholeSpan},
        {2.5, band, kWholeSpan},
        {6.0, band, kDamagedSpan},
        {1.75, band, kPictureBackground},  // between blocks
        {6.0, above_level, kDamagedSpan},  // the tone is at -20 dBFS
        {6.0, in_level, Blend(kRmsLevel, kDamagedSpan, 0.6)},
        {1.0, in_level, Blend(kRmsLevel, kWholeSpan, 0.6)},
        {9.0, in_level, kPictureBackground},  // silence after the last block measured
    };
    for (const auto& place : places) {
        EXPECT_PRED2(Near, at(place.seconds, place.y), place.colour)
            << place.seconds << " s, y " << place.y << ": " << std::hex
            << at(place.seconds, place.y);
    }
    // The speed line runs through each block at its speed.
    const uint32_t on_line = at(6.0, std::round(layout.YOfSpeed(0.97)));
    // Asks only that blue clearly leads red, so the line may be blended with what lies under it.
    // Adding 60 to red, instead of subtracting red from blue, keeps the unsigned values from
    // wrapping.
    EXPECT_GT(on_line & 0xFF, ((on_line >> 16) & 0xFF) + 60) << std::hex << on_line;
}

// No block here is repaired, yet that colour must be in the legend too. One pixel of the exact
// colour on the legend's middle row is enough.
TEST(RecordingPictureTest, HasALegendOfEveryColour) {
    const RecordingReport report = ReportRecording(Recording());
    const LevelTrace levels = Levels(report);
    const RecordingPicture picture = DrawRecording(report, levels, 640, 180);
    const PictureLayout layout = LayoutPicture(report, levels, 640, 180);
    const int y = static_cast<int>((layout.legend_top + layout.legend_bottom) / 2);
    for (const uint32_t colour :
         {kWholeSpan, kRepairedSpan, kDamagedSpan, kPeakLevel, kRmsLevel, kSpeedLine}) {
        bool found = false;
        for (int x = 0; x < picture.width && !found; ++x) found = Rgb(picture.At(x, y)) == colour;
        EXPECT_TRUE(found) << std::hex << colour;
    }
}

TEST(RecordingPictureTest, IsWrittenAsAPngOfItsSize) {
    const RecordingReport report = ReportRecording(Recording());
    const std::string png = PictureAsPng(DrawRecording(report, Levels(report), 640, 180));
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png.substr(0, 8), std::string("\x89PNG\r\n\x1a\n", 8));
    // IHDR: the width and the height, big-endian.
    EXPECT_EQ(png.substr(16, 8), std::string("\0\0\x02\x80\0\0\0\xb4", 8));
}

}  // namespace
