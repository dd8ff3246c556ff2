// SPDX-License-Identifier: GPL-2.0-or-later
// A run that does not do all it was asked says so, on standard error and in
// its status, and loses nothing the user had. Each row is a shell line run in
// a folder of fixtures: its status, a line standard error must hold, and the
// files afterwards, compared byte for byte with what they must be.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "codepage.h"
#include "manager_deck.h"
#include "tool_runner.h"
#include "wave_file.h"

namespace {

namespace fs = std::filesystem;
using Blocks = std::vector<std::vector<uint8_t>>;

// Copies the blocks of each part in the order given, so the result is one tape's block list with
// the files following one another. No parts, or empty ones, add nothing.
Blocks Concat(std::initializer_list<Blocks> parts) {
    Blocks all;
    for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
    return all;
}

// 253 bytes of Windows-1252, 506 on disk: more than a folder entry takes.
const std::string kLongName(253, '\xE9');

// The fixtures every row may use; X.orig is what X was before the run.
void WriteFixtures(const TempFolder& folder) {
    // The sizes matter beyond this function: B.BIN's 600 bytes take up 625 in an image, a figure
    // kLostBytes repeats word for word. Changing that size means changing the message too.
    const auto a = Pattern(3000, 1), b = Pattern(600, 2), c = Pattern(100, 3);
    WriteBytes(folder / "A.BIN", a);
    WriteBytes(folder / "B.BIN", b);
    WriteBytes(folder / "C.BIN", c);
    // Written from the same bytes before the tool runs, so a row can compare a file with its own
    // earlier state even when the run has touched it.
    WriteBytes(folder / "C.orig", c);
    WriteBytes(folder / "EMPTY", {});
    WriteBytes(folder / "NOISE.BIN", Pattern(1000, 9));
    WriteBytes(folder / "NOISE.orig", Pattern(1000, 9));
    // Each image extends the one before: ONE holds A.BIN, TWO adds B.BIN, THREE adds C.BIN. The
    // Edits rows lean on this, since adding C.BIN to TWO.TAP must give THREE.TAP to the byte, and
    // dropping the unlisted blocks of BAD.TAP must give ONE.TAP.
    const Blocks one = FileBlocks("A.BIN", a);
    const Blocks two = Concat({one, FileBlocks("B.BIN", b)});
    WriteBytes(folder / "ONE.TAP", TapeImageBytes(one));
    WriteBytes(folder / "TWO.TAP", TapeImageBytes(two));
    WriteBytes(folder / "THREE.TAP", TapeImageBytes(Concat({two, FileBlocks("C.BIN", c)})));
    // The exact decoder's image of TWO.TAP's signal: all but the block the recording ends with.
    WriteBytes(folder / "CUT.TAP", TapeImageBytes(Blocks(two.begin(), two.end() - 1)));

    // A table listing only the first file's blocks: B.BIN's 625 bytes lie outside any block.
    auto bad = TapeImageBytes(two);
    // The image begins with a table of 32-bit little-endian entries. Clearing those at bytes 12
    // and 16 leaves entries 0 to 2 listed, while B.BIN's own bytes stay where they were in the
    // file.
    PutLe32(bad, 4 * 3, 0);
    PutLe32(bad, 4 * 4, 0);
    WriteBytes(folder / "BAD.TAP", bad);
    WriteBytes(folder / "BAD.orig", bad);

    // A.BIN's first byte, in its first chunk, no longer matches the chunk's checksum.
    auto damaged = TapeImageBytes(two);
    // The index skips the 512-byte table, the whole first block and 4 bytes of the second, which
    // lands on the first data byte. XOR with 0xFF changes every bit, so the byte surely differs,
    // and the stored checksum is left as it was.
    damaged[512 + one[0].size() + 4] ^= 0xFF;
    WriteBytes(folder / "DAMAGED.TAP", damaged);
    // The same flip made in the plain file gives what extract must write: the damaged byte as it
    // stands on the tape, neither repaired nor left out.
    auto flipped = a;
    flipped[0] ^= 0xFF;
    WriteBytes(folder / "A.FLIP", flipped);
    // Two files of one name but different contents, so a row can tell which of them ended up under
    // which name on disk.
    WriteBytes(folder / "SAME.TAP",
               TapeImageBytes(Concat({FileBlocks("X", a), FileBlocks("X", b)})));
    // B.BIN comes after the name the disk refuses, so finding it extracted shows that the run went
    // on past the failure.
    WriteBytes(folder / "LONG.TAP",
               TapeImageBytes(Concat({FileBlocks(kLongName, a), FileBlocks("B.BIN", b)})));
    // The image holds a file with the image's own name. Extracting into the same folder would
    // therefore write over the tape while it is being read.
    const auto game = TapeImageBytes(FileBlocks("GAME.TAP", a));
    WriteBytes(folder / "GAME.TAP", game);
    WriteBytes(folder / "GAME.orig", game);

    // A second of the mid level: a recording of nothing.
    const WaveHeaderBytes header = CanonicalWaveHeader({}, kSamplesPerSecond);
    std::vector<uint8_t> silence(header.begin(), header.end());
    // One byte is appended per sample, so the data is exactly as long as the kSamplesPerSecond
    // passed to the header above.
    silence.resize(silence.size() + kSamplesPerSecond, kMidLevel);
    WriteBytes(folder / "SILENCE.WAV", silence);
}

// TWO.TAP's signal as synth writes it to a file, and copies whose header says
// what a program streaming a wave writes: the length unknown.
void WriteWaves(const TempFolder& folder) {
    // A failed ASSERT leaves only the function it stands in, which must return void. The row's
    // test is then marked as failed, though its remaining steps still run.
    ASSERT_EQ(RunTool(folder, "synth -q TWO.TAP W.WAV").status, 0);
    const auto wave = ReadBytes(folder / "W.WAV");
    // The samples stay complete in all three copies and only the stated length is wrong. The last
    // one claims 9000 bytes more than the whole file has, so a reader has to stop at the real end
    // of the data.
    for (const auto& [name, size] : {std::pair{"W-FFFF.WAV", 0xFFFFFFFFu},
                                     {"W-7FFF.WAV", 0x7FFFF000u},
                                     {"W-MORE.WAV", static_cast<uint32_t>(wave.size() + 9000)}}) {
        auto streamed = wave;
        // In a 44-byte canonical header the RIFF size is at byte 4 and the data size at byte 40.
        // Both get the same value, so neither gives away the true length.
        PutLe32(streamed, 4, size);
        PutLe32(streamed, 40, size);
        WriteBytes(folder / name, streamed);
    }
}

// The last two members have defaults, so a row may end after its error text. The error is a
// std::string because some rows join it from parts, such as a file name and kLostBytes. The name
// also becomes the test's name, so it may hold only letters, digits and underscores and must be
// unique within its suite.
struct LostCase {
    const char* name;
    const char* line;  // run in the fixtures' folder, $TOOL the tool
    int status;
    // A line standard error must hold, $PWD standing for the folder; empty: no line at all.
    std::string error;
    std::vector<std::pair<std::string, std::string>> same = {};  // file, the file it must equal
    std::vector<std::string> absent = {};                        // files that must not be there
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in its messages,
// where it would otherwise dump the raw bytes of the struct.
void PrintTo(const LostCase& row, std::ostream* out) { *out << row.name; }

std::string InFolder(std::string text, const TempFolder& folder) {
    // Replaces every "$PWD", 4 characters each, searching from the start again until none is left.
    // Other shell names stay as they are: in "$TMPDIR ($PWD/tmp)" only the second changes, because
    // the tool itself prints the first literally.
    for (size_t at; (at = text.find("$PWD")) != std::string::npos;)
        text.replace(at, 4, folder.path().string());
    return text;
}

class NothingLost : public testing::TestWithParam<LostCase> {};

TEST_P(NothingLost, EndsWithItsStatusTheLineAndTheFiles) {
    const LostCase& row = GetParam();
    TempFolder folder;
    WriteFixtures(folder);
    // Waves are made only for rows that need them, as this costs a synth run. The test looks at
    // the shell line alone, so a row that compares with W.WAV must have ".WAV" somewhere in its
    // line.
    if (std::string(row.line).find(".WAV") != std::string::npos) WriteWaves(folder);
    const ToolResult result = RunToolLine(folder, row.line);
    EXPECT_EQ(result.status, row.status) << testing::PrintToString(result.err);
    // An empty error is the strict case: nothing at all may appear on standard error. Otherwise
    // one whole line must match exactly and further lines are allowed, which the row listing both
    // BIG.TAP and HUGE needs.
    if (row.error.empty()) {
        EXPECT_EQ(result.err, Lines{});
    } else {
        EXPECT_NE(std::find(result.err.begin(), result.err.end(), InFolder(row.error, folder)),
                  result.err.end())
            << testing::PrintToString(result.err);
    }
    for (const auto& [file, expected] : row.same) {
        // Stops here when the file is missing, since there would be nothing to compare.
        ASSERT_TRUE(fs::exists(folder / file)) << file;
        // Comparing inside EXPECT_TRUE keeps a mismatch to the two file names, where EXPECT_EQ
        // would print the contents of both vectors.
        EXPECT_TRUE(ReadBytes(folder / file) == ReadBytes(folder / expected))
            << file << " differs from " << expected;
    }
    for (const auto& file : row.absent) EXPECT_FALSE(fs::exists(folder / file)) << file;
}

// Begins with the colon because each row puts the tape's name in front, escaped where it needs to
// be.
const std::string kLostBytes =
    ": 625 bytes lie outside any block; the edit would lose them (--force drops them)";

// In the row on oversized files both lists must fail: their statuses are written side by side and
// compared with 11, so the row itself ends with 0. BIG.TAP starts with a genuine 512-byte table,
// HUGE is zeros throughout, and truncate makes both long without writing the data. The fifo has no
// writer, so simply opening it for reading would hang. In printf, \033 is the escape byte 0x1B and
// \377 is 0xFF, which is never valid UTF-8 and must come out in JSON as U+FFFD. Build reports on
// standard error because standard output carries the image.
INSTANTIATE_TEST_SUITE_P(
    ImageCommands, NothingLost,
    testing::Values(
        LostCase{"ListOfAnEmptyFile", "$TOOL list EMPTY", 1, "vori-tape: EMPTY: Invalid TAPE file"},
        LostCase{"ListOfEmptyInput", "$TOOL -q list - < /dev/null", 1,
                 "vori-tape: standard input: Invalid TAPE file"},
        LostCase{"ListOfAnotherFile", "$TOOL list NOISE.BIN", 1,
                 "vori-tape: NOISE.BIN: Invalid TAPE file"},
        LostCase{"PlayOfAnotherFile", "$TOOL -q play NOISE.BIN", 1,
                 "vori-tape: NOISE.BIN: Invalid TAPE file"},
        LostCase{"ListOfAFileLargerThanAnyImage",
                 "head -c 512 TWO.TAP > BIG.TAP && truncate -s 2000000000 BIG.TAP && "
                 "truncate -s 2000000000 HUGE && $TOOL list BIG.TAP; s=$?; $TOOL list HUGE; "
                 "[ $s$? = 11 ]",
                 0, "vori-tape: BIG.TAP: Invalid TAPE file"},
        LostCase{"ListOfAMissingFile", "$TOOL -q list GONE.TAP", 1,
                 "vori-tape: GONE.TAP: Can't read TAPE: No such file or directory"},
        LostCase{"ListOfAFolder", "$TOOL -q list tmp", 1,
                 "vori-tape: tmp: Can't read TAPE: Is a directory"},
        LostCase{"ListOfAFifo", "mkfifo F && $TOOL -q list F", 1,
                 "vori-tape: F: Can't read TAPE: not a regular file"},
        LostCase{"DescribeOfAMissingFile", "$TOOL describe GONE.TAP", 1,
                 "vori-tape: GONE.TAP: Can't read TAPE: No such file or directory"},
        LostCase{"AnEscapeInTheNameIsEscaped",
                 "n=$(printf 'E\\033[2J') && cp NOISE.BIN \"$n\" && $TOOL -q list \"$n\"", 1,
                 "vori-tape: E\\x1B[2J: Invalid TAPE file"},
        LostCase{"ListsTheTapeLineEscaped",
                 "n=$(printf 'E\\033[2J') && cp TWO.TAP \"$n\" && $TOOL list \"$n\" > out && "
                 "grep -qx 'tape         E\\\\x1B\\[2J' out",
                 0, ""},
        LostCase{"JsonOfAPathNotUtf8IsUtf8",
                 "n=$(printf 'T\\377.TAP') && cp TWO.TAP \"$n\" && $TOOL list --json \"$n\" | "
                 "python3 -c "
                 "'import json, sys; d = json.load(sys.stdin); assert d[\"tape\"] == "
                 "\"T\\ufffd.TAP\", d'",
                 0, ""},
        LostCase{"BuildToStandardOutputSaysSo",
                 "$TOOL build -o - A.BIN B.BIN > OUT.TAP",
                 0,
                 "File: standard output saved",
                 {{"OUT.TAP", "TWO.TAP"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Leftover files carry a process number. For the stale case it comes from a shell that has already
// ended, so the files must go; for the live case it belongs to a background sleep, so they must
// stay. That row saves its result in s before killing the sleep, as kill would otherwise set the
// status. In the link row, test -L shows that the link is still a link while TWO.TAP behind it has
// changed. TMPDIR=none names a folder that does not exist, and E? lets the shell match the name
// holding the escape byte.
INSTANTIATE_TEST_SUITE_P(
    Edits, NothingLost,
    testing::Values(
        LostCase{"DescribeKeepsBytesOutsideBlocks",
                 "$TOOL -q describe BAD.TAP Hello",
                 1,
                 "vori-tape: BAD.TAP" + kLostBytes,
                 {{"BAD.TAP", "BAD.orig"}}},
        LostCase{"JoinKeepsThem",
                 "$TOOL -q join -o J.TAP TWO.TAP BAD.TAP",
                 1,
                 "vori-tape: BAD.TAP" + kLostBytes,
                 {{"BAD.TAP", "BAD.orig"}},
                 {"J.TAP"}},
        LostCase{"ForceDropsThem",
                 "$TOOL -q describe --force BAD.TAP ''",
                 0,
                 "",
                 {{"BAD.TAP", "ONE.TAP"}}},
        LostCase{"AnEscapeInTheTapesNameIsEscaped",
                 "cp BAD.TAP \"$(printf 'E\\033')\" && $TOOL -q remove E? A.BIN", 1,
                 "vori-tape: E\\x1B" + kLostBytes},
        LostCase{"AddOutputIsAFileAdded",
                 "$TOOL -q add -o C.BIN TWO.TAP C.BIN",
                 1,
                 "vori-tape: C.BIN: is the same file as the input C.BIN; nothing written",
                 {{"C.BIN", "C.orig"}}},
        LostCase{"AddThroughALink",
                 "ln -s TWO.TAP LINK.TAP && $TOOL -q add LINK.TAP C.BIN && test -L LINK.TAP",
                 0,
                 "",
                 {{"TWO.TAP", "THREE.TAP"}}},
        LostCase{"AddToAnotherFile",
                 "$TOOL -q add NOISE.BIN C.BIN",
                 1,
                 "vori-tape: NOISE.BIN: Invalid TAPE file",
                 {{"NOISE.BIN", "NOISE.orig"}}},
        LostCase{"EditOfStandardInputNamesIt", "$TOOL -q rename -o - - GONE X < TWO.TAP > OUT.TAP",
                 1, "vori-tape: standard input: GONE: no such file on the tape"},
        LostCase{"NoTemporaryFolderNamesTmpdir",
                 "TMPDIR=none $TOOL -q add -o - TWO.TAP C.BIN > OUT.TAP", 1,
                 "vori-tape: $TMPDIR (none): no temporary folder: No such file or directory"},
        LostCase{"StaleLeftoversOfKilledRunsGo",
                 "p=$(sh -c 'echo $$') && echo x > TWO.TAP.~$p-0 && mkdir tmp/vori-tape-$p-AbCdEf "
                 "&& $TOOL -q add TWO.TAP C.BIN && ! ls -d TWO.TAP.~* tmp/vori-tape-* 2>/dev/null",
                 0,
                 "",
                 {{"TWO.TAP", "THREE.TAP"}}},
        LostCase{"ALiveRunsFilesStay",
                 "sleep 9 & echo x > TWO.TAP.~$!-0 && mkdir tmp/vori-tape-$!-AbCdEf && "
                 "$TOOL -q add TWO.TAP C.BIN && test -e TWO.TAP.~$!-0 && test -d "
                 "tmp/vori-tape-$!-AbCdEf; s=$?; kill $!; exit $s",
                 0,
                 "",
                 {{"TWO.TAP", "THREE.TAP"}}}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Extract, NothingLost,
    testing::Values(
        LostCase{"AFileWhoseChunksFailIsWrittenAndNamed",
                 "$TOOL -q extract DAMAGED.TAP",
                 1,
                 "vori-tape: DAMAGED.TAP: written with chunks that fail their checksum: A.BIN",
                 {{"DAMAGED/A.BIN", "A.FLIP"}, {"DAMAGED/B.BIN", "B.BIN"}}},
        LostCase{"TwoFilesOfOneNameAreBothWritten",
                 "$TOOL -q extract SAME.TAP",
                 0,
                 "vori-tape: SAME/X~2: another file named X came before it on the tape",
                 {{"SAME/X", "A.BIN"}, {"SAME/X~2", "B.BIN"}}},
        LostCase{"ANameTheDiskCannotTakeIsSkipped",
                 "$TOOL -q extract LONG.TAP",
                 1,
                 "vori-tape: LONG/" + Win1252ToUtf8(kLongName) +
                     ": cannot be created: File name too long",
                 {{"LONG/B.BIN", "B.BIN"}}},
        LostCase{"TheImageItselfIsNeverATarget",
                 "$TOOL -q extract -C . GAME.TAP",
                 1,
                 "vori-tape: ./GAME.TAP: cannot be created: it is the tape image being extracted",
                 {{"GAME.TAP", "GAME.orig"}}},
        LostCase{"NoFolderNamesTheFolderAndWhy", "touch TWO && $TOOL -q extract TWO.TAP", 1,
                 "vori-tape: TWO: no folder to extract into: Not a directory"},
        LostCase{"AnotherFileIsNoTape",
                 "$TOOL -q extract NOISE.BIN",
                 1,
                 "vori-tape: NOISE.BIN: Invalid TAPE file",
                 {},
                 {"NOISE"}}),
    [](const auto& info) { return std::string(info.param.name); });

// The three waves with false lengths must all decode to TWO.TAP in full and without a message. In
// the last row ulimit -f 2 allows at most 2048 bytes per file, less than A.BIN's 3000 alone. Going
// over the limit normally kills the process with XFSZ; the empty trap makes the tool inherit an
// ignored signal, so the write fails with "File too large" and can be reported. The two dots
// before "File:" belong to the expected text because lines are matched whole.
INSTANTIATE_TEST_SUITE_P(
    Decode, NothingLost,
    testing::Values(
        LostCase{"NoTapeDataIsSaidWhenQuiet", "$TOOL -q decode SILENCE.WAV", 1,
                 "vori-tape: SILENCE.WAV: no tape data found"},
        LostCase{"MergeOfNoTapeDataSaysSo",
                 "$TOOL -q merge -o M.TAP SILENCE.WAV",
                 1,
                 "vori-tape: no tape data found",
                 {},
                 {"M.TAP"}},
        LostCase{"TheExactDecodersLostLastBlockIsTold",
                 "$TOOL -q decode --exact W.WAV OUT.TAP",
                 1,
                 "vori-tape: W.WAV: the last block of B.BIN was not found; the image ends "
                 "without it",
                 {{"OUT.TAP", "CUT.TAP"}}},
        LostCase{"AStreamedWavesUnknownLength",
                 "$TOOL -q decode W-FFFF.WAV OUT.TAP",
                 0,
                 "",
                 {{"OUT.TAP", "TWO.TAP"}}},
        LostCase{"AStreamedWavesOtherUnknownLengthThroughInput",
                 "$TOOL -q decode - OUT.TAP < W-7FFF.WAV",
                 0,
                 "",
                 {{"OUT.TAP", "TWO.TAP"}}},
        LostCase{"ALengthBeyondTheFile",
                 "$TOOL -q decode W-MORE.WAV OUT.TAP",
                 0,
                 "",
                 {{"OUT.TAP", "TWO.TAP"}}},
        LostCase{"StandardInputIsNamed",
                 "$TOOL -q decode - OUT.TAP < EMPTY",
                 1,
                 "vori-tape: standard input: Format not recognised.",
                 {},
                 {"OUT.TAP"}},
        LostCase{"SavedToStandardOutputSaysSo",
                 "$TOOL decode W.WAV - > OUT.TAP",
                 0,
                 "..File: standard output saved",
                 {{"OUT.TAP", "TWO.TAP"}}},
        LostCase{"NoTemporaryFolderNamesTmpdir",
                 "TMPDIR=none $TOOL -q decode W.WAV OUT.TAP",
                 1,
                 "vori-tape: $TMPDIR (none): no temporary folder: No such file or directory",
                 {},
                 {"OUT.TAP"}},
        LostCase{"AFullTemporaryFolderNamesTmpdir",
                 "trap '' XFSZ; ulimit -f 2; $TOOL -q decode W.WAV OUT.TAP",
                 1,
                 "vori-tape: $TMPDIR ($PWD/tmp): ~vedori.tap: Can't write TAPE: File too large",
                 {},
                 {"OUT.TAP"}}),
    [](const auto& info) { return std::string(info.param.name); });

// W.WAV, written to an ordinary file, is the reference. A fifo or pipe cannot be rewound to fill
// in the length later, so equal bytes show that the header was right from the start. In the fifo
// row cat has to run in the background, since opening a fifo for writing waits for a reader; wait
// then lets it finish V.WAV before the comparison, with the tool's status kept in s. By default a
// pipeline ends with the status of its last command, so in the pipe row a failed synth shows
// through its message or the bytes.
INSTANTIATE_TEST_SUITE_P(
    Synth, NothingLost,
    testing::Values(
        LostCase{"IntoAFifoTheLengthComesFirst",
                 "mkfifo F && { cat F > V.WAV & $TOOL -q synth TWO.TAP F; s=$?; wait; exit $s; }",
                 0,
                 "",
                 {{"V.WAV", "W.WAV"}}},
        LostCase{"IntoAPipeByItsPath",
                 "$TOOL -q synth TWO.TAP /dev/stdout | cat > V.WAV",
                 0,
                 "",
                 {{"V.WAV", "W.WAV"}}},
        LostCase{"ThroughALinkIntoWhatItPointsTo",
                 "echo old > OLD.WAV && ln -s OLD.WAV L.WAV && $TOOL -q synth TWO.TAP L.WAV && "
                 "test -L L.WAV",
                 0,
                 "",
                 {{"OLD.WAV", "W.WAV"}}},
        LostCase{"OfAnotherFile",
                 "$TOOL -q synth NOISE.BIN V.WAV",
                 1,
                 "vori-tape: NOISE.BIN: Invalid TAPE file",
                 {},
                 {"V.WAV"}},
        LostCase{"OfAnotherFileFromInput",
                 "$TOOL -q synth - V.WAV < NOISE.BIN",
                 1,
                 "vori-tape: standard input: Invalid TAPE file",
                 {},
                 {"V.WAV"}},
        LostCase{"AKilledRunsWaveGoes",
                 "p=$(sh -c 'echo $$') && head -c 5000 W.WAV > V.WAV.~$p-0 && "
                 "$TOOL -q synth TWO.TAP V.WAV && ! ls V.WAV.~* 2>/dev/null",
                 0,
                 "",
                 {{"V.WAV", "W.WAV"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The names on the tape, in order.
Lines NamesOn(const TempFolder& folder, const std::string& tape) {
    // sed prints only lines starting with "file " and keeps the text between the last two quotes,
    // as the first .* takes all it can. The redirection empties names on each call, so an earlier
    // list cannot linger. A failed list gives no names, which the caller's comparison then
    // catches.
    RunToolLine(folder,
                "$TOOL list " + tape + " | sed -n 's/^file .*\"\\(.*\\)\".*/\\1/p' > names");
    return ReadLines(folder / "names");
}

// Runs the command once for each of 15 files at once, all on T.TAP; true when every run ended 0.
bool RunAtOnce(const TempFolder& folder, const std::string& command) {
    // Each background subshell stores its status in its own file, and $i in the command is
    // expanded there, giving every run its own number. Only after wait are all the files complete.
    // The grep then looks for any line that is not exactly 0, and the ! turns finding one into
    // failure: fourteen zeros and a single 1 give false.
    const ToolResult result =
        RunToolLine(folder, "for i in $(seq 1 15); do ( $TOOL -q " + command +
                                "; echo $? > status$i ) & done; wait; ! grep -vx 0 status*");
    return result.status == 0;
}

// Each run reads, edits and replaces the tape: without holding it, one would write over another.
TEST(ParallelEditTest, FifteenRunsAtOnceAllTakeEffect) {
    TempFolder folder;
    Lines added, renamed;
    for (int i = 1; i <= 15; ++i) {
        // The sizes run from 10 to 150 bytes, so no two of the files are equally long.
        WriteBytes(folder / ("g" + std::to_string(i)), Pattern(static_cast<size_t>(i * 10)));
        added.push_back("g" + std::to_string(i));
        renamed.push_back("r" + std::to_string(i));
    }
    // The runs finish in no fixed order, so the order on the tape is not known and only the sets
    // of names can be compared. Sorting is by text, with g10 before g2, and must be the same on
    // both sides.
    std::sort(added.begin(), added.end());
    std::sort(renamed.begin(), renamed.end());
    const auto empty = TapeImageBytes({});
    WriteBytes(folder / "T.TAP", empty);
    // A clash between runs depends on timing and may not show the first time. The steps in a round
    // build on each other, so a failed command stops the test.
    for (int round = 1; round <= 3; ++round) {
        ASSERT_TRUE(RunAtOnce(folder, "add T.TAP g$i")) << round;
        Lines names = NamesOn(folder, "T.TAP");
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, added) << round;
        ASSERT_TRUE(RunAtOnce(folder, "rename T.TAP g$i r$i")) << round;
        names = NamesOn(folder, "T.TAP");
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, renamed) << round;
        ASSERT_TRUE(RunAtOnce(folder, "remove T.TAP r$i")) << round;
        // Comparing bytes rather than names shows that removal leaves nothing behind in the image,
        // and that the next round starts from the same state as the first.
        EXPECT_EQ(ReadBytes(folder / "T.TAP"), empty) << round;
    }
}

}  // namespace
