// SPDX-License-Identifier: GPL-2.0-or-later
#include "tape_edit.h"

#include <gtest/gtest.h>

#include <functional>

#include "manager_deck.h"
#include "tape_listing.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Blocks = std::vector<Bytes>;

struct Source {
    std::string name;
    Bytes data;
};

// These files cover the ways data splits into blocks of up to 4096 bytes. kA fits in one, kB needs
// two, kC fills one exactly and takes an empty one after it, and kE has a single empty one. With a
// header block each, they take 2, 3, 3 and 2 blocks.
const Source kA{"A.BIN", Pattern(300, 1)};
const Source kB{"B", Pattern(5000, 2)};
const Source kC{"CEE.DAT", Pattern(4096, 3)};
const Source kE{"E", {}};

// The image Build makes of the files, laid out by the tests' own helpers.
Bytes Built(const std::vector<Source>& files, const std::string& description = "") {
    Blocks blocks;
    for (const Source& file : files) {
        for (auto& block : FileBlocks(file.name, file.data)) blocks.push_back(block);
    }
    return TapeImageBytes(blocks, description);
}

// ASSERT macros work only in functions that return void, so a failed read is recorded here and
// std::get then throws, which ends the test.
TapeImage Read(const Bytes& file) {
    TapeReadResult read = ReadTapeImage(file, DescriptionAs::kStored);
    EXPECT_TRUE(std::holds_alternative<TapeImage>(read));
    return std::get<TapeImage>(std::move(read));
}

// Encodes the header anew from the image's fields and puts the data area after it, so comparing
// the result with Built's bytes checks the header as well as the blocks.
Bytes FileOf(const TapeImage& image) {
    const TapeHeaderBytes header = image.EncodeHeader();
    Bytes bytes(header.begin(), header.end());
    bytes.insert(bytes.end(), image.data.begin(), image.data.end());
    return bytes;
}

// The image an edit made; a refusal fails the test.
TapeImage Made(const EditResult& result) {
    if (const auto* refusal = std::get_if<Failure>(&result)) {
        ADD_FAILURE() << "refused: " << FailureText(*refusal);
        // An empty image lets an edit wrapped around this one go on, where std::get would throw.
        // The test has already failed by then.
        return TapeImage();
    }
    return std::get<TapeImage>(result);
}

NewFile New(const Source& file) { return {file.name, file.data}; }

// Meant for names known to be on the tape: for one that is not found, the check fails and std::get
// throws.
std::vector<int32_t> Positions(const TapeImage& image, const std::vector<std::string>& names) {
    auto found = FindFiles(image, names);
    EXPECT_TRUE(std::holds_alternative<std::vector<int32_t>>(found));
    return std::get<std::vector<int32_t>>(found);
}

// One row: edit runs on the image read from start, and the file it makes must equal expected byte
// for byte. The label becomes part of the test's name, so it must be unique and hold only letters,
// digits and underscores.
struct EqualityCase {
    const char* label;
    Bytes start;
    std::function<TapeImage(const TapeImage&)> edit;
    Bytes expected;
};

// GoogleTest finds this overload through the type's namespace and prints the label for a row,
// instead of a dump of the struct's bytes.
void PrintTo(const EqualityCase& row, std::ostream* out) { *out << row.label; }

class EditEqualityTest : public testing::TestWithParam<EqualityCase> {};

TEST_P(EditEqualityTest, GivesTheImageBuildWouldMake) {
    const TapeImage start = Read(GetParam().start);
    // Expected is laid out from scratch by Built, so an offset that an edit left stale in the
    // table shows up as a difference.
    EXPECT_EQ(FileOf(GetParam().edit(start)), GetParam().expected);
    EXPECT_EQ(FileOf(start), GetParam().start) << "the image edited stays as it was";
}

// A move names the place the file has afterwards: file 1 of A, B, C moved to 3 gives B, C, A, not
// B, A, C as putting it before the old third file would. An added file takes the position given
// and pushes back the one there: E added at 2 to A, B gives A, E, B.
INSTANTIATE_TEST_SUITE_P(
    Edits, EditEqualityTest,
    testing::Values(
        EqualityCase{"remove_first", Built({kA, kB}),
                     [](const TapeImage& t) { return Made(RemoveFiles(t, {1})); }, Built({kB})},
        EqualityCase{"remove_by_name_keeps_description", Built({kA, kB, kC}, "Side A"),
                     [](const TapeImage& t) {
                         // The names stand for files 3 and 1, and both positions count on the tape
                         // before the edit. If taking out file 1 renumbered the rest at once,
                         // position 3 would no longer exist.
                         return Made(RemoveFiles(t, Positions(t, {"CEE.DAT", "A.BIN"})));
                     },
                     Built({kB}, "Side A")},
        EqualityCase{"remove_every_file", Built({kA, kB}),
                     [](const TapeImage& t) {
                         // Positions may be given from last to first. A tape left with no files
                         // must equal an image built from none.
                         return Made(RemoveFiles(t, {2, 1}));
                     },
                     Built({})},
        EqualityCase{"add_at_the_end", Built({kA}),
                     [](const TapeImage& t) { return Made(AddFiles(t, {New(kB)})); },
                     Built({kA, kB})},
        EqualityCase{"add_at_1_goes_first", Built({kA, kB}),
                     [](const TapeImage& t) {
                         // The first new file lands at position 1 and the second follows it, so
                         // their order is kept and the old files move back by two places.
                         return Made(AddFiles(t, {New(kC), New(kE)}, 1));
                     },
                     Built({kC, kE, kA, kB})},
        EqualityCase{"add_between", Built({kA, kB}),
                     [](const TapeImage& t) { return Made(AddFiles(t, {New(kE)}, 2)); },
                     Built({kA, kE, kB})},
        EqualityCase{"add_to_an_empty_tape", Built({}),
                     [](const TapeImage& t) {
                         // With no position given, new files go to the end, which on an empty tape
                         // is also the start.
                         return Made(AddFiles(t, {New(kE), New(kA)}));
                     },
                     Built({kE, kA})},
        EqualityCase{"rename_there_and_back", Built({kA, kB}),
                     [](const TapeImage& t) {
                         // The longer name has 15 characters against 5, so the header block grows
                         // by 10 bytes and every block after it moves. The second rename must move
                         // them back by as much.
                         return Made(
                             RenameFile(Made(RenameFile(t, 1, "LONGER NAME.BIN")), 1, "A.BIN"));
                     },
                     Built({kA, kB})},
        EqualityCase{"rename", Built({kA, kB}),
                     [](const TapeImage& t) { return Made(RenameFile(t, 2, "\xC9t\xE9")); },
                     Built({kA, {"\xC9t\xE9", kB.data}})},
        EqualityCase{"move_last_to_1", Built({kA, kB, kC}),
                     [](const TapeImage& t) { return Made(MoveFile(t, 3, 1)); },
                     Built({kC, kA, kB})},
        EqualityCase{"move_first_to_the_end", Built({kA, kB, kC}),
                     [](const TapeImage& t) { return Made(MoveFile(t, 1, 3)); },
                     Built({kB, kC, kA})},
        EqualityCase{
            "move_there_and_back", Built({kA, kB, kC}),
            [](const TapeImage& t) { return Made(MoveFile(Made(MoveFile(t, 1, 2)), 2, 1)); },
            Built({kA, kB, kC})},
        EqualityCase{"describe", Built({kA}),
                     [](const TapeImage& t) { return Made(SetDescription(t, "Side B")); },
                     Built({kA}, "Side B")},
        EqualityCase{"describe_as_long_as_the_room", Built({kA}, "old"),
                     [](const TapeImage& t) {
                         // Fills the room to its last byte, with none left for an end mark, and
                         // all of it must be kept.
                         return Made(SetDescription(t, std::string(kDescriptionSize, 'd')));
                     },
                     Built({kA}, std::string(kDescriptionSize, 'd'))},
        EqualityCase{"describe_nothing", Built({kA}, "old"),
                     [](const TapeImage& t) { return Made(SetDescription(t, "")); }, Built({kA})},
        EqualityCase{"join_two_builds", Built({kA, kB}, "first"),
                     [](const TapeImage& t) {
                         // The second tape's blocks must get new offsets that go on from the end
                         // of the first tape's data. The first tape's description stays.
                         return Made(JoinTapes({t, Read(Built({kC, kE}))}));
                     },
                     Built({kA, kB, kC, kE}, "first")},
        EqualityCase{"join_one", Built({kA}),
                     [](const TapeImage& t) { return Made(JoinTapes({t})); }, Built({kA})}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(TapeFilesTest, NumbersFilesAsTheListingDoes) {
    const TapeImage tape = Read(Built({kA, kB, kE}));
    const std::vector<TapeFile> files = TapeFiles(tape);
    ASSERT_EQ(files.size(), 3u);
    EXPECT_EQ(files[1].name, "B");
    // Blocks count from 1. kA takes 1 and 2, so B starts at 3, and its 5000 bytes need two data
    // blocks after the header: 3 in all.
    EXPECT_EQ(files[1].first_block, 3);
    EXPECT_EQ(files[1].blocks, 3);
    const TapeListing listing = CheckTape(tape);
    for (size_t i = 0; i < files.size(); ++i) {
        EXPECT_EQ(listing.files[i].number, static_cast<int32_t>(i + 1));
        EXPECT_EQ(listing.files[i].name, files[i].name);
    }
}

// Asking for a name twice gives two different files: the second A.BIN is file 3, not file 1 again.
// A third A.BIN finds none left, and the call then gives a failure in place of the positions it
// did find.
TEST(TapeFilesTest, FindsTheFirstFileOfEachNameNotTaken) {
    const TapeImage tape = Read(Built({kA, kB, kA}));
    EXPECT_EQ(Positions(tape, {"A.BIN"}), std::vector<int32_t>{1});
    EXPECT_EQ(Positions(tape, {"A.BIN", "B", "A.BIN"}), (std::vector<int32_t>{1, 2, 3}));
    const auto unknown = FindFiles(tape, {"A.BIN", "A.BIN", "A.BIN"});
    ASSERT_TRUE(std::holds_alternative<Failure>(unknown));
    EXPECT_EQ(FailureText(std::get<Failure>(unknown)), "No file named A.BIN on the tape");
}

struct RefusalCase {
    const char* label;
    Bytes start;
    // Gives back the EditResult itself, not passed through Made, because here the refusal is what
    // the test wants to see.
    std::function<EditResult(const TapeImage&)> edit;
    std::string text;  // FailureText of the refusal
};

void PrintTo(const RefusalCase& row, std::ostream* out) { *out << row.label; }

class EditRefusalTest : public testing::TestWithParam<RefusalCase> {};

TEST_P(EditRefusalTest, SaysWhatDoesNotFitAndChangesNothing) {
    const TapeImage start = Read(GetParam().start);
    const EditResult result = GetParam().edit(start);
    ASSERT_TRUE(std::holds_alternative<Failure>(result));
    EXPECT_EQ(FailureText(std::get<Failure>(result)), GetParam().text);
    // Compares two encodings instead of the raw start bytes, since one row starts from 40 bytes
    // that are no tape and need not encode back to themselves.
    EXPECT_EQ(FileOf(start), FileOf(Read(GetParam().start)));
}

// 15 empty files: 30 blocks, one short of the table.
Bytes ThirtyBlocks() { return Built(std::vector<Source>(15, kE)); }

// One byte longer than the 253 a name may have. With "NN" added it has 256, and the refusal says 3
// too many.
const std::string kName254(254, 'N');

// Adding allows one position more than there are files, the place after the last, so a tape of one
// file takes 1 to 2. Removing and moving allow only the files there are, so for them 1 to 2 means
// a tape of two.
INSTANTIATE_TEST_SUITE_P(
    Refusals, EditRefusalTest,
    testing::Values(
        RefusalCase{"add_past_31_blocks", ThirtyBlocks(),
                    [](const TapeImage& t) { return AddFiles(t, {New(kE)}); },
                    "Too many blocks: the files need 32, a tape holds 31; E is the first that "
                    "does not fit"},
        RefusalCase{"add_names_the_first_that_does_not_fit", Built({kA}),
                    [](const TapeImage& t) {
                        // kA takes 2 blocks and kB 3. BIG takes 27: a header, 25 full data blocks
                        // and an empty one after them. The count passes 31 at BIG, with 32, so BIG
                        // is named, while the 34 in the text also counts the 2 blocks of kE.
                        return AddFiles(t, {New(kB), {"BIG", Pattern(25 * 4096)}, New(kE)});
                    },
                    "Too many blocks: the files need 34, a tape holds 31; BIG is the first that "
                    "does not fit"},
        RefusalCase{"add_a_name_too_long", Built({kA}),
                    [](const TapeImage& t) {
                        return AddFiles(t, {{kName254, {}}});
                    },
                    "Name longer than 253 bytes by 1: " + kName254},
        RefusalCase{"add_a_name_outside_windows_1252", Built({kA}),
                    [](const TapeImage& t) {
                        // Windows-1252 has no character at 0x81 or 0x9D, so a name with either is
                        // refused. The 0xC9 and 0xE9 of the rename row among the edits are letters
                        // and pass.
                        return AddFiles(t, {{"A\x81", {}}});
                    },
                    "Not Windows-1252 text: A\x81"},
        RefusalCase{"add_at_a_position_past_the_end", Built({kA}),
                    [](const TapeImage& t) { return AddFiles(t, {New(kE)}, 3); },
                    "No file position 3: 1 to 2"},
        RefusalCase{"rename_too_long", Built({kA}),
                    [](const TapeImage& t) { return RenameFile(t, 1, kName254 + "NN"); },
                    "Name longer than 253 bytes by 3: " + kName254 + "NN"},
        RefusalCase{"rename_outside_windows_1252", Built({kA}),
                    [](const TapeImage& t) { return RenameFile(t, 1, "\x9D"); },
                    "Not Windows-1252 text: \x9D"},
        RefusalCase{"rename_to_nothing", Built({kA}),
                    [](const TapeImage& t) { return RenameFile(t, 1, ""); },
                    "A file name cannot be empty"},
        RefusalCase{"describe_too_long", Built({kA}, "kept"),
                    [](const TapeImage& t) {
                        return SetDescription(t, std::string(kDescriptionSize + 8, 'd'));
                    },
                    "Description longer than 352 bytes by 8"},
        RefusalCase{"describe_with_a_zero_byte", Built({kA}),
                    [](const TapeImage& t) { return SetDescription(t, std::string("a\0b", 3)); },
                    std::string("Not Windows-1252 text: a\0b", 26)},
        RefusalCase{"remove_a_position_not_there", Built({kA, kB}),
                    [](const TapeImage& t) {
                        // Position 1 exists and 3 does not: the whole edit is refused, and file 1
                        // is not removed.
                        return RemoveFiles(t, {1, 3});
                    },
                    "No file position 3: 1 to 2"},
        RefusalCase{"move_to_0", Built({kA, kB}),
                    [](const TapeImage& t) { return MoveFile(t, 1, 0); },
                    "No file position 0: 1 to 2"},
        RefusalCase{"join_past_31_blocks", ThirtyBlocks(),
                    [](const TapeImage& t) {
                        // Each tape fits by itself, but the limit holds for the joined one: 30 + 2
                        // = 32 blocks.
                        return JoinTapes({t, Read(Built({kA}))});
                    },
                    "Too many blocks: the files need 32, a tape holds 31; A.BIN is the first "
                    "that does not fit"},
        RefusalCase{"edit_a_file_that_is_not_a_tape", Pattern(40),
                    [](const TapeImage& t) { return AddFiles(t, {New(kE)}); },
                    "Invalid TAPE file"}),
    [](const auto& info) { return std::string(info.param.label); });

// A tape with a damaged block in B's data, a block before the first header
// and a header block cut short at the end.
struct DamagedTape {
    Bytes orphan = DataBlock(Pattern(20, 7));
    Bytes damaged;
    Bytes cut_header;
    Bytes file;

    // Lays out seven blocks: the orphan is 1, A is 2 and 3, B is 4 to 6 and the cut header is 7.
    // Files count from the first header block, so A is file 1, B is file 2 and the cut header is
    // file 3.
    DamagedTape() {
        Blocks blocks = {orphan};
        for (auto& block : FileBlocks(kA.name, kA.data)) blocks.push_back(block);
        Blocks b = FileBlocks(kB.name, kB.data);
        b[1][3 + 259 + 40] ^= 0x10;  // a byte of the second chunk: its checksum no longer holds
        // Copied after the bit is flipped; a copy taken before would match no block on the tape.
        damaged = b[1];
        blocks.insert(blocks.end(), b.begin(), b.end());
        cut_header = HeaderBlock("CUT");
        // The whole header block for this name has 11 bytes, so 6 leave it without its checksum.
        // It still counts as a file, which one row moves to the front.
        cut_header.resize(6);
        blocks.push_back(cut_header);
        // 0x81 is no Windows-1252 character, so an edit that turned the description into text and
        // back could change it.
        file = TapeImageBytes(blocks, "\x81\xA0 damaged");
    }
};

// An edit here must leave B's data and the cut header on the tape, since the test looks for blocks
// of both in the result.
struct DamageCase {
    const char* label;
    std::function<EditResult(const TapeImage&)> edit;
};

void PrintTo(const DamageCase& row, std::ostream* out) { *out << row.label; }

class EditKeepsDamageTest : public testing::TestWithParam<DamageCase> {};

// Searches by content over blocks 1 to BlockCount(), because an edit may change a block's number
// and offset.
bool HoldsBlock(const TapeImage& image, const Bytes& wanted) {
    for (int32_t k = 1; k <= image.BlockCount(); ++k) {
        const ByteSpan block = image.Block(k);
        if (Bytes(block.begin(), block.end()) == wanted) return true;
    }
    return false;
}

TEST_P(EditKeepsDamageTest, EveryBlockNotTouchedStaysByteForByte) {
    const DamagedTape tape;
    const TapeImage start = Read(tape.file);
    const TapeImage edited = Made(GetParam().edit(start));
    EXPECT_TRUE(HoldsBlock(edited, tape.damaged));
    EXPECT_TRUE(HoldsBlock(edited, tape.cut_header));
    const ByteSpan first = edited.Block(1);
    EXPECT_EQ(Bytes(first.begin(), first.end()), tape.orphan)
        << "blocks before any file stay first";
    EXPECT_EQ(edited.signature, start.signature);
    // The one row that replaces the description is known by its label, so the two must be changed
    // together.
    if (std::string(GetParam().label) != "describe") {
        EXPECT_EQ(edited.description, start.description) << "the description as stored";
    }
    // The table holds where each block starts and then where the last one ends. With n blocks,
    // entry 0 is 0 and entry n is the size of the data area.
    EXPECT_EQ(edited.table[0], 0);
    EXPECT_EQ(edited.table[static_cast<size_t>(edited.BlockCount())],
              static_cast<int32_t>(edited.data.size()));
}

// The renames change lengths: BB is 1 byte longer than B, and AA is 3 shorter than A.BIN. The
// damaged block therefore moves within the data area while its bytes must stay the same.
INSTANTIATE_TEST_SUITE_P(
    Damage, EditKeepsDamageTest,
    testing::Values(
        DamageCase{"add_at_the_end", [](const TapeImage& t) { return AddFiles(t, {New(kE)}); }},
        DamageCase{"add_first", [](const TapeImage& t) { return AddFiles(t, {New(kE)}, 1); }},
        DamageCase{"remove_A", [](const TapeImage& t) { return RemoveFiles(t, {1}); }},
        DamageCase{"rename_B", [](const TapeImage& t) { return RenameFile(t, 2, "BB"); }},
        DamageCase{"rename_A", [](const TapeImage& t) { return RenameFile(t, 1, "AA"); }},
        DamageCase{"move_B_first", [](const TapeImage& t) { return MoveFile(t, 2, 1); }},
        DamageCase{"move_the_cut_header_first",
                   [](const TapeImage& t) { return MoveFile(t, 3, 1); }},
        DamageCase{"describe", [](const TapeImage& t) { return SetDescription(t, "new"); }},
        DamageCase{"join",
                   [](const TapeImage& t) {
                       return JoinTapes({t, Read(Built({kE}))});
                   }}),
    [](const auto& info) { return std::string(info.param.label); });

// A file is its header block and every block up to the next header block.
TEST(EditLayoutTest, AnEmptyBlockGoesWithTheFileBeforeIt) {
    Blocks blocks = FileBlocks(kA.name, kA.data);
    blocks.push_back({});  // after A's data, an empty block: table entries repeat
    for (auto& block : FileBlocks(kB.name, kB.data)) blocks.push_back(block);
    const TapeImage tape = Read(TapeImageBytes(blocks));
    // A's two blocks, the empty one and B's three.
    ASSERT_EQ(tape.BlockCount(), 6);
    // Must take all three blocks before B's header. If the empty one stayed behind, the result
    // would have 4 blocks where Built has 3.
    const TapeImage removed = Made(RemoveFiles(tape, {1}));
    EXPECT_EQ(FileOf(removed), Built({kB}));
}

}  // namespace
