// SPDX-License-Identifier: GPL-2.0-or-later
// The output box's lines as the renderer makes them from recorded event
// sequences: the system's own texts, letter for letter.
#include "progress.h"

#include <gtest/gtest.h>

#include "progress_log.h"

namespace {

using Lines = std::vector<std::string>;
using namespace event;

// A sequence of events emitted in order, and everything the output box must hold after the last of
// them. A sequence that does not clear the log has to list the earlier line first.
struct SequenceCase {
    const char* name;
    std::vector<Event> events;
    Lines lines;
};

// Plays the events into a fresh log, so no case sees the lines of another. No hook is set: the
// lines are read back from the log itself, with no window or host involved.
Lines Rendered(const std::vector<Event>& events) {
    ProgressLog log;
    // This line shows whether the sequence clears the box. After LogCleared it is gone; without
    // it, as in the repairs and edits cases, it stays at the top of the expected lines.
    log.Report("an earlier line");
    for (const Event& event : events) log.Emit(event);
    return log.Lines();
}

TEST(RendererTest, RecordedSequencesGiveTheOutputBoxLines) {
    // The values in an event shape its line. A damaged block tells a missing identifier first,
    // then its chunks, then that it was cut short or has bytes left over: {false, true, {1}, 0}
    // with the time 3723.5 reads "no identifier, chunk 1 at 1:02:03.500, cut short". A chunk
    // without a time is told by its number alone. A count of one takes the singular, as in "1 bit"
    // and "1 file". ChunkMerged{4, 1, {1, 2, 3}, 1} reads "copies 1, 2 and 3 and repaired: 1 bit";
    // without repaired bits that ending is dropped.
    const SequenceCase cases[] = {
        {"play",
         {LogCleared{}, FileOpened{"/t/GAME.TAP"}, TapeDescribed{"Game"}, FileTypeFound{true},
          SpeedSet{Speed::kHalf}, AudioBuildStarted{}, WaveHeaderWritten{},
          BlockSynthesized{1, 100}, BlockSynthesized{2, 300}, AudioBuilt{},
          Ended{Outcome::kComplete}, DeviceChanged{DeviceState::kPlaying},
          DeviceChanged{DeviceState::kPaused}, DeviceChanged{DeviceState::kStopped}},
         {"Processing file:", "/t/GAME.TAP", "Game", "..File type: EP TAPE", "..Speed: HALF",
          "..Building audio...", "....RIFF header written", "....Block 1 written",
          "....Block 2 written", "..Audio built", "Process complete", "<<PLAYING...>>",
          "<<PAUSED>>", "<<STOPPED>>"}},
        {"a file that is not a tape, at Max, refused",
         {LogCleared{}, FileOpened{"x.bin"}, TapeDescribed{""}, FileTypeFound{false},
          SpeedSet{Speed::kMax}, AudioBuildStarted{}, Failed{Failure::TapeTooLong()}},
         {"Processing file:", "x.bin", "..File type: UNKNOWN", "..Speed: MAX",
          "..Building audio...", "Tape too long for a wave file", "Process TERMINATED"}},
        {"record and decode",
         {LogCleared{},
          RecordingFileStarted{},
          WaveHeaderWritten{},
          AudioBuilt{},
          RecordingFileReady{},
          DeviceChanged{DeviceState::kRecording},
          DeviceChanged{DeviceState::kStopped},
          GatheringStarted{},
          BlockStarted{10},
          BlockFound{1, 900, 4147, 3, true},
          BlockStarted{1000},
          BlockFound{2, 1900, 0, 0, false},
          BlockLeftOut{2, LeftOut::kEmpty},
          BlockFound{3, 2900, 9, 0, false},
          BlockLeftOut{3, LeftOut::kTableFull},
          BlockDamaged{1, {true, false, {2, 16}, 0}},
          BlockDamaged{4, {false, true, {}, 0}},
          BlockDamaged{5, {true, false, {}, 7}},
          GatheringComplete{},
          SavingImage{},
          ImageSaved{"/t/OUT.TAP"},
          Ended{Outcome::kComplete}},
         {"Generating file:",
          "TEMP",
          "..File type: TEMP",
          "..Buiding audio...",
          "....RIFF header written",
          "..Audio built",
          "Generating complete",
          "<<RECORDING...>>",
          "<<STOPPED>>",
          "Processing file:",
          "TEMP",
          "File type: TEMP",
          "..Gathering TAPE data",
          "....1. block found",
          "....Block 1 too long: 3 bytes cut",
          "....2. block found",
          "....Block 2 left out: empty",
          "....3. block found",
          "....Block 3 left out: the table holds 31 blocks",
          "....Block 1 damaged: chunk 2, chunk 16",
          "....Block 4 damaged: no identifier, cut short",
          "....Block 5 damaged: 7 bytes after its chunks",
          "..Gathering complete",
          "..Saving TEMP file",
          "..File: /t/OUT.TAP saved",
          "Process complete"}},
        {"repairs, and damage where it lies",
         {ChunkRepaired{2, 5, 2}, ChunkRepaired{2, 6, 1},
          BlockDamaged{3, {true, false, {5, 6}, 0}, {83.456, 83.712}},
          BlockDamaged{4, {false, true, {1}, 0}, {3723.5}}},
         {"an earlier line", "....Block 2 chunk 5 repaired: 2 bits",
          "....Block 2 chunk 6 repaired: 1 bit",
          "....Block 3 damaged: chunk 5 at 1:23.456, chunk 6 at 1:23.712",
          "....Block 4 damaged: no identifier, chunk 1 at 1:02:03.500, cut short"}},
        {"a whole side, told where it is incomplete",
         {BlockFound{31, 900, 9, 0, true}, FileIncomplete{{1, FileGap::kStartsInside}},
          BlockFound{32, 990, 9, 0, true}, ImageBegun{2, 23}, BlockFound{63, 1900, 9, 0, true},
          ImageBegun{3, 63, 4}, FileIncomplete{{4, FileGap::kNoHeader}},
          FileIncomplete{{5, FileGap::kNoLastBlock}}, FileIncomplete{{6, FileGap::kEndsInside}},
          ImageSaved{"/t/SIDE.TAP"}, ImageSaved{"/t/SIDE-2.TAP"},
          Failed{Failure::IncompleteFiles("1, 4")}},
         {"an earlier line", "....31. block found",
          "....File 1 has no header block: the recording may start inside the tape",
          "....32. block found", "....Image 2 begins at block 23", "....63. block found",
          "....Image 3 begins at block 63: file 4 is split across images 2 and 3",
          "....File 4 has no header block: it was not heard",
          "....File 5 has no last block: it was not heard",
          "....File 6 has no last block: the recording may end inside the tape",
          "..File: /t/SIDE.TAP saved", "..File: /t/SIDE-2.TAP saved", "..Incomplete files: 1, 4",
          "Process TERMINATED"}},
        {"a decoding that finds nothing",
         {GatheringStarted{}, GatheringComplete{}, NoTapeData{}, Ended{Outcome::kAborted}},
         {"an earlier line", "Processing file:", "TEMP", "File type: TEMP", "..Gathering TAPE data",
          "..Gathering complete", "..No TAPE data found", "Process aborted"}},
        {"a decoded image not saved",
         {SavingImage{}, ImageNotSaved{}, Ended{Outcome::kComplete}},
         {"an earlier line", "..Saving TEMP file", "..File not saved", "Process complete"}},
        {"extract",
         {LogCleared{}, FileOpened{"GAME.TAP"}, FileTypeFound{true}, FolderCreating{"GAME"},
          FilesExtracting{}, BlockSkipped{1, BlockSkip::kDataBeforeHeader}, FileExtracting{"A"},
          BlockSkipped{3, BlockSkip::kRunsPastEnd}, FileExtracting{"A"},
          SameNameWritten{"A", "/t/GAME/A~2"}, FilesExtracted{}, Ended{Outcome::kComplete}},
         {"Processing file:", "GAME.TAP", "..File type: EP TAPE",
          "..Creating directory:", "....GAME",
          "..Extracting files:", "..Block 1: data before the first header block, not written",
          "....A", "..Block 3: runs past the end of the image, the rest is skipped", "....A",
          "......written as A~2", "..File(s) extracted", "Process complete"}},
        {"build",
         {LogCleared{}, FilesAdding{}, FileAdding{"A.BIN"}, FileAdding{"B.BIN"},
          BuiltImageSaved{"MY.TAP"}, Ended{Outcome::kComplete}},
         {"Adding files:", "(File type: ANY)", "..A.BIN", "..B.BIN", "File: MY.TAP saved",
          "Process complete"}},
        {"merge",
         {LogCleared{}, MergeStarted{}, CopyRead{"A.WAV", 5, 1}, CopyRead{"B.TAP", 4, 0},
          ChunkMerged{2, 5, {1, 2}}, ChunkMerged{4, 1, {1, 2, 3}, 1}, ChunkMerged{4, 2, {2, 3}, 2},
          StillDamaged{3, {true, false, {2}, 0}}, BuiltImageSaved{"OUT.TAP"},
          Failed{Failure::DamagedBlocks("3")}},
         {"Merging copies:", "..A.WAV: 5 blocks, 1 damaged", "..B.TAP: 4 blocks, 0 damaged",
          "....Block 2 chunk 5 merged from copies 1 and 2",
          "....Block 4 chunk 1 merged from copies 1, 2 and 3 and repaired: 1 bit",
          "....Block 4 chunk 2 merged from copies 2 and 3 and repaired: 2 bits",
          "....Block 3 damaged in every copy: chunk 2", "File: OUT.TAP saved",
          "..Damaged blocks: 3", "Process TERMINATED"}},
        {"build not saved",
         {LogCleared{}, FilesAdding{}, FileAdding{"A"}, BuiltImageNotSaved{},
          Ended{Outcome::kComplete}},
         {"Adding files:", "(File type: ANY)", "..A", "File not saved", "Process complete"}},
        {"edits",
         {EditStarted{EditStep::kAdding}, FileEdited{EditStep::kAdding, "A.BIN", {}, 1},
          EditStarted{EditStep::kRemoving}, FileEdited{EditStep::kRemoving, "B", {}, 0},
          EditStarted{EditStep::kRenaming}, FileEdited{EditStep::kRenaming, "C", "D", 0},
          EditStarted{EditStep::kMoving}, FileEdited{EditStep::kMoving, "D", {}, 3},
          EditStarted{EditStep::kDescribing}, FileEdited{EditStep::kDescribing, "Side A", {}, 0},
          FileEdited{EditStep::kDescribing, "", {}, 0}, BuiltImageSaved{"GAME.TAP"},
          Ended{Outcome::kComplete}},
         {"an earlier line", "..Adding files:", "....A.BIN at position 1",
          "..Removing files:", "....B", "..Renaming file:", "....C to D",
          "..Moving file:", "....D at position 3", "..Setting description:", "....Side A",
          "....(none)", "File: GAME.TAP saved", "Process complete"}},
        {"join",
         {LogCleared{}, JoinStarted{}, TapeJoined{"A.TAP", 2, 4}, TapeJoined{"B.TAP", 1, 2},
          BuiltImageSaved{"ALL.TAP"}, Ended{Outcome::kComplete}},
         {"Joining tapes:", "..A.TAP: 2 files, 4 blocks", "..B.TAP: 1 file, 2 blocks",
          "File: ALL.TAP saved", "Process complete"}},
    };
    // A failed comparison does not stop the loop, so one run reports each sequence that differs,
    // and the name tells which it was.
    for (const auto& row : cases) EXPECT_EQ(Rendered(row.events), row.lines) << row.name;
}

// The text is the full first line the failure gives in the output box. The closing "Process
// TERMINATED" is the same for each row and is added where the lines are compared.
struct FailureCase {
    Failure failure;
    std::string text;
};

TEST(RendererTest, EveryFailureHasItsText) {
    // The leading dots belong to the failure's own text and are not put there by the log, so a row
    // has them only where its failure does. Texts about a limit tell the excess as well: 255 bytes
    // against 253 is "by 2", 360 against 352 is "by 8". Because() appends a colon and the system's
    // reason to the text. The byte 0x81 comes out as it went in: the box text is not escaped,
    // unlike the shell line tested below.
    const FailureCase cases[] = {
        {Failure::InvalidTape(), "Invalid TAPE file"},
        {Failure::CantCreateTape(), "Can't create TAPE"},
        {Failure::CantReadTape(), "Can't read TAPE"},
        {Failure::CantCreateWave(), "Can't create WAVE"},
        {Failure::CantReadWave(), "Can't read WAVE"},
        {Failure::CantOpenMci(), "Can't open MCI"},
        {Failure::NotAnImage(), "Invalid TAPE file"},
        {Failure::TapeTooLong(), "Tape too long for a wave file"},
        {Failure::CantWriteWave(), "Can't write WAVE"},
        {Failure::CantWriteTape(), "Can't write TAPE"},
        {Failure::CopyNotWritten("/t/O.TAP"), "..File: /t/O.TAP could not be written"},
        {Failure::CantSaveTape("/t/O.TAP"), "Can't save TAPE: /t/O.TAP"},
        {Failure::CantWriteAll("GAME"), "..Cannot write all of GAME"},
        {Failure::NameTooLong(std::string(255, 'N'), 253),
         "Name longer than 253 bytes by 2: " + std::string(255, 'N')},
        {Failure::CantWriteAll("GAME").Because("No space left on device"),
         "..Cannot write all of GAME: No space left on device"},
        {Failure::UnknownName("ZZ"), "No file named ZZ on the tape"},
        {Failure::NoSuchPosition(9, 4), "No file position 9: 1 to 4"},
        {Failure::DescriptionTooLong(360, 352), "Description longer than 352 bytes by 8"},
        {Failure::NotWindows1252("A\x81"), "Not Windows-1252 text: A\x81"},
        {Failure::EmptyName(), "A file name cannot be empty"},
        {Failure::CantReadFile("/t/A"), "Can't read file: /t/A"},
        {Failure::CantReadRecording("/t/A.WAV", "cut short"),
         "Can't read WAVE: /t/A.WAV: cut short"},
        {Failure::DamagedBlocks("3, 7"), "..Damaged blocks: 3, 7"},
        {Failure::IncompleteFiles("1"), "..Incomplete files: 1"},
        {Failure::NoAudioServer("nothing played"), "No audio server: nothing played"},
        {Failure::CantOpenDevice("No such entity"), "Can't open MCI: No such entity"},
        {Failure::DeviceFailed("Connection terminated"), "..Audio device: Connection terminated"},
        {Failure::TooManyBlocks("B.BIN", 33),
         "Too many blocks: the files need 33, a tape holds 31; B.BIN is the first that does not "
         "fit"},
        {Failure::TapeBusy("/t/G.TAP", 10), "Tape being edited by another program: /t/G.TAP"},
        {Failure::BytesOutside("/t/G.TAP", 625),
         "The edit would lose 625 bytes outside any block of /t/G.TAP"},
        {Failure::LastBlockLost("B.BIN"), "..Last block not found: B.BIN"},
        {Failure::NoTempFolder("/gone"), "No temporary folder: /gone"},
    };
    for (const auto& row : cases) {
        // A new log for each row, since the comparison expects exactly two lines and those of
        // earlier rows would otherwise pile up before them.
        ProgressLog log;
        log.Emit(event::Failed{row.failure});
        EXPECT_EQ(log.Lines(), (Lines{row.text, "Process TERMINATED"})) << row.text;
    }
}

// The same failure can need a different line depending on where it happened, so each row pairs it
// with a site. In these rows the site's first field is the input as typed, the second the output,
// and the third pairs a path the failure carries with the name to show in its place.
struct ShellCase {
    Failure failure;
    FailureSite site;
    std::string line;
};

// The shell's line names the file as the user typed it, "-" as the stream, and
// never lets a name from a tape drive the terminal.
TEST(RendererTest, AFailuresShellLineNamesItsFile) {
    // Which name opens the line depends on the failure. DamagedBlocks takes the input or the
    // output, whichever the site gives. CantWriteAll uses the name it carries and needs no site.
    // DeviceFailed names no file even when both streams are given. TooManyBlocks carries
    // "/t/B.BIN", which the site's third field turns into "B.BIN"; in the same way the path of a
    // stored stream becomes "standard input". An escape byte is spelled out as the four characters
    // \x1B, whether it comes from the failure or from the site, because sent raw it would start a
    // terminal control sequence.
    const ShellCase cases[] = {
        {Failure::DamagedBlocks("3, 7"), {"-", ""}, "standard input: damaged blocks: 3, 7"},
        {Failure::DamagedBlocks("3"), {"", "OUT.TAP"}, "OUT.TAP: damaged blocks: 3"},
        {Failure::TapeTooLong(), {"-", ""}, "standard input: Tape too long for a wave file"},
        {Failure::UnknownName("A\x1B"), {"G.TAP", ""}, "G.TAP: A\\x1B: no such file on the tape"},
        {Failure::NoSuchPosition(9, 4), {"G.TAP", ""}, "G.TAP: no file position 9: 1 to 4"},
        {Failure::CantWriteAll("GAME").Because("File too large"),
         {},
         "GAME: cannot be written whole: File too large"},
        {Failure::TooManyBlocks("/t/B.BIN", 33),
         {"", "O.TAP", {{"/t/B.BIN", "B.BIN"}}},
         "B.BIN: does not fit: the files need 33 blocks, a tape holds 31"},
        {Failure::DeviceFailed("Connection terminated"),
         {"-", "-"},
         "..Audio device: Connection terminated"},
        {Failure::TapeTooLong(), {"E\x1B.TAP", ""}, "E\\x1B.TAP: Tape too long for a wave file"},
        {Failure::CantReadRecording("/t/~stream.wav", "Format not recognised."),
         {"-", "", {{"/t/~stream.wav", "standard input"}}},
         "standard input: Format not recognised."},
        {Failure::TapeBusy("/t/G.TAP", 10),
         {"G.TAP", ""},
         "G.TAP: another run kept it for its edit for 10 seconds; nothing written"},
        {Failure::BytesOutside("/t/G.TAP", 625),
         {"G.TAP", "G.TAP", {{"/t/G.TAP", "G.TAP"}}},
         "G.TAP: 625 bytes lie outside any block; the edit would lose them (--force drops them)"},
        {Failure::LastBlockLost("B.BIN"),
         {"T.WAV", ""},
         "T.WAV: the last block of B.BIN was not found; the image ends without it"},
        {Failure::NoTempFolder("/gone").Because("No such file or directory"),
         {},
         "$TMPDIR (/gone): no temporary folder: No such file or directory"},
    };
    // ShellLine needs only the failure and its site. No log takes part, so there is no "Process
    // TERMINATED" to expect after the line.
    for (const auto& row : cases) EXPECT_EQ(ShellLine(row.failure, row.site), row.line) << row.line;
}

// One failure with both of its wordings. Since shell has a default, a row may leave it out, and
// the tool is then expected to print the box text unchanged.
struct PlatformCase {
    Failure failure;
    std::string box;         // the deck's message box, or its output box line
    std::string shell = {};  // the tool's line on standard error; empty: the box text
};

// The audio server, the wave-audio device, the settings store and the pictures
// fail through the same table: the deck shows the box text, the tool the shell line.
TEST(RendererTest, EachPlatformFailureHasItsBoxTextAndShellLine) {
    const std::string wave = "/t/~vedori.wav";
    // The two wordings part where the advice differs. For an unreachable server the box adds how
    // to start one, while the shell line ends with the reason. For a missing sink or source the
    // box points to the settings menu and the shell line to the command that lists the devices.
    // The name "mic\x1B" also shows the split in escaping: the box text keeps the raw byte, the
    // shell line spells it out. The other rows read the same in both places.
    const PlatformCase cases[] = {
        {Failure::ServerUnreachable().Because("Connection refused"),
         "The audio server cannot be reached: Connection refused.\n\nStart PulseAudio or "
         "PipeWire's pulse service and try again.",
         "The audio server cannot be reached: Connection refused"},
        {Failure::CantListDevices().Because("Timeout"),
         "The audio server cannot list its devices: Timeout"},
        {Failure::NoSuchSink("usb"),
         "the sound card 'usb' is not connected: choose one under Settings > Audio device",
         "usb: the audio server has no sink of that name ('vori-tape devices' lists them)"},
        {Failure::NoSuchSource("mic\x1B"),
         "the sound card 'mic\x1B' is not connected: choose one under Settings > Audio device",
         "mic\\x1B: the audio server has no source of that name ('vori-tape devices' lists them)"},
        {Failure::NoDeviceOpen(), "No MCI device open"},
        {Failure::CantOpenWave(wave), "The wave file cannot be opened: " + wave},
        {Failure::NotPcmWave(wave),
         "The file is not a PCM wave file the wave-audio device can use: " + wave},
        {Failure::RecordingNotSaved(wave),
         "..Audio device: The recording cannot be saved: " + wave},
        {Failure::SettingNotKept("Path"), "Failed to set data for 'Path'"},
        {Failure::NoPicture("Skin/PLAY.BMP"), "Cannot open file \"Skin/PLAY.BMP\""},
        {Failure::NotABitmap("Skin/PLAY.BMP"), "Bitmap image is not valid: Skin/PLAY.BMP"},
        {Failure::NoBuiltInPicture("LOGO"), "Resource LOGO not found"},
    };
    for (const auto& row : cases) {
        // The text is asked for directly instead of through a log, because some of these failures
        // are shown in a message box and not as a line of the output box.
        EXPECT_EQ(FailureText(row.failure), row.box) << row.box;
        // The site names in.tap, yet no expected line contains it. These failures concern the
        // server, the device, a setting, a wave file or a picture, so ShellLine must not put the
        // tape's name in front of them as it does for TapeTooLong.
        EXPECT_EQ(ShellLine(row.failure, {"in.tap", ""}), row.shell.empty() ? row.box : row.shell)
            << row.box;
    }
}

TEST(RendererTest, NoticesAreMessageBoxesWithTheirCaptions) {
    ProgressLog log;
    Lines shown;
    // Notices reach the host through this hook, with the text and the caption as separate
    // arguments. Joining them, caption first, lets a single comparison check both and the order in
    // which the notices came.
    log.on_message_box = [&](const std::string& text, const std::string& caption) {
        shown.push_back(caption + ": " + text);
    };
    for (const auto notice : {ExtractNotice::kBlockIdError, ExtractNotice::kTagMismatch,
                              ExtractNotice::kCannotCreateFile}) {
        log.Emit(event::Notice{notice});
    }
    // The caption follows from the notice: the tag mismatch is a "Warning", the other two are an
    // "Error". The caller passes only the notice and chooses neither wording.
    EXPECT_EQ(shown, (Lines{"Error: Block ID error", "Warning: Block header tag mismatch",
                            "Error: Cannot create image file"}));
    // A notice leaves the output box as it was. Unlike Failed it adds neither its text nor
    // "Process TERMINATED", so whoever emits it must report the end of the run separately.
    EXPECT_TRUE(log.Lines().empty());
}

TEST(RecordingTimeTest, MinutesSecondsAndMillisecondsThenHours) {
    // The time is rounded to whole milliseconds before it is split, so that a carry reaches the
    // minutes: 59.9996 seconds is 60000 ms and reads "1:00.000", where rounding only the seconds
    // part would give "0:60.000". Hours appear from 3600 seconds on, and the minutes then take two
    // digits: 3723.5 is 3600 + 2 * 60 + 3.5, or "1:02:03.500", while 3599.999 still reads
    // "59:59.999". A time below zero is shown as zero.
    const std::pair<double, const char*> cases[] = {
        {0, "0:00.000"},       {0.0004, "0:00.000"},    {5.12, "0:05.120"},
        {83.456, "1:23.456"},  {59.9996, "1:00.000"},   {3599.999, "59:59.999"},
        {3600, "1:00:00.000"}, {3723.5, "1:02:03.500"}, {-1, "0:00.000"},
    };
    for (const auto& [seconds, text] : cases) EXPECT_EQ(RecordingTime(seconds), text) << seconds;
}

}  // namespace
