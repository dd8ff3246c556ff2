// SPDX-License-Identifier: GPL-2.0-or-later
// Editing the loaded tape in the tape contents window: each edit shows at
// once and Save writes what the manager's edit makes of the tape, byte for
// byte; a refused edit changes nothing and says why; leaving a tape with edits
// not saved asks; PLAY after a save builds the audio anew.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTest>
#include <QTreeView>
#include <algorithm>
#include <cstdlib>
#include <functional>

#include "deck_harness.h"
#include "deck_key.h"
#include "deck_window.h"
#include "file_dialog.h"
#include "qt_paths.h"
#include "start_up.h"
#include "tape_contents_window.h"
#include "tape_edit.h"
#include "tape_image.h"
#include "tape_layout.h"

namespace {

QByteArray ImageBytes(const TapeImage& image) {
    const TapeHeaderBytes header = image.EncodeHeader();
    QByteArray bytes(reinterpret_cast<const char*>(header.data()), header.size());
    bytes.append(reinterpret_cast<const char*>(image.data.data()),
                 static_cast<qsizetype>(image.data.size()));
    return bytes;
}

std::vector<uint8_t> Pattern(size_t size, int seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + seed);
    return bytes;
}

// As Build lays it out, under a description stored with a byte the deck shows
// translated (0x81 as ü): HELLO.BAS in blocks 1-3, block 3 with a damaged
// chunk, WORLD.BIN in 4-5 and README in 6-7.
TapeImage ThreeFileTape() {
    TapeImage header;
    const std::string description = "J\x81rgen's games";
    std::copy(description.begin(), description.end(), header.description.begin());
    TapeLayout layout(header);
    layout.AddFile("HELLO.BAS", Pattern(5000, 1));
    layout.AddFile("WORLD.BIN", Pattern(300, 2));
    layout.AddFile("README", Pattern(10, 3));
    TapeImage tape = std::move(layout).Finish();
    tape.data[static_cast<size_t>(tape.table[2]) + 10] ^= 0x55;
    return tape;
}

QByteArray OnDisk(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

TapeContentsWindow* Window() { return Part<TapeContentsWindow>("contents_window"); }
const TapeContentsModel* Model() { return Part<TapeContentsModel>("contents_model"); }

// The names of the files the window shows, in order.
QStringList ShownNames() {
    QStringList names;
    const TapeContentsModel* model = Model();
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->item(row)->data(TapeContentsModel::kFileRole).toBool())
            names << model->item(row)->text();
    }
    return names;
}

QStringList NamesOf(const TapeImage& tape) {
    QStringList names;
    for (const TapeFile& file : TapeFiles(tape))
        names << QString::fromStdString(Win1252ToUtf8(file.name.value_or("")));
    return names;
}

// Selects the files at these positions (from 1) of the tape shown, as a user would.
void ChooseFiles(const std::vector<int32_t>& positions) {
    const std::vector<TapeFile> files = TapeFiles(Model()->Tape());
    std::vector<int32_t> headers;
    for (const int32_t position : positions)
        headers.push_back(files[static_cast<size_t>(position) - 1].first_block);
    Window()->SelectFiles(headers);
}

// The Rename and Description dialogs answer with this text (UTF-8).
void AnswerText(const QString& text) {
    text_answer = [text](const QString&, const QString&) { return std::optional<QString>(text); };
}

// A deck with Three.tap loaded and its contents window open.
struct EditDeck {
    explicit EditDeck(const TapeImage& tape = ThreeFileTape()) {
        start.WriteFile("Three.tap", ImageBytes(tape));
        path = start.Folder() + "/Three.tap";
        if (!start.Start()) return;
        OpenHandedTape(path);
        Part("tape_contents")->trigger();
        original = ImageBytes(tape);
        ok = Window()->isVisible() && ShownNames().size() == 3;
    }
    // Writes a file beside the tape; gives its path as the deck holds paths.
    std::string WriteFile(const QString& name, const std::vector<uint8_t>& bytes) const {
        start.WriteFile(name, QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                         static_cast<qsizetype>(bytes.size())));
        return PathFromQt(start.Folder() + "/" + name);
    }
    // Add files... chooses these files, written beside the tape first.
    void AnswerAdd(const std::vector<std::pair<QString, std::vector<uint8_t>>>& files) const {
        std::vector<std::string> paths;
        for (const auto& [name, bytes] : files) paths.push_back(WriteFile(name, bytes));
        file_dialog_answer = [paths](DialogKind kind, FileDialog& dialog) {
            if (kind != DialogKind::kOpen || !dialog.allow_multi_select) return false;
            dialog.files = paths;
            dialog.file_name = paths.front();
            return true;
        };
    }

    DeckStart start;
    QString path;
    QByteArray original;
    bool ok = false;
};

using AddedFiles = std::vector<std::pair<QString, std::vector<uint8_t>>>;

// One action in the window, as a user takes it: the files chosen first (none:
// the choice stays), what its dialog answers, and the action.
struct Step {
    std::vector<int32_t> chosen;
    const char* action;                           // the tool's object name
    std::optional<QString> typed = std::nullopt;  // what Rename or Description is answered
    AddedFiles added = {};                        // what Add files chooses
};

void TakeSteps(const EditDeck& deck, const std::vector<Step>& steps) {
    for (const Step& step : steps) {
        if (!step.chosen.empty()) ChooseFiles(step.chosen);
        if (step.typed) AnswerText(*step.typed);
        if (!step.added.empty()) deck.AnswerAdd(step.added);
        Part(step.action)->trigger();
    }
}

constexpr auto kRemove = "remove_files";
constexpr auto kRename = "rename_file";
constexpr auto kMoveUp = "move_up";
constexpr auto kMoveDown = "move_down";
constexpr auto kAddFiles = "add_files";
constexpr auto kDescribe = "describe_tape";

// One edit made through the window, and what the manager makes of the tape for it.
struct EditCase {
    const char* name;
    std::vector<Step> steps;
    std::function<EditResult(const TapeImage&)> expected;
};

TapeImage Edited(const EditResult& result) {
    return std::holds_alternative<TapeImage>(result) ? std::get<TapeImage>(result) : TapeImage();
}

const std::vector<EditCase>& EditCases() {
    static const std::vector<EditCase> cases = {
        {"remove the damaged file",
         {{{1}, kRemove}},
         [](const TapeImage& tape) { return RemoveFiles(tape, {1}); }},
        {"remove two files",
         {{{1, 3}, kRemove}},
         [](const TapeImage& tape) {
             return RemoveFiles(tape, {1, 3});
         }},
        {"rename",
         {{{2}, kRename, "RENAMED.BIN"}},
         [](const TapeImage& tape) { return RenameFile(tape, 2, "RENAMED.BIN"); }},
        {"rename, typed as UTF-8, into Windows-1252",
         {{{3}, kRename, "CAFÉ"}},
         [](const TapeImage& tape) { return RenameFile(tape, 3, "CAF\xC9"); }},
        {"move up", {{{3}, kMoveUp}}, [](const TapeImage& tape) { return MoveFile(tape, 3, 2); }},
        {"move down",
         {{{1}, kMoveDown}},
         [](const TapeImage& tape) { return MoveFile(tape, 1, 2); }},
        {"add two files at the end",
         {{{}, kAddFiles, std::nullopt, {{"NEW.BIN", Pattern(5000, 4)}, {"Ü.TXT", Pattern(7, 5)}}}},
         [](const TapeImage& tape) {
             return AddFiles(tape, {{"NEW.BIN", Pattern(5000, 4)}, {"\xDC.TXT", Pattern(7, 5)}});
         }},
        {"add after the file chosen",
         {{{1}, kAddFiles, std::nullopt, {{"ONE.BAS", Pattern(40, 6)}}}},
         [](const TapeImage& tape) {
             return AddFiles(tape, {{"ONE.BAS", Pattern(40, 6)}}, 2);
         }},
        {"add an empty file",
         {{{}, kAddFiles, std::nullopt, {{"EMPTY", {}}}}},
         [](const TapeImage& tape) {
             return AddFiles(tape, {{"EMPTY", {}}});
         }},
        {"describe",
         {{{}, kDescribe, "Tapes of 1985, side B"}},
         [](const TapeImage& tape) { return SetDescription(tape, "Tapes of 1985, side B"); }},
        {"edits one after another",
         {{{2}, kRemove}, {{2}, kMoveUp}, {{}, kRename, "FIRST"}},
         [](const TapeImage& tape) {
             return RenameFile(Edited(MoveFile(Edited(RemoveFiles(tape, {2})), 2, 1)), 1, "FIRST");
         }},
    };
    return cases;
}

// One edit the format cannot take, and the text that refuses it.
struct RefusalCase {
    const char* name;
    std::vector<Step> steps;
    QString text;
};

const std::vector<RefusalCase>& RefusalCases() {
    static const std::vector<RefusalCase> cases = {
        {"31 blocks full",
         {{{}, kAddFiles, std::nullopt, {{"BIG.BIN", Pattern(23 * 4096, 7)}}}},
         "Too many blocks: the files need 32, a tape holds 31; BIG.BIN is the first that does "
         "not fit"},
        {"a name too long",
         {{{1}, kRename, QString(254, 'A')}},
         "Name longer than 253 bytes by 1: " + QString(254, 'A')},
        {"a new name outside Windows-1252",
         {{{1}, kRename, "Файл.BAS"}},
         "Not Windows-1252 text: Файл.BAS"},
        {"a file to add named outside Windows-1252",
         {{{}, kAddFiles, std::nullopt, {{"Файл.bin", Pattern(10, 8)}}}},
         "Not Windows-1252 text: Файл.bin"},
        {"an empty name", {{{2}, kRename, ""}}, "A file name cannot be empty"},
        {"a description too long",
         {{{}, kDescribe, QString(353, 'x')}},
         "Description longer than 352 bytes by 1"},
        {"a description outside Windows-1252",
         {{{}, kDescribe, "Кассета"}},
         "Not Windows-1252 text: Кассета"},
    };
    return cases;
}

// One test row per case, by the case's name; the row is its index.
template <class Case>
void AddRows(const std::vector<Case>& cases) {
    QTest::addColumn<int>("row");
    for (size_t i = 0; i < cases.size(); ++i) QTest::newRow(cases[i].name) << static_cast<int>(i);
}

// Ways of leaving a tape with edits not saved.
enum class Way { kCloseWindow, kEject, kLoadAnother, kCloseDeck };

bool AudioServerGiven() { return std::getenv("PULSE_SERVER") != nullptr; }

int Count(const std::string& line) {
    const auto& lines = Deck()->log().Lines();
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

bool WaitForLine(const std::string& line) {
    return QTest::qWaitFor([&] { return Count(line) > 0; }, 60000);
}

// The tape PLAY started is heard, then STOP ends it, and its last notifications have come.
bool HeardThenStopped() {
    if (!WaitForLine("<<PLAYING...>>")) return false;
    Part<DeckKey>("stop_key")->MenuItemClicked();
    const bool stopped = WaitForLine("<<STOPPED>>");
    QTest::qWait(200);
    return stopped;
}

}  // namespace

Q_DECLARE_METATYPE(Way)
Q_DECLARE_METATYPE(UnsavedChoice)

class TapeEditWindowTest : public QObject {
    Q_OBJECT

private slots:
    void EachEditShowsAtOnceAndSaveWritesTheManagersEdit_data() { AddRows(EditCases()); }

    void EachEditShowsAtOnceAndSaveWritesTheManagersEdit() {
        QFETCH(int, row);
        const EditCase& edit = EditCases()[static_cast<size_t>(row)];
        EditDeck deck;
        QVERIFY(deck.ok);
        const TapeReadResult read = LoadTapeImage(PathFromQt(deck.path), DescriptionAs::kStored);
        const EditResult result = edit.expected(std::get<TapeImage>(read));
        QVERIFY(std::holds_alternative<TapeImage>(result));
        const TapeImage& expected = std::get<TapeImage>(result);

        TakeSteps(deck, edit.steps);
        QVERIFY(shown_boxes.empty());
        QCOMPARE(ShownNames(), NamesOf(expected));
        QVERIFY(Window()->HasUnsavedEdits());
        QVERIFY(Window()->isWindowModified());
        QCOMPARE(OnDisk(deck.path), deck.original);  // nothing written before Save

        Part("save_tape")->trigger();
        QCOMPARE(OnDisk(deck.path), ImageBytes(expected));
        QVERIFY(!Window()->HasUnsavedEdits());
        QVERIFY(!Window()->isWindowModified());
        QVERIFY(!Part("save_tape")->isEnabled());
        QVERIFY(Deck()->transport().SignalStale());
        // The deck still holds the tape as it is now on disk.
        QCOMPARE(Part<QLabel>("tape_label")->text(), QString("THREE.TAP"));
        QVERIFY(Part<QLabel>("tape_label")->isVisible());
        const TapeReadResult shown = LoadTapeImage(PathFromQt(deck.path));
        QCOMPARE(ImageBytes(Model()->Tape()), ImageBytes(std::get<TapeImage>(shown)));
        QCOMPARE(Deck()->log().Lines().back(), std::string("Process complete"));
    }

    // Ctrl+S saves, and the output box tells it as the tool tells its edits,
    // each kind of edit under its line.
    void SaveTellsWhatWasDone() {
        EditDeck deck;
        QVERIFY(deck.ok);
        ChooseFiles({1});
        Part("remove_files")->trigger();
        ChooseFiles({1});
        Part("remove_files")->trigger();
        ChooseFiles({1});
        AnswerText("READ.ME");
        Part("rename_file")->trigger();
        Window()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Window()));
        QTest::keyClick(Part<QTreeView>("contents_list"), Qt::Key_S, Qt::ControlModifier);
        const std::vector<std::string> expected = {
            "Processing file:",      "Three.tap",         "J\xFCrgen's games",
            "..File type: EP TAPE",  "..Removing files:", "....HELLO.BAS",
            "....WORLD.BIN",         "..Renaming file:",  "....README to READ.ME",
            "File: Three.tap saved", "Process complete",
        };
        QCOMPARE(Deck()->log().Lines(), expected);
    }

    void ARefusedEditChangesNothingAndSaysWhy_data() { AddRows(RefusalCases()); }

    void ARefusedEditChangesNothingAndSaysWhy() {
        QFETCH(int, row);
        const RefusalCase& refusal = RefusalCases()[static_cast<size_t>(row)];
        EditDeck deck;
        QVERIFY(deck.ok);
        const QByteArray shown = ImageBytes(Model()->Tape());
        TakeSteps(deck, refusal.steps);
        QCOMPARE(shown_boxes.size(), size_t(1));
        QCOMPARE(shown_boxes[0].text, refusal.text);
        QCOMPARE(ImageBytes(Model()->Tape()), shown);
        QVERIFY(!Window()->HasUnsavedEdits());
        QVERIFY(!Part("save_tape")->isEnabled());
        Part("save_tape")->trigger();
        QCOMPARE(OnDisk(deck.path), deck.original);
        // Nothing is asked on leaving: there is nothing to save.
        Part<DeckKey>("eject_key")->MenuItemClicked();
        QVERIFY(!Part<QLabel>("tape_label")->isVisible());
    }

    void TheActionsFollowTheChoice() {
        EditDeck deck;
        QVERIFY(deck.ok);
        const auto enabled = [] {
            QString shown;
            for (QAction* action :
                 {Part("add_files"), Part("remove_files"), Part("rename_file"), Part("move_up"),
                  Part("move_down"), Part("describe_tape"), Part("save_tape")})
                shown += action->isEnabled() ? 'K' : '.';
            return shown;
        };
        QCOMPARE(enabled(), QString("K....K."));
        ChooseFiles({1});
        QCOMPARE(enabled(), QString("KKK.KK."));
        ChooseFiles({3});
        QCOMPARE(enabled(), QString("KKKK.K."));
        ChooseFiles({1, 2});
        QCOMPARE(enabled(), QString("KK...K."));
        // A data block's row stands for its file.
        QTreeView* view = Part<QTreeView>("contents_list");
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                          view->visualRect(Model()->IndexOfBlock(5)).center());
        QCOMPARE(enabled(), QString("KKKKKK."));
        Part("move_up")->trigger();
        QCOMPARE(ShownNames(), QStringList({"WORLD.BIN", "HELLO.BAS", "README"}));
        // The file moved stays chosen, so it moves on.
        QCOMPARE(enabled(), QString("KKK.KKK"));
        unsaved_answer = [](const QString&) { return UnsavedChoice::kCancel; };
        Part<DeckKey>("eject_key")->MenuItemClicked();
        QVERIFY(Part<QLabel>("tape_label")->isVisible());
        unsaved_answer = [](const QString&) { return UnsavedChoice::kDiscard; };
        Part<DeckKey>("eject_key")->MenuItemClicked();
        QCOMPARE(enabled(), QString("......."));
        QCOMPARE(Part<QLabel>("contents_caption")->text(), QString("No tape loaded"));
    }

    // The window edits only a tape loaded from a file: not a recording.
    void NothingIsEditedWithoutATapeLoaded() {
        DeckStart start;
        QVERIFY(start.Start());
        Part("tape_contents")->trigger();
        QVERIFY(!Part("add_files")->isEnabled());
        QVERIFY(!Part("describe_tape")->isEnabled());
        Part("add_files")->trigger();
        Part("describe_tape")->trigger();
        QVERIFY(shown_boxes.empty());
        QVERIFY(Deck()->log().Lines().empty());
    }

    void LeavingEditsNotSavedAsks_data() {
        QTest::addColumn<Way>("way");
        QTest::addColumn<UnsavedChoice>("answer");
        QTest::newRow("closing the window, saved") << Way::kCloseWindow << UnsavedChoice::kSave;
        QTest::newRow("closing the window, dropped")
            << Way::kCloseWindow << UnsavedChoice::kDiscard;
        QTest::newRow("closing the window, kept") << Way::kCloseWindow << UnsavedChoice::kCancel;
        QTest::newRow("EJECT, saved") << Way::kEject << UnsavedChoice::kSave;
        QTest::newRow("EJECT, dropped") << Way::kEject << UnsavedChoice::kDiscard;
        QTest::newRow("EJECT, kept") << Way::kEject << UnsavedChoice::kCancel;
        QTest::newRow("loading another, saved") << Way::kLoadAnother << UnsavedChoice::kSave;
        QTest::newRow("loading another, dropped") << Way::kLoadAnother << UnsavedChoice::kDiscard;
        QTest::newRow("loading another, kept") << Way::kLoadAnother << UnsavedChoice::kCancel;
        // Closing the deck ends the program once the edits are settled; only keeping them is seen.
        QTest::newRow("closing the deck, kept") << Way::kCloseDeck << UnsavedChoice::kCancel;
    }

    void LeavingEditsNotSavedAsks() {
        QFETCH(Way, way);
        QFETCH(UnsavedChoice, answer);
        EditDeck deck;
        QVERIFY(deck.ok);
        deck.start.WriteFile("Other.tap", ImageBytes(TapeImage()));
        const TapeReadResult read = LoadTapeImage(PathFromQt(deck.path), DescriptionAs::kStored);
        const QByteArray removed = ImageBytes(Edited(RemoveFiles(std::get<TapeImage>(read), {1})));
        ChooseFiles({1});
        Part("remove_files")->trigger();
        QStringList asked;
        unsaved_answer = [&](const QString& text) {
            asked << text;
            return answer;
        };
        bool left = false;
        switch (way) {
            case Way::kCloseWindow:
                left = Window()->close();
                break;
            case Way::kEject:
                Part<DeckKey>("eject_key")->MenuItemClicked();
                left = !Part<QLabel>("tape_label")->isVisible();
                break;
            case Way::kLoadAnother:
                OpenHandedTape(deck.start.Folder() + "/Other.tap");
                left = Part<QLabel>("tape_label")->text() == "OTHER.TAP";
                break;
            case Way::kCloseDeck:
                left = Deck()->close();
                break;
        }
        QCOMPARE(asked, QStringList({"Save the changes to Three.tap?"}));
        QCOMPARE(left, answer != UnsavedChoice::kCancel);
        QCOMPARE(OnDisk(deck.path), answer == UnsavedChoice::kSave ? removed : deck.original);
        QCOMPARE(Window()->HasUnsavedEdits(), answer == UnsavedChoice::kCancel);
        if (answer == UnsavedChoice::kCancel)
            QCOMPARE(ShownNames(), QStringList({"WORLD.BIN", "README"}));
        if (way == Way::kCloseWindow && answer == UnsavedChoice::kDiscard)
            QCOMPARE(ShownNames(), QStringList({"HELLO.BAS", "WORLD.BIN", "README"}));
        if (way == Way::kLoadAnother && answer != UnsavedChoice::kCancel)
            QVERIFY(ShownNames().isEmpty());  // the other tape holds no file
    }

    // A tape whose save fails keeps its edits, says why, and is still asked about.
    void ASaveThatFailsKeepsTheEdits() {
        EditDeck deck;
        QVERIFY(deck.ok);
        ChooseFiles({2});
        Part("remove_files")->trigger();
        // A folder where the tape was is never replaced: the save is refused.
        QVERIFY(QFile::remove(deck.path));
        QVERIFY(QDir().mkdir(deck.path));
        Part("save_tape")->trigger();
        QCOMPARE(shown_boxes.size(), size_t(1));
        QVERIFY2(shown_boxes[0].text.startsWith("Can't save TAPE: " + deck.path + ": "),
                 qPrintable(shown_boxes[0].text));
        QCOMPARE(Deck()->log().Lines().back(), std::string("Process TERMINATED"));
        QVERIFY(QFileInfo(deck.path).isDir());
        QVERIFY(Window()->HasUnsavedEdits());
        QVERIFY(Part("save_tape")->isEnabled());
        QVERIFY(QDir().rmdir(deck.path));
        Part("save_tape")->trigger();
        QVERIFY(!Window()->HasUnsavedEdits());
        QCOMPARE(OnDisk(deck.path), ImageBytes(Edited(RemoveFiles(ThreeFileTape(), {2}))));
    }

    // A tape is not edited under the player: the playback runs on as built,
    // and the next PLAY builds the audio of the tape as saved.
    void PlayAfterAnEditBuildsTheAudioAnew() {
        if (!AudioServerGiven()) QSKIP("needs the private audio server (scripts/audio-server.sh)");
        EditDeck deck;
        QVERIFY(deck.ok);
        Part<DeckKey>("play_key")->MenuItemClicked();
        QCOMPARE(Count("..Building audio..."), 1);
        QCOMPARE(Deck()->transport().Blocks().size(), size_t(7));
        QVERIFY(WaitForLine("<<PLAYING...>>"));
        QVERIFY(QTest::qWaitFor([] { return Model()->PlayingBlock() > 0; }, 10000));

        ChooseFiles({1});
        Part("remove_files")->trigger();
        QCOMPARE(Deck()->transport().phase(), Phase::kPlaying);
        QVERIFY(!Model()->Played());
        QTest::qWait(300);
        QCOMPARE(Model()->PlayingBlock(), 0);  // its blocks are not those played
        QVERIFY(!Deck()->PositionText().contains("HELLO.BAS"));
        // Its blocks are not those played either: choosing a file there plays nothing.
        int asked = 0;
        unsaved_answer = [&](const QString&) {
            ++asked;
            return UnsavedChoice::kCancel;
        };
        Window()->Choose(1);
        QCOMPARE(asked, 0);
        Part("save_tape")->trigger();
        QVERIFY(Deck()->transport().SignalStale());
        QCOMPARE(Deck()->transport().phase(), Phase::kPlaying);
        Part<DeckKey>("stop_key")->MenuItemClicked();
        QVERIFY(WaitForLine("<<STOPPED>>"));
        QTest::qWait(200);

        Part<DeckKey>("play_key")->MenuItemClicked();
        QCOMPARE(Count("..Building audio..."), 1);  // the save's lines cleared, then built again
        QCOMPARE(Deck()->transport().Blocks().size(), size_t(4));
        QVERIFY(Model()->Played());
        QVERIFY(HeardThenStopped());

        // Edits not saved are asked about at PLAY: saved, they are built.
        ChooseFiles({1});
        Part("remove_files")->trigger();
        unsaved_answer = [&](const QString&) {
            ++asked;
            return UnsavedChoice::kSave;
        };
        Part<DeckKey>("play_key")->MenuItemClicked();
        QCOMPARE(asked, 1);
        QCOMPARE(Count("..Building audio..."), 1);
        QCOMPARE(Deck()->transport().Blocks().size(), size_t(2));
        QVERIFY(HeardThenStopped());

        // Dropped, the audio built stays good.
        ChooseFiles({1});
        Part("remove_files")->trigger();
        unsaved_answer = [](const QString&) { return UnsavedChoice::kDiscard; };
        Deck()->log().Clear();
        Part<DeckKey>("play_key")->MenuItemClicked();
        QCOMPARE(Count("..Building audio..."), 0);
        QCOMPARE(ShownNames(), QStringList({"README"}));
        QVERIFY(HeardThenStopped());
    }
};

int main(int argc, char** argv) {
    TapeEditWindowTest test;
    return RunDeckTest(argc, argv, test);
}

#include "tape_edit_window_test.moc"
