// SPDX-License-Identifier: GPL-2.0-or-later
#include "decoding.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>

#include "audio_steps.h"
#include "file_io.h"
#include "file_limit.h"
#include "test_deck.h"

namespace {

using Lines = std::vector<std::string>;
using Bytes = std::vector<uint8_t>;

// A scan logs these four lines before it reports a block, so tests that look for the first block's
// lines start at index 4. The name logged is TEMP although the recording is rec.wav.
const Lines kScanStart = {"Processing file:", "TEMP", "File type: TEMP", "..Gathering TAPE data"};
// A scan that gathers nothing still completes; the run then ends as aborted, with no line of a
// save.
const Lines kNothing = {"..Gathering complete", "..No TAPE data found", "Process aborted"};

// Keeps the parts in order, since the tests compare whole logs line by line.
Lines Concat(std::initializer_list<Lines> parts) {
    Lines all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// A decoding deck whose save dialog confirms out.tap in its folder.
class DecodingTest : public testing::Test {
protected:
    // A test that wants another answer sets it before decoding. Saved and SavedImage read the path
    // back from this optional, so neither may be called after it has been reset.
    DecodingTest() { deck_.save_answer = deck_.Folder("out.tap"); }

    void DecodeFile(const std::string& wave_path) {
        outcome_ = DecodeRecording(wave_path, deck_.temp_dir, deck_, deck_, kExactDecoding);
        // Checked after every run made through here, so cancelled and failed runs too must leave
        // no temporary image behind.
        EXPECT_FALSE(FileExists(deck_.TempPath("~vedori.tap")));
    }
    // Goes through a real file, so the reading of the recording is tested along with the decoder.
    void Decode(const Signal& signal) {
        signal.Save(deck_.Folder("rec.wav"));
        DecodeFile(deck_.Folder("rec.wav"));
    }
    // Fits a run that saved a single image; a further image adds a line of its own before the
    // last.
    Lines Saved() const {
        return {"..Saving TEMP file", "..File: " + *deck_.save_answer + " saved",
                "Process complete"};
    }
    Bytes SavedImage() const { return ReadBytes(*deck_.save_answer); }
    // Takes blocks to a tape image and from there to audio, and returns the audio file's bytes.
    // The build is given the deck as well, so a test that compares the whole log clears it between
    // this call and decoding.
    Bytes Synthesize(const std::vector<Bytes>& blocks, bool normal = true) {
        WriteBytes(deck_.Folder("in.tap"), TapeImageBytes(blocks));
        BuildAudio(deck_.Folder("in.tap"), normal ? Speed::kNormal : Speed::kHalf, deck_.WavePath(),
                   deck_);
        return ReadBytes(deck_.WavePath());
    }

    TestDeck deck_;
    Outcome outcome_ = Outcome::kNotStarted;
};

// The fixed seed gives the same blocks on every call, so two tests can compare against equal data.
// 4147 bytes is the longest block kept whole. The empty block stands third because an empty one in
// first place would be left out of the image.
std::vector<Bytes> RandomBlocks() {
    std::mt19937 random(7);
    std::vector<Bytes> blocks = {Bytes(300), Bytes(4147), {}, {0x00, 0xFF, 0x01}};
    for (auto& block : blocks) {
        for (auto& byte : block) byte = static_cast<uint8_t>(random());
    }
    return blocks;
}

TEST_F(DecodingTest, NormalSpeedSignalFollowedByMidpointDecodesIntoTheSameImage) {
    const auto blocks = RandomBlocks();
    Bytes wave = Synthesize(blocks);
    // These three samples at the midpoint let the last block finish: without them the decoder
    // reaches the end with that block still open and drops it, as the next test shows.
    wave.insert(wave.end(), 3, 128);
    WriteBytes(deck_.Folder("rec.wav"), wave);
    deck_.ClearLog();
    DecodeFile(deck_.Folder("rec.wav"));
    EXPECT_EQ(SavedImage(), TapeImageBytes(blocks));
    EXPECT_EQ(deck_.LogLines().back(), "Process complete");
}

TEST_F(DecodingTest, TheSynthesizedFileDecodedUnchangedLosesItsLastBlock) {
    auto blocks = RandomBlocks();
    const Bytes wave = Synthesize(blocks);
    WriteBytes(deck_.Folder("rec.wav"), wave);
    DecodeFile(deck_.Folder("rec.wav"));
    // What remains is the first three blocks, the empty one now last: only the block still open at
    // the end is lost.
    blocks.pop_back();
    EXPECT_EQ(SavedImage(), TapeImageBytes(blocks));
}

TEST_F(DecodingTest, AHalfSpeedRecordingYieldsNoBlock) {
    WriteBytes(deck_.Folder("rec.wav"), Synthesize({{1, 2, 3}}, false));
    deck_.ClearLog();
    DecodeFile(deck_.Folder("rec.wav"));
    EXPECT_EQ(deck_.LogLines(), Concat({kScanStart, kNothing}));
    // With nothing gathered the user is not asked for a file name.
    EXPECT_EQ(deck_.save_dialog_runs, 0);
}

TEST_F(DecodingTest, ReportsTwoBlocksAndSavesThem) {
    Decode(Signal().Block({1, 2}).Gap().Block({3}).Gap());
    EXPECT_EQ(deck_.LogLines(),
              Concat({kScanStart,
                      {"....1. block found", "....2. block found", "..Gathering complete"},
                      Saved()}));
    EXPECT_EQ(SavedImage(), TapeImageBytes({{1, 2}, {3}}));
    EXPECT_EQ(deck_.save_dialog_runs, 1);
    EXPECT_EQ(outcome_, Outcome::kComplete);
}

TEST_F(DecodingTest, ACancelledSaveDialogSavesNothing) {
    deck_.save_answer.reset();
    Decode(Signal().Block({1}).Gap());
    // Cancelling is no failure: the run still ends as complete, and only the middle line tells
    // that nothing was saved.
    EXPECT_EQ(Lines(deck_.LogLines().end() - 3, deck_.LogLines().end()),
              (Lines{"..Saving TEMP file", "..File not saved", "Process complete"}));
    EXPECT_EQ(deck_.save_dialog_runs, 1);
}

// One row of the table below. The signal is a function so that it is built only when its row is
// run.
struct SignalCase {
    const char* name;
    std::function<Signal()> signal;
    std::vector<Bytes> blocks;  // none: nothing to save
};

// A whole block whose every fall is high - 125.
Signal SoftBlock(uint8_t high) {
    // The leader is 300 * 18 = 5400 samples, enough to outlast the 5000 passed over after a start.
    // Then come a sync of 30, eight periods of 14 for the byte 0xFF, four trailer pulses of 18 and
    // a closing one of 24. With high at 130 each fall is 5 and nothing starts; at 131 it is 6 and
    // the block is found.
    return Signal()
        .Pulse(18, 300, high, 125)
        .Pulse(30, 1, high, 125)
        .Pulse(14, 8, high, 125)
        .Pulse(18, 4, high, 125)
        .Pulse(24, 1, high, 125)
        .Level(high, 5);
}

TEST_F(DecodingTest, FollowsTheStateMachine) {
    // The rows' functions hold this by reference, so it must outlive the table.
    const Bytes data = {0xA5, 0x3C};
    const SignalCase cases[] = {
        {"silence", [] { return Signal().Level(128, 20000); }, {}},
        {"a drop of 5 starts no block", [] { return SoftBlock(130); }, {}},
        {"a drop of 6 starts a block", [] { return SoftBlock(131); }, {{0xFF}}},
        {"period 27 in the leader",
         [&] { return Signal().Leader().Pulse(27).Sync().Bytes(data).Trailer().Closing().Gap(); },
         {data}},
        {"bit periods in the leader",
         [&] {
             // Periods of 14 and 22 are a 1 and a 0 only after the sync; in the leader they must
             // add no bits, or the data would come out shifted by two.
             return Signal()
                 .Leader()
                 .Pulse(14)
                 .Pulse(22)
                 .Sync()
                 .Bytes(data)
                 .Trailer()
                 .Closing()
                 .Gap();
         },
         {data}},
        {"period 27 and a sync in the data",
         [&] {
             // Once the data has begun, a period outside the windows or a second sync adds no bit
             // and does not start the block anew, so both bytes stay whole.
             return Signal()
                 .Leader()
                 .Sync()
                 .Byte(0xA5)
                 .Pulse(27)
                 .Pulse(30)
                 .Byte(0x3C)
                 .Trailer()
                 .Closing()
                 .Gap();
         },
         {data}},
        {"period 27 and a sync in the trailer",
         [&] {
             // The trailer count survives the two odd periods between its halves: 2 + 2 makes the
             // four pulses that the closing period needs before it.
             return Signal()
                 .Leader()
                 .Sync()
                 .Bytes(data)
                 .Trailer(2)
                 .Pulse(27)
                 .Pulse(30)
                 .Trailer(2)
                 .Closing()
                 .Gap();
         },
         {data}},
        {"the widest windows",
         [] {
             // Upper edges of the windows: sync 32, a 1 at 17, a 0 at 26, trailer 21, closing 26.
             // A 0 and the closing period share one window; the four trailer pulses tell them
             // apart.
             Signal signal;
             signal.Leader().Pulse(32);
             // Bits come lowest first: even ones are short, thus 1, and odd ones long, thus 0,
             // which gives 0x55. Read highest first it would be 0xAA.
             for (int bit = 0; bit < 8; ++bit) signal.Pulse(bit % 2 ? 26 : 17);
             return signal.Pulse(21, 4).Pulse(26).Gap();
         },
         {{0x55}}},
        {"the narrowest windows",
         [] {
             // Lower edges of the same windows: sync 28, a 1 at 14, a 0 at 22, trailer 18, closing
             // 22.
             Signal signal;
             signal.Leader().Pulse(28);
             for (int bit = 0; bit < 8; ++bit) signal.Pulse(bit % 2 ? 22 : 14);
             return signal.Pulse(18, 4).Pulse(22).Gap();
         },
         {{0x55}}},
        {"a sync period of 27 is not taken",
         [&] { return Signal().Leader().Pulse(27).Bytes(data).Trailer().Closing().Gap(); },
         {}},
        {"a sync period of 33 is not taken",
         [&] { return Signal().Leader().Pulse(33).Bytes(data).Trailer().Closing().Gap(); },
         {}},
        {"a closing period of 27 ends no block",
         [&] { return Signal().Leader().Sync().Bytes(data).Trailer().Pulse(27).Gap(); },
         {}},
        {"a five-pulse trailer loses that block and the next",
         [&] { return Signal().Block(data, 5).Gap().Block(data).Gap(); },
         {}},
        {"the 5000 samples after a start are passed over uncounted",
         [&] {
             // 28 is the shortest sync taken, so losing a single sample of it to the stretch
             // passed over is enough to refuse it, and the bytes after it then belong to no block.
             return Signal()
                 .Level(128, 10)
                 .Level(104, 4999)
                 .Pulse(28)
                 .Bytes(data)
                 .Trailer()
                 .Closing()
                 .Gap();
         },
         {}},
        {"the sample 5000 after a start is the first examined",
         [&] {
             // One low sample more than in the row before puts the whole sync pulse behind the
             // stretch passed over, so it measures its full 28.
             return Signal()
                 .Level(128, 10)
                 .Level(104, 5000)
                 .Pulse(28)
                 .Bytes(data)
                 .Trailer()
                 .Closing()
                 .Gap();
         },
         {data}},
        {"a start within the last 5000 samples is dropped",
         [&] { return Signal().Block(data).Gap().Level(104, 5000); },
         {data}},
        {"a block started after the last one, with no byte, hides nothing",
         [&] { return Signal().Block(data).Gap().Leader(); },
         {data}},
        {"a block started after the last one, with bytes, hides nothing",
         [&] { return Signal().Block(data).Gap().Leader().Sync().Byte(7); },
         {data}},
        {"a started block with bytes is not a block",
         [&] { return Signal().Leader().Sync().Bytes(data).Trailer(); },
         {}},
        {"an empty first block hides nothing",
         [&] { return Signal().Block({}).Gap().Block(data).Gap(); },
         {data}},
        {"an empty block after another is kept",
         [&] { return Signal().Block(data).Gap().Block({}).Gap(); },
         {data, {}}},
    };
    // The rows share one deck, and an earlier row's out.tap stays in the folder. The log is
    // therefore cleared each time, and a row without blocks is judged by its log alone.
    for (const auto& row : cases) {
        deck_.ClearLog();
        Decode(row.signal());
        if (row.blocks.empty()) {
            EXPECT_EQ(Lines(deck_.LogLines().end() - 2, deck_.LogLines().end()),
                      (Lines{"..No TAPE data found", "Process aborted"}))
                << row.name;
        } else {
            EXPECT_EQ(deck_.LogLines().back(), "Process complete") << row.name;
            EXPECT_EQ(SavedImage(), TapeImageBytes(row.blocks)) << row.name;
        }
    }
}

TEST_F(DecodingTest, BitsLeftOverFromAByteStartTheNextBlocksFirstByte) {
    // Three 1 bits follow the first block's only byte and stay in the decoder when that block
    // closes. The next block brings five 0 bits, which complete the byte: 1, 1, 1, 0, 0, 0, 0, 0
    // with the lowest first is 0x07.
    Decode(Signal()
               .Leader()
               .Sync()
               .Byte(0x01)
               .Pulse(14, 3)
               .Trailer()
               .Closing()
               .Gap()
               .Leader()
               .Sync()
               .Pulse(22, 5)
               .Trailer()
               .Closing()
               .Gap());
    EXPECT_EQ(SavedImage(), TapeImageBytes({{0x01}, {0x07}}));
}

TEST_F(DecodingTest, ABlockTooLongForItsBufferIsCut) {
    // Three bytes more than the 4147 that fit; the block is kept up to there and the log gives the
    // number cut.
    Bytes block(4150);
    for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<uint8_t>(i * 7);
    Decode(Signal().Block(block).Gap());
    EXPECT_EQ(Lines(deck_.LogLines().begin() + 4, deck_.LogLines().begin() + 6),
              (Lines{"....1. block found", "....Block 1 too long: 3 bytes cut"}));
    EXPECT_EQ(SavedImage(), TapeImageBytes({Bytes(block.begin(), block.begin() + 4147)}));
}

// A whole side: the blocks past one image's table go into a further image,
// saved beside the first under the name asked once.
TEST_F(DecodingTest, BlocksBeyondTheTablesRoomGoIntoAFurtherImage) {
    Signal signal;
    std::vector<Bytes> blocks;
    // An image's table has room for 31 blocks, so 33 leave two for the second image. Each block
    // holds its own number, which shows where it ended up.
    for (int k = 1; k <= 33; ++k) {
        signal.Block({static_cast<uint8_t>(k)}).Gap();
        blocks.push_back({static_cast<uint8_t>(k)});
    }
    Decode(signal);
    const auto& lines = deck_.LogLines();
    // Block 32 is reported as found before the new image is announced, and the numbering runs on
    // across images instead of starting again at 1.
    EXPECT_EQ(Lines(lines.end() - 8, lines.end()),
              (Lines{"....32. block found", "....Image 2 begins at block 32", "....33. block found",
                     "..Gathering complete", "..Saving TEMP file",
                     "..File: " + deck_.Folder("out.tap") + " saved",
                     "..File: " + deck_.Folder("out-2.tap") + " saved", "Process complete"}));
    EXPECT_EQ(outcome_, Outcome::kComplete);
    EXPECT_EQ(deck_.save_dialog_runs, 1);
    // Index 31 is block 32: the first image ends before it and the second begins with it.
    EXPECT_EQ(SavedImage(), TapeImageBytes({blocks.begin(), blocks.begin() + 31}));
    EXPECT_EQ(ReadBytes(deck_.Folder("out-2.tap")),
              TapeImageBytes({blocks.begin() + 31, blocks.end()}));
    // DecodeFile looks only for the first temporary image, so the second is checked here.
    EXPECT_FALSE(FileExists(deck_.TempPath("~vedori-2.tap")));
}

TEST_F(DecodingTest, AnEmptyFirstBlockIsLeftOutAndSaid) {
    // The block left out still uses up its number: the one holding 9 is reported as the second.
    // Only the first place matters, as an empty block after another is kept.
    Decode(Signal().Block({}).Gap().Block({9}).Gap());
    EXPECT_EQ(Lines(deck_.LogLines().begin() + 4, deck_.LogLines().begin() + 7),
              (Lines{"....1. block found", "....Block 1 left out: empty", "....2. block found"}));
}

TEST_F(DecodingTest, AFailedCopyIsNotReportedAsSaved) {
    // The folder is missing, so decoding succeeds and only the copy to the chosen path fails.
    deck_.save_answer = deck_.Folder("no such folder/out.tap");
    Decode(Signal().Block({1}).Gap());
    EXPECT_EQ(
        Lines(deck_.LogLines().end() - 3, deck_.LogLines().end()),
        (Lines{"..Saving TEMP file", "..File: " + *deck_.save_answer + " could not be written",
               "Process TERMINATED"}));
    EXPECT_FALSE(FileExists(*deck_.save_answer));
}

TEST_F(DecodingTest, ATempImageThatCannotBeCreatedEndsAtOnce) {
    deck_.temp_dir = deck_.Folder("no such folder") + "/";
    Decode(Signal().Block({1}).Gap());
    // None of the scan's opening lines appear: the temporary image is created before the recording
    // is scanned.
    EXPECT_EQ(deck_.LogLines(), (Lines{"Can't create TAPE", "Process TERMINATED"}));
    EXPECT_EQ(deck_.save_dialog_runs, 0);
}

TEST_F(DecodingTest, AFailedWriteOfTheTempImageOffersNothing) {
    // Saved before the limit applies, as the recording is far larger than 600 bytes: its 1600 data
    // bits alone take at least 14 samples each.
    Signal().Block(Bytes(200, 0x42)).Gap().Save(deck_.Folder("rec.wav"));
    {
        // The image would be 512 bytes of header and 200 of data, 712 in all, so the limit falls
        // inside the block's data. The block is thus reported as found before the write fails. The
        // inner scope lifts the limit before the results are checked.
        FileSizeLimit limit(600);
        DecodeFile(deck_.Folder("rec.wav"));
    }
    EXPECT_EQ(
        deck_.LogLines(),
        Concat({kScanStart, {"....1. block found", "Can't write TAPE", "Process TERMINATED"}}));
    EXPECT_EQ(deck_.save_dialog_runs, 0);
}

TEST_F(DecodingTest, AnUnreadableRecordingDoesNothingMore) {
    DecodeFile(deck_.Folder("missing.wav"));
    EXPECT_EQ(deck_.LogLines(), (Lines{"Can't read WAVE", "Process TERMINATED"}));
    EXPECT_EQ(deck_.save_dialog_runs, 0);
}

}  // namespace

namespace {

// Every event the decoder tells, as text, with where it happened.
class EventRecord : public Progress {
public:
    // The two block events are written with their sample positions, so a decoder that finds the
    // same blocks at shifted places is caught. Other events are kept as the lines they render to.
    void Emit(const Event& event) override {
        if (const auto* started = std::get_if<event::BlockStarted>(&event)) {
            lines.push_back("started at " + std::to_string(started->sample));
        } else if (const auto* found = std::get_if<event::BlockFound>(&event)) {
            lines.push_back("found " + std::to_string(found->block) + " ending at " +
                            std::to_string(found->end_sample) + ", " +
                            std::to_string(found->bytes) + " bytes" +
                            (found->kept ? "" : " left out"));
        } else {
            for (const auto& line : Render(event).lines) lines.push_back(line);
        }
    }
    Lines lines;
};

struct Decoded {
    Lines events;
    Bytes image;
};

// Feeds the decoder directly, without a file, in pieces of the given size; the last may be
// shorter. The size must not be 0, or the loop would never advance.
Decoded PushInPieces(const Bytes& samples, size_t piece) {
    EventRecord record;
    Gathering gathering(record, nullptr, false);
    ExactDecoder decoder(gathering);
    for (size_t at = 0; at < samples.size(); at += piece) {
        decoder.Push({samples.data() + at, std::min(piece, samples.size() - at)});
    }
    // Throws if no image was gathered, so the samples must hold at least one block that is kept.
    const TapeImage& kept = gathering.Side().Images().at(0);
    const TapeHeaderBytes header = kept.EncodeHeader();
    // Header first, then data, the layout of TapeImageBytes, so the two can be compared byte for
    // byte.
    Bytes image(header.begin(), header.end());
    image.insert(image.end(), kept.data.begin(), kept.data.end());
    return {record.lines, image};
}

// Pieces end anywhere: inside the skip after a start, on a crossing, between
// the two samples of one.
TEST(ExactDecoderTest, PiecesOfAnySizeDecodeAsTheWhole) {
    Signal signal;
    // The leader at the end starts a fourth block that never closes, so the state left by an open
    // block is covered too.
    signal.Block({1, 2, 3}).Gap().Block({}).Gap().Block({0xA5}).Gap().Leader();
    const Bytes& samples = signal.samples();
    const Decoded whole = PushInPieces(samples, samples.size());
    EXPECT_EQ(whole.image, TapeImageBytes({{1, 2, 3}, {}, {0xA5}}));
    // Four starts and three blocks found. The assertion ends the test on another count, before the
    // first event is read.
    ASSERT_EQ(whole.events.size(), 7u);
    EXPECT_EQ(whole.events[0], "started at 9");
    // Size 1 parts the two samples of every crossing; 4999, 5000 and 5001 end just before, at and
    // just after the length of the skip.
    for (const size_t piece : {1, 2, 7, 4999, 5000, 5001, 65536}) {
        const Decoded pieces = PushInPieces(samples, piece);
        EXPECT_EQ(pieces.events, whole.events) << piece;
        EXPECT_EQ(pieces.image, whole.image) << piece;
    }
}

}  // namespace
