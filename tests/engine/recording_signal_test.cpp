// SPDX-License-Identifier: GPL-2.0-or-later
#include "recording_signal.h"

#include <gtest/gtest.h>

#include "temp_folder.h"
#include "test_deck.h"

namespace {

// Plays a recording through RecordingSignal and compares it with the bytes written, then checks
// how recordings are told from other files. Pattern steps by 7 modulo 256, which passes through
// all 256 values before repeating, so a slip of a few bytes shows. ReadAll drains a source from
// where it stands, so the seek before it decides what comes back.
std::vector<uint8_t> Pattern(size_t count) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<uint8_t>(i * 7 % 256);
    return bytes;
}

std::vector<uint8_t> ReadAll(SampleSource& source) {
    std::vector<uint8_t> all, piece(3000);
    // Read returns the count it filled, which may be less than the piece; 0 ends the loop.
    while (const size_t filled = source.Read(piece))
        all.insert(all.end(), piece.begin(), piece.begin() + filled);
    return all;
}

// An 8-bit recording plays byte for byte at its own rate, from wherever it is wound to.
TEST(RecordingSignalTest, PlaysTheRecordingsBytesAtItsRateFromAnyPosition) {
    TempFolder folder;
    const std::string path = (folder / "Slow.WAV");
    const std::vector<uint8_t> bytes = Pattern(70000);  // more than one of the reader's blocks
    ASSERT_TRUE(WritePcmWave(path, PcmFormat{1, 22050, 8}, bytes));
    std::optional<RecordingSignal> signal = RecordingSignal::Open(path);
    ASSERT_TRUE(signal);
    EXPECT_EQ(signal->Format(), (PcmFormat{1, 22050, 8}));
    EXPECT_EQ(signal->LengthInSamples(), 70000);
    EXPECT_EQ(ReadAll(*signal), bytes);
    EXPECT_EQ(signal->PositionInSamples(), 70000);
    for (const int64_t at : {int64_t{5000}, int64_t{69999}, int64_t{0}, int64_t{80000}}) {
        signal->SeekToSample(at);
        // 80000 lies past the end and must play nothing; 69999 leaves one byte.
        const size_t from = static_cast<size_t>(std::min<int64_t>(at, 70000));
        EXPECT_EQ(ReadAll(*signal), std::vector<uint8_t>(bytes.begin() + from, bytes.end())) << at;
    }
    // The signal stands at its end here, yet the reopened one must play from the start.
    std::optional<RecordingSignal> again = signal->Reopened();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->LengthInSamples(), 70000);
    EXPECT_EQ(ReadAll(*again), bytes);
}

TEST(RecordingSignalTest, TellsRecordingsFromTapesAndFailsOnWhatIsNoAudio) {
    TempFolder folder;
    const std::string text = (folder / "NOTES.WAV");
    WriteBytes(text, {'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o'});
    // Set to another kind first, so the check below shows that Open replaced it.
    Failure failure = Failure::CantReadTape();
    EXPECT_FALSE(RecordingSignal::Open(text, &failure));
    EXPECT_EQ(failure.kind(), Failure::kCantReadRecording);
    for (const char* name : {"a.wav", "B.FLAC", "c.Ogg", "d.mp3", "NOTES.WAV"})
        EXPECT_TRUE(IsRecordingFile((folder / name))) << name;
    for (const char* name : {"game.tap", "wav", "dir.wav/game", "song.mp4"})
        EXPECT_FALSE(IsRecordingFile((folder / name))) << name;
}

}  // namespace
