// SPDX-License-Identifier: GPL-2.0-or-later
#include "recording_reader.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>

#include "test_deck.h"

namespace {

// A test signal: a tone on one channel, a constant offset on the other.
std::vector<float> Frames(int channels, int signal_channel, size_t count) {
    // The other channel isn't silent: a reader that took the first channel with anything in it
    // would get this instead of the tone. In mono the tone overwrites it whole.
    std::vector<float> frames(count * static_cast<size_t>(channels), 0.25f);
    for (size_t i = 0; i < count; ++i) {
        // Frames are interleaved; ten at -0.5 and ten at 0.5 make a period of 20.
        frames[i * channels + signal_channel] = (i / 10) % 2 ? 0.5f : -0.5f;
    }
    return frames;
}

void WriteAudio(const std::string& path, int format, int rate, const std::vector<float>& frames,
                int channels) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(file, nullptr) << sf_strerror(nullptr);
    // Counts frames, not floats: four values in two channels are two frames.
    sf_writef_float(file, frames.data(), static_cast<sf_count_t>(frames.size() / channels));
    // Closing brings the header's sizes up to date, so it has to come before a reader opens the
    // file.
    sf_close(file);
}

// Reads until a block comes back empty, which marks the end. The loop tests after reading because
// the block starts out empty.
std::vector<float> ReadAll(RecordingReader& reader) {
    std::vector<float> all, block;
    do {
        EXPECT_FALSE(reader.Read(block));
        all.insert(all.end(), block.begin(), block.end());
    } while (!block.empty());
    return all;
}

struct FormatCase {
    const char* name;
    int format;
    int rate;
    int channels;
    int signal_channel;
    Channel channel;
    // One step of 8-bit audio is 1/128, about 0.0078, hence 0.01; 16 bits and more fit well inside
    // 0.001, and float must come back exact.
    float tolerance;
};

TEST(RecordingReaderTest, ReadsEveryFormatAndPicksTheSignalsChannel) {
    const FormatCase cases[] = {
        {"8-bit mono", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 44100, 1, 0, Channel::kAuto, 0.01f},
        {"16-bit stereo, right", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 48000, 2, 1, Channel::kAuto,
         0.001f},
        {"24-bit left", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 96000, 2, 0, Channel::kAuto, 0.001f},
        {"32-bit, asked right", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 8000, 2, 1, Channel::kRight,
         0.001f},
        {"float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 192000, 2, 1, Channel::kAuto, 0},
        {"AIFF", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 22050, 1, 0, Channel::kAuto, 0.001f},
        {"FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100, 2, 1, Channel::kAuto, 0.001f},
    };
    for (const auto& row : cases) {
        TestDeck deck;
        const std::string path = deck.Folder("in.audio");
        // Longer than the seconds judged and than one block, so both are read past.
        const size_t count = static_cast<size_t>(row.rate) * 4 + 123;
        const auto frames = Frames(row.channels, row.signal_channel, count);
        WriteAudio(path, row.format, row.rate, frames, row.channels);
        RecordingReader reader;
        ASSERT_FALSE(reader.Open(path, row.channel)) << row.name;
        EXPECT_EQ(reader.samples_per_second(), row.rate) << row.name;
        const std::vector<float> samples = ReadAll(reader);
        ASSERT_EQ(samples.size(), count) << row.name;
        // 997 shares no factor with the tone's period of 20, so the samples checked move through
        // it and fall in both halves.
        for (size_t i = 0; i < count; i += 997) {
            EXPECT_NEAR(samples[i], frames[i * row.channels + row.signal_channel], row.tolerance)
                << row.name << " at " << i;
        }
    }
}

TEST(RecordingReaderTest, MixesTheChannelsWhenAsked) {
    TestDeck deck;
    const std::string path = deck.Folder("in.wav");
    // The means are (0.5 + 0.25) / 2 = 0.375 and (-1 + 0) / 2 = -0.5, both exact in binary, so
    // they can be compared for equality.
    WriteAudio(path, SF_FORMAT_WAV | SF_FORMAT_FLOAT, 44100, {0.5f, 0.25f, -1.0f, 0.0f}, 2);
    RecordingReader reader;
    ASSERT_FALSE(reader.Open(path, Channel::kMix));
    EXPECT_EQ(ReadAll(reader), (std::vector<float>{0.375f, -0.5f}));
}

// A program streaming a wave cannot know its length; a copy may be cut short.
TEST(RecordingReaderTest, ADataSizeNotMatchingTheFileGivesTheSamplesThere) {
    for (const uint32_t claimed : {0xFFFFFFFFu, 0x7FFFF000u, 10000u}) {
        TestDeck deck;
        const std::string path = deck.Folder("in.wav");
        WriteAudio(path, SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100, Frames(1, 0, 5000), 1);
        auto bytes = ReadBytes(path);
        // 5000 samples of two bytes are 10000 bytes; without the last 4000, 3000 samples are left.
        // The claim of 10000 is thus the size from before the cut.
        bytes.resize(bytes.size() - 4000);
        // Bytes 40 to 43 of the 44-byte header hold the data size, low byte first: 0x7FFFF000 goes
        // in as 00 F0 FF 7F.
        for (size_t b = 0; b < 4; ++b) bytes[40 + b] = static_cast<uint8_t>(claimed >> (8 * b));
        WriteBytes(path, bytes);
        RecordingReader reader;
        const auto cause = reader.Open(path, Channel::kAuto);
        EXPECT_FALSE(cause) << claimed << ": " << (cause ? FailureText(*cause) : "");
        EXPECT_EQ(ReadAll(reader).size(), 3000u) << claimed;
    }
}

TEST(RecordingReaderTest, WhatIsNotAudioSaysWhy) {
    TestDeck deck;
    WriteBytes(deck.Folder("notes.txt"), std::vector<uint8_t>(3000, 'x'));
    for (const std::string& path : {deck.Folder("notes.txt"), deck.Folder("missing.wav")}) {
        RecordingReader reader;
        const auto failure = reader.Open(path, Channel::kAuto);
        ASSERT_TRUE(failure) << path;
        EXPECT_EQ(failure->kind(), Failure::kCantReadRecording) << path;
        // Longer than the prefix and path together, so some reason follows, whatever its words.
        EXPECT_GT(FailureText(*failure).size(), ("Can't read WAVE: " + path + ": ").size()) << path;
        std::vector<float> samples;
        // After a failed Open, reading must fail too rather than look like an empty recording.
        EXPECT_TRUE(reader.Read(samples)) << path;
    }
}

}  // namespace
