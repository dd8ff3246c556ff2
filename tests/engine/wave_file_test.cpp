#include "wave_file.h"

#include <gtest/gtest.h>

#include "test_deck.h"

namespace {

using Lines = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

TEST(WaveFileTest, TheNewHeaderIsCanonicalEightBitMonoPcm) {
    TestDeck deck;
    WaveFormat wave(deck, "~vedori.wav", 44100, 1, 1);
    const Bytes header(wave.Header.begin(), wave.Header.end());
    const Bytes expected = {'R', 'I', 'F',  'F',  36,  0,   0,    0,    'W', 'A', 'V',
                            'E', 'f', 'm',  't',  ' ', 16,  0,    0,    0,   1,   0,
                            1,   0,   0x44, 0xAC, 0,   0,   0x44, 0xAC, 0,   0,   1,
                            0,   8,   0,    'd',  'a', 't', 'a',  0,    0,   0,   0};
    EXPECT_EQ(header, expected);
    EXPECT_TRUE(wave.Valid);
    EXPECT_EQ(wave.HighLevel, 151);
    EXPECT_EQ(wave.LowLevel, 104);
}

TEST(WaveFileTest, AFileFinishedWithoutSamplesIsTheHeaderAlone) {
    TestDeck deck;
    WaveFormat wave(deck, "~vedori.wav", 44100, 1, 1);
    wave.CreateWaveFile();
    wave.FinishWaveFile();
    EXPECT_EQ(deck.WavePath, deck.TempDir + "~vedori.wav");
    const Bytes file = ReadBytes(deck.WavePath);
    ASSERT_EQ(file.size(), 44u);
    EXPECT_EQ(Le32(file, 4), 36u);
    EXPECT_EQ(Le32(file, 40), 0u);
    EXPECT_EQ(deck.LogLines(),
              (Lines{"....RIFF header written", "..Audio built", "Process complete"}));
    EXPECT_EQ(deck.PlayerFileName, deck.WavePath);
}

TEST(WaveFileTest, FinishingPatchesBothSizes) {
    TestDeck deck;
    WaveFormat wave(deck, "~vedori.wav", 44100, 1, 1);
    wave.CreateWaveFile();
    for (const int count : {1000, 234}) {
        wave.Samples.assign(static_cast<size_t>(count), 0);
        wave.Used = 0;
        wave.AddLevel(kMidLevel, count);
        wave.SampleCount = wave.Used;
        wave.AppendSamples();
    }
    wave.FinishWaveFile();
    const Bytes file = ReadBytes(deck.WavePath);
    ASSERT_EQ(file.size(), 44u + 1234u);
    EXPECT_EQ(Le32(file, 4), file.size() - 8);
    EXPECT_EQ(Le32(file, 40), file.size() - 44);
}

TEST(WaveFileTest, TheRecordingFileHoldsTheCreationHeader) {
    TestDeck deck;
    WaveFormat wave(deck, "~vedori.wav", 44100, 1, 1);
    wave.CreateWaveFile();
    wave.WaveHandle.Close();
    const Bytes file = ReadBytes(deck.WavePath);
    EXPECT_EQ(file, Bytes(wave.Header.begin(), wave.Header.end()));
}

struct PulseCase {
    int period;
    size_t high;
    size_t low;
};

TEST(WaveFileTest, APulseIsHighThenLowWithTheOddSampleLow) {
    for (const auto& row : {PulseCase{18, 9, 9}, PulseCase{23, 11, 12}, PulseCase{11, 5, 6}}) {
        TestDeck deck;
        WaveFormat wave(deck, "w.wav", 44100, 1, 1);
        wave.AddPulse(row.period);
        EXPECT_EQ(wave.Used, row.period);
        EXPECT_EQ(Runs(wave.Samples), (std::vector<SampleRun>{{151, row.high}, {104, row.low}}))
            << row.period;
    }
}

TEST(WaveFileTest, ReadsTheSamplesAfterTheFirstFortyFourBytes) {
    struct ReadCase {
        size_t length;
        int32_t samples;
    };
    for (const auto& row : {ReadCase{0, 0}, ReadCase{20, 0}, ReadCase{44, 0}, ReadCase{50, 6}}) {
        TestDeck deck;
        const std::string path = deck.Folder("in.wav");
        Bytes file(row.length);
        for (size_t i = 0; i < file.size(); ++i) file[i] = static_cast<uint8_t>(i);
        WriteBytes(path, file);
        WaveFormat wave(deck, path);
        EXPECT_TRUE(wave.Valid) << row.length;
        EXPECT_EQ(wave.SampleCount, row.samples) << row.length;
        EXPECT_EQ(wave.Samples,
                  Bytes(file.begin() + std::min<size_t>(44, file.size()), file.end()));
        EXPECT_TRUE(wave.WaveName.empty());
        EXPECT_TRUE(deck.LogLines().empty());
    }
}

TEST(WaveFileTest, AnUnreadableFileIsNotValid) {
    TestDeck deck;
    for (const std::string& path : {deck.Folder("missing.wav"), deck.Folder("")}) {
        deck.ClearLog();
        WaveFormat wave(deck, path);
        EXPECT_FALSE(wave.Valid) << path;
        EXPECT_EQ(deck.LogLines(), (Lines{"Can't read WAVE", "Process TERMINATED"})) << path;
    }
}

TEST(WaveFileTest, AFileThatCannotBeCreatedIsNotValid) {
    TestDeck deck;
    deck.TempDir = deck.Folder("no such folder") + "/";
    WaveFormat wave(deck, "~vedori.wav", 44100, 1, 1);
    wave.CreateWaveFile();
    EXPECT_FALSE(wave.Valid);
    EXPECT_EQ(deck.LogLines(), (Lines{"Can't create WAVE", "Process TERMINATED"}));
}

}  // namespace
