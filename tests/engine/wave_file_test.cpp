// SPDX-License-Identifier: GPL-2.0-or-later
#include "wave_file.h"

#include <gtest/gtest.h>

#include "audio_steps.h"
#include "synthesis.h"
#include "test_deck.h"

namespace {

using Lines = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

// Checks the wave file code through the bytes it leaves on disk and the bytes it gives back.
// Writing goes through Create, Write and Finish, and the header sizes must match the samples once
// Finish has run. Reading goes through Open and then Read until it delivers nothing. Tests that
// touch the disk work in the folder of a fresh TestDeck.
TEST(WaveFileTest, TheNewHeaderIsCanonicalEightBitMonoPcm) {
    const WaveHeaderBytes made = CanonicalWaveHeader({}, 0);
    const Bytes header(made.begin(), made.end());
    // Numbers are little-endian: 0x44, 0xAC is 0xAC44, or 44100. It stands twice because a mono
    // 8-bit sample is one byte, so sample rate and byte rate agree. The 36 is the 44-byte header
    // less its first 8 bytes.
    const Bytes expected = {'R', 'I', 'F',  'F',  36,  0,   0,    0,    'W', 'A', 'V',
                            'E', 'f', 'm',  't',  ' ', 16,  0,    0,    0,   1,   0,
                            1,   0,   0x44, 0xAC, 0,   0,   0x44, 0xAC, 0,   0,   1,
                            0,   8,   0,    'd',  'a', 't', 'a',  0,    0,   0,   0};
    EXPECT_EQ(header, expected);
    EXPECT_EQ(kHighLevel, 151);
    EXPECT_EQ(kLowLevel, 104);
}

TEST(WaveFileTest, AFileFinishedWithoutSamplesIsTheHeaderAlone) {
    TestDeck deck;
    WaveFileWriter wave(deck.WavePath());
    EXPECT_FALSE(wave.Create());
    EXPECT_FALSE(wave.Finish());
    const Bytes file = ReadBytes(deck.WavePath());
    ASSERT_EQ(file.size(), 44u);
    EXPECT_EQ(Le32(file, 4), 36u);
    EXPECT_EQ(Le32(file, 40), 0u);
}

TEST(WaveFileTest, FinishingPatchesBothSizes) {
    TestDeck deck;
    WaveFileWriter wave(deck.WavePath());
    ASSERT_FALSE(wave.Create());
    for (const int count : {1000, 234}) {
        // Write answers true on success, while Create and Finish convert to false when nothing
        // failed.
        EXPECT_TRUE(wave.Write(Bytes(static_cast<size_t>(count), kMidLevel)));
    }
    EXPECT_FALSE(wave.Finish());
    const Bytes file = ReadBytes(deck.WavePath());
    ASSERT_EQ(file.size(), 44u + 1234u);
    // 1000 + 234 samples make a file of 1278 bytes, so offset 4 holds 1270 and offset 40 holds
    // 1234.
    EXPECT_EQ(Le32(file, 4), file.size() - 8);
    EXPECT_EQ(Le32(file, 40), file.size() - 44);
}

TEST(WaveFileTest, TheRecordingFileHoldsTheCreationHeader) {
    TestDeck deck;
    ASSERT_TRUE(PrepareRecording(deck.WavePath(), deck));
    const WaveHeaderBytes header = CanonicalWaveHeader({}, 0);
    EXPECT_EQ(ReadBytes(deck.WavePath()), Bytes(header.begin(), header.end()));
}

struct PulseCase {
    int period;
    size_t high;
    size_t low;
};

TEST(WaveFileTest, APulseIsHighThenLowWithTheOddSampleLow) {
    // The high part is half the period rounded down: 23 gives 11 high and 12 low.
    for (const auto& row : {PulseCase{18, 9, 9}, PulseCase{23, 11, 12}, PulseCase{11, 5, 6}}) {
        Bytes samples;
        AppendPulse(samples, row.period);
        EXPECT_EQ(samples.size(), static_cast<size_t>(row.period));
        EXPECT_EQ(Runs(samples), (std::vector<SampleRun>{{151, row.high}, {104, row.low}}))
            << row.period;
    }
}

Bytes ReadAll(WaveSampleReader& reader) {
    Bytes all, piece(7);
    // The starting 1 only lets the loop begin; Read then sets count, and zero ends it.
    for (size_t count = 1; count > 0;) {
        EXPECT_TRUE(reader.Read(piece, count));
        all.insert(all.end(), piece.begin(), piece.begin() + static_cast<ptrdiff_t>(count));
    }
    return all;
}

TEST(WaveFileTest, ReadsTheSamplesAfterTheFirstFortyFourBytes) {
    // Lengths up to 44 give no samples, 50 gives bytes 44 to 49, and 100 gives 56 bytes, more than
    // one piece of ReadAll. The content is a plain count with no RIFF header, and Open must still
    // accept it.
    for (const size_t length : {0, 20, 44, 50, 100}) {
        TestDeck deck;
        const std::string path = deck.Folder("in.wav");
        Bytes file(length);
        for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i);
        WriteBytes(path, file);
        WaveSampleReader wave;
        ASSERT_TRUE(wave.Open(path)) << length;
        EXPECT_EQ(ReadAll(wave),
                  Bytes(file.begin() + std::min<size_t>(44, file.size()), file.end()))
            << length;
    }
}

TEST(WaveFileTest, AnUnreadableFileIsNotValid) {
    TestDeck deck;
    for (const std::string& path : {deck.Folder("missing.wav"), deck.Folder("")}) {
        WaveSampleReader wave;
        EXPECT_FALSE(wave.Open(path)) << path;
    }
}

TEST(WaveFileTest, AFileThatCannotBeCreatedIsNotValid) {
    TestDeck deck;
    WaveFileWriter wave(deck.Folder("no such folder") + "/~vedori.wav");
    const std::optional<Failure> failure = wave.Create();
    ASSERT_TRUE(failure);
    deck.Emit(event::Failed{*failure});
    EXPECT_EQ(deck.LogLines(), (Lines{"Can't create WAVE", "Process TERMINATED"}));
}

}  // namespace
