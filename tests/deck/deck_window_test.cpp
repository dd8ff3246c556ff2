// SPDX-License-Identifier: GPL-2.0-or-later
// The deck window: its state after start-up, the menu, the speed items, the
// output box, the hide toggle, the About box and dragging.
#include "deck_window.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>

#include "about_box.h"
#include "codepage.h"
#include "deck_harness.h"
#include "deck_key.h"
#include "file_dialog.h"
#include "level_meter.h"
#include "output_box.h"
#include "start_up.h"

namespace {

// The menu as text, one line per item: two spaces per level, shortcuts in brackets.
void Dump(const QMenu* menu, int level, QStringList& lines) {
    for (const QAction* item : menu->actions()) {
        QString line = QString(level * 2, ' ') + (item->isSeparator() ? "-" : item->text());
        if (!item->shortcut().isEmpty()) line += " [" + item->shortcut().toString() + "]";
        lines << line;
        // A submenu's items follow its own line one level deeper: Half, two menus down, is at
        // level 2 and gets four spaces.
        if (item->menu()) Dump(item->menu(), level + 1, lines);
    }
}

// Which of RECORD, PLAY, STOP, PAUSE, EJECT are enabled, as "RP..E".
QString Keys() {
    // An enabled key gives K, any other a dot, in the order of DeckKeys, so a deck just started
    // gives "KK...". With no deck standing the text is empty.
    QString keys;
    for (DeckKey* key : DeckKeys()) keys += key->isEnabled() ? 'K' : '.';
    return keys;
}

// A tape image of one 40-byte block, or text that is no tape.
QByteArray TapeOrText(bool tape) {
    if (!tape) return "10 PRINT \"HELLO\"\n";
    QByteArray bytes(512, '\0');
    // The mark is exactly 32 characters long, padded with spaces, so the replacement keeps the
    // header at 512 bytes and the block appended below starts right after it.
    bytes.replace(128, 32, "ENTERPRISE 128K TAPE FILE       ");
    // The same 40 as the count of bytes appended below; the two must change together.
    bytes[4] = 40;
    // The cast keeps the low byte, so the values wrap: i = 7 gives 259, stored as 3. The block is
    // thus neither blank nor a plain count.
    for (int i = 0; i < 40; ++i) bytes.append(static_cast<char>(i * 37));
    return bytes;
}

// What loading a tape and then PLAY leave in the deck, to be compared between ways of loading.
struct Loaded {
    QString label, tool_tip, keys, folder, dialog_file;
    std::string tape_path;
    // label_shown is read after PLAY, stale_after_load before it.
    bool label_shown, stale_after_load;
    std::vector<std::string> lines_after_load, lines_after_play;
    // Dialogs opened beyond the one that the dialog's way needs, so 0 is right for each way.
    int dialogs_asked;
    std::vector<QString> boxes;
    bool operator==(const Loaded&) const = default;
};

enum class Way { kDialog, kCommandLine, kDrop };

// Loads path in a fresh deck the given way, the output box holding a line before, then PLAYs.
Loaded LoadAndPlay(Way way, const QString& path) {
    DeckStart deck;
    Loaded loaded{};
    // A result returned early holds empty texts and false flags, which the callers' checks on the
    // label then reject.
    if (!deck.Start()) return loaded;
    // Gives loading something to clear: without this line an empty log after the load would prove
    // nothing.
    Deck()->log().Report("an earlier line");
    int asked = 0;
    // The answer refers to this call's locals, so nothing may ask for a file after the return; the
    // next DeckStart sets it back to null.
    file_dialog_answer = [&](DialogKind, FileDialog& dialog) {
        ++asked;
        dialog.file_name = path.toStdString();
        // For the other ways a dialog is answered as cancelled: it is counted in asked but cannot
        // load the tape in their place.
        return way == Way::kDialog;
    };
    if (way == Way::kCommandLine) OpenHandedTape(path);
    if (way == Way::kDrop) {
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(path)});
        QDragEnterEvent enter(QPoint(60, 60), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(Deck(), &enter);
        // Events sent by hand reach the deck whatever it answered, so the drop is held back here
        // unless the enter was accepted, as in a real drag.
        if (!enter.isAccepted()) return loaded;
        QDropEvent drop(QPointF(60, 60), Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(Deck(), &drop);
    }
    // The dialog's way loads at PLAY; the others before it.
    if (way != Way::kDialog) {
        // Read before PLAY, which makes the signal and writes its own lines to the log.
        loaded.stale_after_load = Deck()->transport().SignalStale();
        loaded.lines_after_load = Deck()->log().Lines();
    }
    Part<DeckKey>("play_key")->MenuItemClicked();
    if (way == Way::kDialog) {
        // In the dialog's way PLAY loads and plays in one go, so there is no moment between the
        // two to look at; these are the values the other ways are expected to show there.
        loaded.stale_after_load = true;
        loaded.lines_after_load = {};
    }
    loaded.lines_after_play = Deck()->log().Lines();
    loaded.label = Part<QLabel>("tape_label")->text();
    loaded.tool_tip = Part<QLabel>("tape_label")->toolTip();
    loaded.label_shown = Part<QLabel>("tape_label")->isVisible();
    loaded.keys = Keys();
    // Loading moves the process into the tape's folder. DeckStart's destructor goes back to the
    // one before, so the next call does not start from here.
    loaded.folder = QDir::currentPath();
    loaded.tape_path = Deck()->transport().tape_path();
    loaded.dialog_file = QString::fromStdString(Deck()->open_dialog().file_name);
    // DeckStart emptied shown_boxes, so these are the boxes of this run alone.
    for (const ShownBox& box : shown_boxes) loaded.boxes.push_back(box.text);
    loaded.dialogs_asked = asked - (way == Way::kDialog ? 1 : 0);
    // Last, so that the values above are those PLAY left and not those of a closed player.
    Deck()->transport().player().Close();
    return loaded;
}

QPoint BoxPlace() { return Box()->frameGeometry().topLeft(); }

// The box stands at the right edge of the deck, which is 125 wide and has no frame: with the deck
// at 200, 100 the box belongs at 325, 100.
QPoint DockedPlace() { return Deck()->frameGeometry().topLeft() + QPoint(125, 0); }

}  // namespace

// Stands in for the browser: QDesktopServices hands it the addresses it opens.
class Browser : public QObject {
    Q_OBJECT

public slots:
    // setUrlHandler calls this by its name, given as text, so it must stay a slot and be renamed
    // together with the "Open" in the home page test.
    void Open(const QUrl& address) { opened << address; }

public:
    QList<QUrl> opened;
};

// QTest runs the private slots that take no parameters and return nothing, in their order here,
// and calls a slot named with _data first for the rows of its test. Each test starts its own deck,
// so none relies on another. A failed check returns from the slot at once; DeckStart's destructor
// still takes the forms down.
class DeckWindowTest : public QObject {
    Q_OBJECT

private slots:
    void StartsWithRecordAndPlayOnly() {
        DeckStart deck;
        QVERIFY(deck.Start());
        // The size of the deck picture. The docking place, the centring and the snapping distances
        // in the tests below are worked out from these two numbers.
        QCOMPARE(Deck()->size(), QSize(125, 233));
        QVERIFY(Deck()->windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(Part<QLabel>("deck_picture")->pixmap().size(), QSize(125, 233));
        for (DeckKey* on : {Part<DeckKey>("record_key"), Part<DeckKey>("play_key")}) {
            QVERIFY(on->isEnabled());
            QVERIFY(on->menu_item()->isEnabled());
            QCOMPARE(on->cursor().shape(), Qt::PointingHandCursor);
        }
        for (DeckKey* off :
             {Part<DeckKey>("stop_key"), Part<DeckKey>("pause_key"), Part<DeckKey>("eject_key")}) {
            QVERIFY(!off->isEnabled());
            QVERIFY(!off->menu_item()->isEnabled());
            // An off key must also show its off picture, not merely refuse clicks.
            QCOMPARE(off->pixmap().toImage(), off->Look(false).toImage());
        }
        QVERIFY(!Part<QLabel>("tape_label")->isVisible());
        // The label has its place even while hidden; it is the band that the picture test
        // examines.
        QCOMPARE(Part<QLabel>("tape_label")->geometry(), QRect(11, 107, 103, 17));
        QVERIFY(Part("normal_speed")->isChecked());
        QVERIFY(!Part("half_speed")->isChecked() && !Part("max_speed")->isChecked());
        QCOMPARE(Deck()->speed(), Speed::kNormal);
        QVERIFY(!Part("hide_output")->isChecked());
        QVERIFY(!Box()->isVisible());
        QVERIFY(!About()->isVisible());
        // With no tape there is no signal either, and that counts as stale. Tests about staleness
        // must therefore load one first.
        QVERIFY(Deck()->transport().SignalStale());
        QVERIFY(!Deck()->log().hidden);
        QVERIFY(Deck()->transport().tape_path().empty() && Deck()->transport().wave_path().empty());
        // This lies in the private cache folder of the harness, so a test run leaves the user's
        // own temporary files alone.
        QVERIFY(Deck()->transport().temp_folder().ends_with("/vori/TEMP/"));
        // No help file is written here, yet the path is the start folder's.
        QCOMPARE(Deck()->help().help_file, deck.Folder() + "/VORI.hlp");
        QCOMPARE(QString::fromStdString(Deck()->open_dialog().initial_dir), deck.Folder());
        QCOMPARE(QString::fromStdString(Deck()->save_dialog().initial_dir), deck.Folder());
    }

    // A tape from the command line or dropped on the deck is loaded as the open
    // dialog's choice would be; a file that is no tape too, and PLAY then says what it is.
    void ATapeFromOutsideLoadsAsTheDialogsChoice_data() {
        // The way travels as an int, and the test casts it back. A value in a row must have
        // exactly the type of its column, hence the int() below.
        QTest::addColumn<int>("way");
        QTest::addColumn<bool>("tape");
        QTest::newRow("command line, a tape") << int(Way::kCommandLine) << true;
        QTest::newRow("command line, no tape") << int(Way::kCommandLine) << false;
        QTest::newRow("dropped, a tape") << int(Way::kDrop) << true;
        QTest::newRow("dropped, no tape") << int(Way::kDrop) << false;
    }
    void ATapeFromOutsideLoadsAsTheDialogsChoice() {
        QFETCH(int, way);
        QFETCH(bool, tape);
        QTemporaryDir tapes;
        // Mixed case, so that the label GAME.TAP checked below shows the name being put in upper
        // case.
        const QString path = tapes.filePath("Game.Tap");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(TapeOrText(tape));
        // Closed before any deck reads the file, so that the bytes are on disk and not still in
        // the buffer.
        file.close();
        // The dialog's way sets the standard. Its label and folder are checked outright, so that
        // two runs failing alike cannot pass as equal.
        const Loaded expected = LoadAndPlay(Way::kDialog, path);
        QCOMPARE(expected.label, QString("GAME.TAP"));
        QCOMPARE(expected.folder, tapes.path());
        const Loaded loaded = LoadAndPlay(static_cast<Way>(way), path);
        QVERIFY(loaded.lines_after_load.empty());
        QVERIFY(loaded.stale_after_load);
        // The tape is already loaded, so PLAY must not open a dialog.
        QCOMPARE(loaded.dialogs_asked, 0);
        QCOMPARE(loaded.label, expected.label);
        QCOMPARE(loaded.tool_tip, expected.tool_tip);
        QVERIFY(loaded.label_shown);
        QCOMPARE(loaded.keys, expected.keys);
        QCOMPARE(loaded.folder, expected.folder);
        QCOMPARE(loaded.tape_path, expected.tape_path);
        QCOMPARE(loaded.dialog_file, expected.dialog_file);
        QCOMPARE(loaded.lines_after_play, expected.lines_after_play);
        QCOMPARE(loaded.boxes, expected.boxes);
        // Equal logs could both be empty; more than one line shows that PLAY did go to work on the
        // file.
        QVERIFY(loaded.lines_after_play.size() > 1);
    }

    // A tape in a folder and under a name Windows-1252 cannot write loads and
    // plays; its label is its name in upper case, whatever the script.
    void ATapeNamedInAnyScriptLoadsAndPlays() {
        QTemporaryDir root;
        // The tape's folder must exist before the file can be opened in it, as QFile makes no
        // folders. Its name is the one that begins the path below.
        QVERIFY(
            QDir(root.path()).mkdir(QString::fromUtf8("\xD0\x9F\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0")));
        const QString path = root.filePath(
            QString::fromUtf8("\xD0\x9F\xD0\xB0\xD0\xBF\xD0\xBA\xD0\xB0/"
                              "\xD0\xBB\xD0\xB5\xD0\xBD\xD1\x82\xD0\xB0 \xC3\xA9.tap"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(TapeOrText(true));
        file.close();
        for (const Way way : {Way::kCommandLine, Way::kDrop}) {
            const Loaded loaded = LoadAndPlay(way, path);
            QCOMPARE(loaded.label,
                     QString::fromUtf8("\xD0\x9B\xD0\x95\xD0\x9D\xD0\xA2\xD0\x90 \xC3\x89.TAP"));
            // tape_path is in the form the program holds paths in; turned back by PathToDisk it
            // must name the very same file, or the tape could not be opened again.
            QCOMPARE(QString::fromStdString(PathToDisk(loaded.tape_path)), path);
            QVERIFY(loaded.lines_after_play.size() > 1);
            QCOMPARE(loaded.lines_after_play.back(), std::string("Process complete"));
        }
    }

    // A tape named from outside that is no file is refused with its cause, and
    // nothing is loaded: no label, PLAY still asks.
    void ATapeThatIsNoFileIsRefused() {
        DeckStart deck;
        QVERIFY(deck.Start());
        // A folder with a tape's name: it exists, so it passes a mere test for existence and must
        // be refused for the second cause.
        QDir(deck.Folder()).mkdir("FOLDER.TAP");
        for (const auto& [name, why] :
             {std::pair{"NOPE.TAP", "No such file"}, std::pair{"FOLDER.TAP", "Not a file"}}) {
            // One deck serves both names, so the boxes are emptied each time for the count of one
            // to hold.
            shown_boxes.clear();
            OpenHandedTape(deck.Folder() + "/" + name);
            QCOMPARE(shown_boxes.size(), size_t(1));
            QCOMPARE(shown_boxes[0].text, QString(name) + ": " + why);
            // The phase must stay as it was at start-up, for a half-done load would let the next
            // PLAY skip its dialog.
            QCOMPARE(Deck()->transport().phase(), Phase::kNoTape);
            QVERIFY(!Part<QLabel>("tape_label")->isVisible());
        }
    }

    void ADropOfAnythingButOneFileIsRefused() {
        DeckStart deck;
        QVERIFY(deck.Start());
        // Two files, one address that is not local, a path given as mere text, and a single local
        // address that names a folder. Each fails by a different condition.
        QMimeData two, remote, text, folder;
        two.setUrls({QUrl::fromLocalFile("/a.tap"), QUrl::fromLocalFile("/b.tap")});
        remote.setUrls({QUrl("https://example.org/a.tap")});
        text.setText("/a.tap");
        folder.setUrls({QUrl::fromLocalFile(deck.Folder())});
        for (QMimeData* data : {&two, &remote, &text, &folder}) {
            QDragEnterEvent enter(QPoint(60, 60), Qt::CopyAction, data, Qt::LeftButton, {});
            // Set to refused beforehand, so that an accepted event afterwards can only be the
            // deck's doing.
            enter.ignore();
            QApplication::sendEvent(Deck(), &enter);
            QVERIFY(!enter.isAccepted());
            // Sent although the enter was refused, which a real drag would not do: the drop has to
            // refuse such data by itself.
            QDropEvent drop(QPointF(60, 60), Qt::CopyAction, data, Qt::LeftButton, {});
            QApplication::sendEvent(Deck(), &drop);
        }
        QVERIFY(Deck()->transport().tape_path().empty());
        QVERIFY(!Part<QLabel>("tape_label")->isVisible());
    }

    // The help file is the start folder's, else the installed one, wherever the deck starts.
    void HelpIsFoundWhereverTheDeckStarts_data() {
        QTest::addColumn<bool>("in_start_folder");
        QTest::newRow("installed only") << false;
        QTest::newRow("also in the start folder") << true;
    }
    void HelpIsFoundWhereverTheDeckStarts() {
        QFETCH(bool, in_start_folder);
        QTemporaryDir data;
        QVERIFY(QDir(data.path()).mkpath("vori"));
        // Copied to vori/VORI.hlp below a data folder, the place where an installed help file is
        // looked for.
        QVERIFY(QFile::copy(VORI_HELP_FILE, data.filePath("vori/VORI.hlp")));
        const QByteArray previous = qgetenv("XDG_DATA_DIRS");
        // The first folder does not exist, so the search has to go on to the second entry of the
        // list.
        qputenv("XDG_DATA_DIRS", ("/nonexistent:" + data.path()).toUtf8());
        {
            // The deck lives in a block of its own and is gone before the variable gets its old
            // value back.
            DeckStart deck;
            // A page starting with "Here" tells this file from the installed one. It has no anchor
            // for the welcome page, and the help must still open without an error box.
            if (in_start_folder) deck.WriteFile("VORI.hlp", "<a name=\"contents\">Here</a>");
            QVERIFY(deck.Start());
            const QString expected =
                in_start_folder ? deck.Folder() + "/VORI.hlp" : data.filePath("vori/VORI.hlp");
            QCOMPARE(Deck()->help().help_file, expected);
            Part("welcome")->trigger();
            QVERIFY(shown_boxes.empty());
            QVERIFY(Deck()->help().isVisible());
            QCOMPARE(Deck()->help().Browser()->toPlainText().startsWith("Here"), in_start_folder);
            if (!in_start_folder)
                QVERIFY(Deck()->help().Browser()->toPlainText().contains("Welcome to VORI"));
            Deck()->help().hide();
        }
        // A variable that was not set comes back empty, which the XDG base directory rules treat
        // the same.
        qputenv("XDG_DATA_DIRS", previous);
    }

    void TheDeckPictureLiesUnderTheLabelAndTheKeys() {
        DeckStart deck;
        QVERIFY(deck.Start());
        const QImage picture = Part<QLabel>("deck_picture")->pixmap().toImage();
        const QRect band = Part<QLabel>("tape_label")->geometry();
        // QRect's bottomRight is the last pixel inside: for the band at 11, 107 of 103 x 17 it is
        // 113, 123. The picture has the label's background colour there, so the label blends in
        // when it appears.
        for (QPoint corner : {band.topLeft(), band.bottomRight(), band.center()})
            QCOMPARE(picture.pixelColor(corner), QColor(0, 128, 0));
        QCOMPARE(Part<QLabel>("tape_label")->palette().color(QPalette::Window), QColor(0, 128, 0));
    }

    // Exact decoding is off until chosen, repair on until turned off; either choice lasts.
    void TheDecodingChoicesAreRemembered() {
        // Three starts for each item: the first changes the choice, the second finds it changed
        // and changes it back, the third finds the old value. The last step shows that returning
        // to the default is kept as well.
        for (const auto& [item, unset] : {std::pair{"exact_decoder", false},
                                          std::pair{"repair_chunks", true}}) {
            {
                DeckStart deck;
                QVERIFY(deck.Start());
                QVERIFY(Part(item)->isCheckable());
                QCOMPARE(Part(item)->isChecked(), unset);
                Part(item)->trigger();
                QCOMPARE(Part(item)->isChecked(), !unset);
            }
            {
                // kKept leaves the settings file of the last start in place; the block above had
                // to end first, so that its deck is gone by now.
                DeckStart again(Settings::kKept);
                QVERIFY(again.Start());
                QCOMPARE(Part(item)->isChecked(), !unset);
                Part(item)->trigger();
            }
            DeckStart last(Settings::kKept);
            QVERIFY(last.Start());
            QCOMPARE(Part(item)->isChecked(), unset);
        }
    }

    // The speed, the dialogs' last folders and the deck's place last from one start to the next.
    void TheDecksChoicesAreRemembered() {
        // Declared outside the blocks, so that both folders still exist at the second start; a
        // folder that is gone would not be taken up again.
        QTemporaryDir opened, saved;
        {
            DeckStart deck;
            QVERIFY(deck.Start());
            // A fixed screen size makes the drag below come out the same on any display.
            Deck()->SetScreenSize([] { return QSize(1024, 768); });
            Part("max_speed")->trigger();
            file_dialog_answer = [&](DialogKind kind, FileDialog& dialog) {
                // Two different folders, so that mixing up the open and the save dialog would
                // show.
                const QTemporaryDir& folder = kind == DialogKind::kOpen ? opened : saved;
                dialog.file_name = folder.filePath("GAME.TAP").toStdString();
                return true;
            };
            QCOMPARE(Deck()->AskOpen(kOpenTape).size(), size_t(1));
            QVERIFY(Deck()->AskSave("GAME.TAP"));
            Deck()->move(400, 300);
            Deck()->DeckMouseDown(Qt::LeftButton, 10, 10);
            // Mouse places count from the deck's own corner. Here they are -267, -245, which is
            // 277 and 255 back from the press at 10, 10, so the deck goes from 400, 300 to 123,
            // 45. That is far enough from the edges not to snap.
            Deck()->DeckMouseMove(10 + 123 - 400, 10 + 45 - 300);
            Deck()->DeckMouseUp(Qt::LeftButton);
            QCOMPARE(Deck()->pos(), QPoint(123, 45));
        }
        DeckStart again(Settings::kKept);
        QVERIFY(again.Start());
        QCOMPARE(Deck()->speed(), Speed::kMax);
        QVERIFY(Part("max_speed")->isChecked() && !Part("normal_speed")->isChecked());
        QCOMPARE(QString::fromStdString(Deck()->open_dialog().initial_dir), opened.path());
        QCOMPARE(QString::fromStdString(Deck()->save_dialog().initial_dir), saved.path());
        QCOMPARE(Deck()->pos(), QPoint(123, 45));
        // The dialogs still open where the user is sent each time: the last folders only start
        // them.
        QCOMPARE(QString::fromStdString(Deck()->open_dialog().file_name), QString("*.tap"));
    }

    // A place off the screen puts the deck in the middle, a folder gone the start folder in its
    // stead.
    void RememberedPlacesThatNoLongerFitAreLeft() {
        // The second start is given no screen size by the test, so it goes by the real one.
        const QSize screen = QGuiApplication::primaryScreen()->geometry().size();
        {
            // Removed at the end of this block, after the deck, which was made later and so goes
            // first. The second start then finds the remembered folder gone.
            QTemporaryDir gone;
            DeckStart deck;
            QVERIFY(deck.Start());
            file_dialog_answer = [&](DialogKind, FileDialog& dialog) {
                dialog.file_name = gone.filePath("GAME.TAP").toStdString();
                return true;
            };
            QCOMPARE(Deck()->AskOpen(kOpenTape).size(), size_t(1));
            // A pretended large screen lets the deck be dragged to a place that a smaller real
            // screen does not have.
            Deck()->SetScreenSize([] { return QSize(4000, 3000); });
            Deck()->move(3000, 2000);
            Deck()->DeckMouseDown(Qt::LeftButton, 10, 10);
            // Ten further than the press in both directions, so the place left behind is 3010,
            // 2010.
            Deck()->DeckMouseMove(20, 20);
            Deck()->DeckMouseUp(Qt::LeftButton);
        }
        DeckStart again(Settings::kKept);
        QVERIFY(again.Start());
        // The divisions drop a half: a screen of 800 x 600 would give 337, 183.
        QCOMPARE(Deck()->pos(), QPoint((screen.width() - 125) / 2, (screen.height() - 233) / 2));
        QCOMPARE(QString::fromStdString(Deck()->open_dialog().initial_dir), again.Folder());
    }

    void TheMenuHoldsItsTree() {
        DeckStart deck;
        QVERIFY(deck.Start());
        QStringList lines;
        Dump(Part<QMenu>("menu"), 0, lines);
        // The lists are compared whole, so a new, moved or renamed item or another shortcut must
        // be entered here too. The audio device menu has no items under it at this point.
        const QStringList expected = {
            "Commands",
            "  RECORD [Ctrl+R]",
            "  PLAY [Ctrl+P]",
            "  STOP [Ctrl+S]",
            "  PAUSE [Ctrl+U]",
            "  EJECT [Ctrl+E]",
            "Conversion",
            "  Extract a .TAP file",
            "  Build a .TAP file",
            "Save recording...",
            "View",
            "  Tape contents [Ctrl+T]",
            "Settings",
            "  Speed",
            "    Half [Ctrl+H]",
            "    Normal [Ctrl+N]",
            "    Max [Ctrl+M]",
            "  Hide output box",
            "  Exact decoder",
            "  Repair damaged chunks",
            "  Audio device",
            "Help",
            "  Welcome [F1]",
            "  Contents",
            "  -",
            "  VORI Home Page",
            "  -",
            "  About...",
            "-",
            "Minimize",
            "-",
            "Close [Ctrl+X]",
        };
        QCOMPARE(lines, expected);
        QCOMPARE(Part<QMenu>("menu")->defaultAction(), Part("close_deck"));
        QVERIFY(Part("hide_output")->isCheckable());
    }

    void EachSpeedIsARadioItemOfItsOwnGroup() {
        DeckStart deck;
        QVERIFY(deck.Start());
        QSet<QActionGroup*> groups;
        for (QAction* speed : {Part("half_speed"), Part("normal_speed"), Part("max_speed")}) {
            // An exclusive group keeps its ticked action ticked when it is chosen again. With one
            // action in each group, though, Qt does not untick the other speeds; the deck has to
            // do that itself.
            QVERIFY(speed->actionGroup() && speed->actionGroup()->isExclusive());
            QCOMPARE(speed->actionGroup()->actions().size(), 1);
            groups.insert(speed->actionGroup());
        }
        // Three different groups in the set, so no two speeds share one.
        QCOMPARE(groups.size(), 3);
    }

    // The keys each phase of the transport leaves on, and the window shows them.
    void EachPhaseShowsItsKeys() {
        // One letter for each key that is on, left to right: R, P, S, U for PAUSE as in its
        // shortcut, and E.
        const std::pair<Phase, const char*> rows[] = {
            {Phase::kNoTape, "RP..."},           {Phase::kLoaded, ".P..E"},
            {Phase::kStartingPlayback, ".P..E"}, {Phase::kPlaying, "..SU."},
            {Phase::kPaused, "..SU."},           {Phase::kStartingRecording, "R...E"},
            {Phase::kRecording, "..SU."},        {Phase::kRecorded, "R...E"},
            {Phase::kDecoding, "R...E"},
        };
        DeckStart deck;
        QVERIFY(deck.Start());
        QCOMPARE(Keys(), QString("KK..."));
        for (const auto& [phase, keys] : rows) {
            // The rule is checked first, by itself, and then the window that applies it; a failure
            // thus tells which of the two is off.
            const KeysOn on = KeysFor(phase);
            QString said;
            for (const auto& [key, letter] :
                 {std::pair{on.record, 'R'}, std::pair{on.play, 'P'}, std::pair{on.stop, 'S'},
                  std::pair{on.pause, 'U'}, std::pair{on.eject, 'E'}}) {
                said += key ? letter : '.';
            }
            QCOMPARE(said, QString(keys));
            Deck()->ShowPhase(phase);
            // Keys writes K for any key that is on, so the letters are made alike before
            // comparing: "..SU." becomes "..KK.".
            QCOMPARE(Keys(), QString(keys).replace(QRegularExpression("[RPSUE]"), "K"));
        }
    }

    // A tape whose signal PLAY has loaded, with no audio server to play it: PLAY
    // reads the tape, then says that nothing was played.
    static bool LoadSignalWithoutServer(const DeckStart& deck) {
        // Returns true when PLAY has left a fresh signal and the log ends in failure. The
        // parameter keeps QTest from running this helper as a test.
        deck.WriteFile("Game.tap", QByteArray("not a tape image, played as one block"));
        // Names a socket in the deck's folder that nobody has made, so connecting fails at once
        // and no sound is played.
        qputenv("PULSE_SERVER", ("unix:" + deck.Folder() + "/no-server").toUtf8());
        OpenHandedTape(deck.Folder() + "/Game.tap");
        Part<DeckKey>("play_key")->MenuItemClicked();
        qunsetenv("PULSE_SERVER");
        // Both halves count: the signal was made and kept, and it was the playing that failed.
        return !Deck()->transport().SignalStale() &&
               Deck()->log().Lines().back() == "Process TERMINATED";
    }

    void ANewSpeedMovesTheTickAndStalesTheAudio() {
        DeckStart deck;
        QVERIFY(deck.Start());
        // Needed first: the signal is stale from start-up on, so without a fresh one the check
        // after the new speed would prove nothing.
        QVERIFY(LoadSignalWithoutServer(deck));
        Part("half_speed")->trigger();
        QVERIFY(Deck()->transport().SignalStale());
        QCOMPARE(Deck()->speed(), Speed::kHalf);
        QVERIFY(Part("half_speed")->isChecked() && !Part("normal_speed")->isChecked() &&
                !Part("max_speed")->isChecked());
        QVERIFY(LoadSignalWithoutServer(deck));
        // Loading again cleared the log and PLAY made the signal anew, so the speed is named once,
        // by this run alone.
        QCOMPARE(std::count(Deck()->log().Lines().begin(), Deck()->log().Lines().end(),
                            std::string("..Speed: HALF")),
                 1);
        Part("max_speed")->trigger();
        QVERIFY(Deck()->transport().SignalStale());
        QVERIFY(!Part("half_speed")->isChecked() && Part("max_speed")->isChecked());
    }

    void TheTickedSpeedChangesNothing() {
        DeckStart deck;
        QVERIFY(deck.Start());
        // Choosing the ticked speed must neither spoil a fresh signal nor pass a stale one off as
        // fresh, so both are tried.
        for (bool stale : {false, true}) {
            QVERIFY(LoadSignalWithoutServer(deck));
            if (stale) Deck()->transport().MarkStale();
            Part("normal_speed")->trigger();
            QCOMPARE(Deck()->transport().SignalStale(), stale);
            QVERIFY(Deck()->speed() == Speed::kNormal && Part("normal_speed")->isChecked());
            QVERIFY(!Part("half_speed")->isChecked() && !Part("max_speed")->isChecked());
        }
    }

    void AnEmptyReportShowsNothing() {
        DeckStart deck;
        QVERIFY(deck.Start());
        // An empty text is no line: it must neither open the box nor leave a blank row in it.
        Deck()->log().Report("");
        QVERIFY(!Box()->isVisible());
        QVERIFY(Box()->Lines().isEmpty());
    }

    void AReportDocksAndShowsTheBox() {
        DeckStart deck;
        QVERIFY(deck.Start());
        Deck()->move(200, 100);
        Deck()->log().Report("Processing file:");
        QVERIFY(Box()->isVisible());
        QCOMPARE(BoxPlace(), DockedPlace());
        QCOMPARE(Box()->Lines(), QStringList{"Processing file:"});
        // Moved away as a user might do it; the next report has to bring the box back to the
        // deck's side.
        Box()->move(10, 10);
        Deck()->log().Report(std::string("..Block 1"));
        QCOMPARE(BoxPlace(), DockedPlace());
        QCOMPARE(Box()->Lines(), (QStringList{"Processing file:", "..Block 1"}));
    }

    void TheBoxShowsWindows1252TextWhiteOnBlack() {
        DeckStart deck;
        QVERIFY(deck.Start());
        // In Windows-1252 the byte E9 is é and 80 is €. The second differs from Latin-1, so a
        // conversion by the wrong table would show here.
        Deck()->log().Report("caf\xe9 \x80");
        QCOMPARE(Box()->Lines(), QStringList{QString::fromUtf8("café €")});
        const QPalette colours = Box()->findChild<QPlainTextEdit*>("text")->palette();
        QCOMPARE(colours.color(QPalette::Base), QColor(Qt::black));
        QCOMPARE(colours.color(QPalette::Text), QColor(Qt::white));
        QVERIFY(Box()->findChild<QPlainTextEdit*>("text")->isReadOnly());
        QCOMPARE(Box()->windowTitle(), QString("Output box"));
        QCOMPARE(Box()->windowType(), Qt::Tool);
        QCOMPARE(Box()->size(), QSize(142, 211));
    }

    // The box starts at its old size and can be enlarged, never made smaller;
    // a line too long for it stays one row instead of running into the next.
    // The hint beside the level meter: too quiet, clipped, or nothing to say.
    void TheLevelHintSaysWhatIsWrong_data() {
        QTest::addColumn<QByteArray>("samples");
        QTest::addColumn<QString>("hint");
        const auto wave = [](int low, int high, int count) {
            QByteArray samples;
            // Ten samples high, then ten low: a square wave with a period of 20 samples, which is
            // 2205 Hz at 44100 samples a second. 22050 samples make half a second.
            for (int i = 0; i < count; ++i) samples += char(i / 10 % 2 ? low : high);
            return samples;
        };
        QTest::newRow("silence") << QByteArray(22050, char(128)) << "Signal too quiet";
        // Samples are unsigned bytes at rest at 128, so this swings by 2 to either side. It is not
        // silence, yet still too little.
        QTest::newRow("a faint hum") << wave(126, 130, 22050) << "Signal too quiet";
        QTest::newRow("the deck's own signal") << wave(104, 151, 22050) << "";
        // One step short of 0 and 255 at both ends: as loud as a signal can be without touching
        // the limits.
        QTest::newRow("full but not clipped") << wave(1, 254, 22050) << "";
        QTest::newRow("on the rails") << wave(0, 255, 22050) << "Signal clipped";
        // A loud half second, then silence: the latest window tells.
        QTest::newRow("gone quiet")
            << wave(0, 255, 22050) + QByteArray(22050, char(128)) << "Signal too quiet";
        // A single sample at the limit lifts the window out of "too quiet" but is not enough to be
        // called clipping.
        QTest::newRow("one spike") << QByteArray(22049, char(128)) + char(255) << "";
    }
    void TheLevelHintSaysWhatIsWrong() {
        QFETCH(QByteArray, samples);
        QFETCH(QString, hint);
        SignalLevel level(44100);
        // In the device's pieces, whose edges fall anywhere.
        for (qsizetype at = 0; at < samples.size(); at += 1000) {
            const QByteArray piece = samples.mid(at, 1000);
            // QByteArray holds char, which may be signed; read as uint8_t, the byte written as
            // char(255) is 255 again and not -1.
            level.Add({reinterpret_cast<const uint8_t*>(piece.data()),
                       static_cast<size_t>(piece.size())});
        }
        QCOMPARE(QString::fromStdString(level.Hint()), hint);
    }

    void TheBoxGrowsAndKeepsEachLineToARow() {
        DeckStart deck;
        QVERIFY(deck.Start());
        Deck()->log().Report("..File: /a/rather/long/folder/name/for/a/small/box/GAMES.tap saved");
        Deck()->log().Report("Process complete");
        // lineCount counts the rows as laid out, so 2 for two reports means that the long one was
        // not wrapped.
        QCOMPARE(Box()->findChild<QPlainTextEdit*>("text")->document()->lineCount(), 2);
        Box()->resize(400, 300);
        QCOMPARE(Box()->size(), QSize(400, 300));
        // Less than the smallest size in both directions, so the box stops at 142 x 211, the size
        // it starts with.
        Box()->resize(50, 50);
        QCOMPARE(Box()->size(), QSize(142, 211));
        QCOMPARE(Box()->findChild<QPlainTextEdit*>("text")->document()->lineCount(), 2);
    }

    void ReportErrorAddsItsTextAndTerminated_data() {
        QTest::addColumn<uint>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("read tape") << 2u << "Can't read TAPE";
        // 6 is the first code without a text of its own; it and the largest 32-bit value must both
        // fall back to the common text.
        QTest::newRow("first unknown") << 6u << "Error occured.";
        QTest::newRow("largest") << 0xFFFFFFFFu << "Error occured.";
    }
    void ReportErrorAddsItsTextAndTerminated() {
        QFETCH(uint, code);
        QFETCH(QString, text);
        DeckStart deck;
        QVERIFY(deck.Start());
        Deck()->log().ReportError(code);
        QVERIFY(Box()->isVisible());
        QCOMPARE(Box()->Lines(), (QStringList{text, "Process TERMINATED"}));
    }

    void AReportWhileAboutIsOpenAddsItsLine() {
        DeckStart deck;
        QVERIFY(deck.Start());
        // About disables the deck while it is open, but the log must go on taking lines, as for a
        // tape that is still playing.
        Deck()->ShowAbout();
        Deck()->log().Report("..still playing");
        QVERIFY(Box()->isVisible());
        QCOMPARE(Box()->Lines(), QStringList{"..still playing"});
        QVERIFY(!Deck()->isEnabled());
    }

    void AHiddenBoxKeepsItsLines() {
        DeckStart deck;
        QVERIFY(deck.Start());
        Part("hide_output")->trigger();
        Deck()->log().Report("one");
        // One call adds two lines, the text for the code and "Process TERMINATED", so three are
        // kept in the end.
        Deck()->log().ReportError(4);
        QVERIFY(!Box()->isVisible());
        // Moved while the box is hidden, so its place must be worked out when it is shown: 425, 50
        // and not where the deck was before.
        Deck()->move(300, 50);
        Part("hide_output")->trigger();
        QVERIFY(Box()->isVisible());
        QCOMPARE(BoxPlace(), DockedPlace());
        QCOMPARE(Box()->Lines(), (QStringList{"one", "Can't read WAVE", "Process TERMINATED"}));
    }

    void ABoxClosedByTheUserComesBackWithItsLines() {
        DeckStart deck;
        QVERIFY(deck.Start());
        Deck()->log().Report("first");
        // Closing puts the box away for the moment only: the deck stays, the hide item is not
        // ticked, and the next report opens the box again with the earlier line.
        QVERIFY(Box()->close());
        QVERIFY(!Box()->isVisible());
        QVERIFY(Deck()->isVisible());
        QVERIFY(!Part("hide_output")->isChecked());
        Deck()->log().Report("second");
        QVERIFY(Box()->isVisible());
        QCOMPARE(Box()->Lines(), (QStringList{"first", "second"}));
    }

    void AfterHidingAndClearingTheNextReportShowsOnlyItself() {
        DeckStart deck;
        QVERIFY(deck.Start());
        Deck()->log().Report("old");
        // Unlike the hide_output item, this puts the box away without telling the log to stay
        // hidden, so the next report may open it.
        Deck()->HideOutputBox();
        Deck()->log().Clear();
        Deck()->log().Report("new");
        QVERIFY(Box()->isVisible());
        QCOMPARE(Box()->Lines(), QStringList{"new"});
    }

    void HidingTwiceShowsTheEmptyBoxAndAboutFollows() {
        DeckStart deck;
        QVERIFY(deck.Start());
        Part("hide_output")->trigger();
        QVERIFY(Deck()->log().hidden && Part("hide_output")->isChecked());
        // The About item follows the hide item: off while the output is hidden, on again
        // afterwards.
        QVERIFY(!Part("about")->isEnabled());
        QVERIFY(!Box()->isVisible());
        Part("hide_output")->trigger();
        QVERIFY(!Deck()->log().hidden && !Part("hide_output")->isChecked());
        QVERIFY(Part("about")->isEnabled());
        // Turning the item off shows the box at once, even with nothing in it, where a report
        // would need a line to do so.
        QVERIFY(Box()->isVisible());
        QVERIFY(Box()->Lines().isEmpty());
        QCOMPARE(BoxPlace(), DockedPlace());
    }

    void HidingABoxThatEjectHidAlreadyKeepsItHidden() {
        DeckStart deck;
        QVERIFY(deck.Start());
        Deck()->log().Report("line");
        Deck()->HideOutputBox();
        // The item goes by its own tick and not by whether the box can be seen; otherwise this
        // would open the box instead of hiding it.
        Part("hide_output")->trigger();
        QVERIFY(Part("hide_output")->isChecked());
        QVERIFY(!Box()->isVisible());
    }

    void AboutDisablesTheDeckUntilOk() {
        DeckStart deck;
        QVERIFY(deck.Start());
        Part("about")->trigger();
        QVERIFY(About()->isVisible());
        QVERIFY(!Deck()->isEnabled());
        QTest::mouseClick(About()->findChild<QPushButton*>("ok_button"), Qt::LeftButton);
        QVERIFY(!About()->isVisible());
        QVERIFY(Deck()->isEnabled());
    }

    void ShortcutsActOnlyWhileTheDeckTakesInput() {
        DeckStart deck;
        QVERIFY(deck.Start());
        Deck()->activateWindow();
        // Qt takes a shortcut only in the active window, so the test waits until the deck has
        // become that.
        QVERIFY(QTest::qWaitForWindowActive(Deck()));
        Deck()->ShowAbout();
        QTest::keyClick(Deck(), Qt::Key_H, Qt::ControlModifier);
        // Ctrl+H would make it half speed; with About open it must do nothing.
        QCOMPARE(Deck()->speed(), Speed::kNormal);
        About()->OkClicked();
        Deck()->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Deck()));
        // The same key again as a counter-check: it works now, so it was About that stopped it
        // before and not a key press that went astray.
        QTest::keyClick(Deck(), Qt::Key_H, Qt::ControlModifier);
        QCOMPARE(Deck()->speed(), Speed::kHalf);
    }

    void TheConversionMenuBuildsAndExtractsATape() {
        DeckStart deck;
        QVERIFY(deck.Start());
        deck.WriteFile("files/HELLO.BAS", "10 PRINT \"HELLO\"");
        // Build asks for the files, then where to save; Extract asks for the tape.
        QStringList answers = {"files/HELLO.BAS", "GAMES.tap", "GAMES.tap"};
        file_dialog_answer = [&](DialogKind, FileDialog& dialog) {
            // Each dialog takes the next answer, so the order is part of the test: the files to
            // build from, the tape to save, the tape to extract.
            dialog.file_name = (deck.Folder() + "/" + answers.takeFirst()).toStdString();
            dialog.files = {dialog.file_name};
            return true;
        };
        Part("build")->trigger();
        QVERIFY(Box()->isVisible());
        QCOMPARE(Box()->Lines().last(), QString("Process complete"));
        QVERIFY(Box()->Lines().contains("File: GAMES.tap saved"));
        Part("extract")->trigger();
        // The answer refers to locals of this test, so it is dropped as soon as the last dialog
        // has been asked.
        file_dialog_answer = nullptr;
        // None left over means that all three dialogs were opened.
        QVERIFY(answers.isEmpty());
        QCOMPARE(Box()->Lines().last(), QString("Process complete"));
        // The files of GAMES.tap go into a folder GAMES beside it. The content must come back byte
        // for byte, without padding or an added line end.
        QFile extracted(deck.Folder() + "/GAMES/HELLO.BAS");
        QVERIFY(extracted.open(QIODevice::ReadOnly));
        QCOMPARE(extracted.readAll(), QByteArray("10 PRINT \"HELLO\""));
    }

    void TheHomePageOpensInTheBrowser() {
        DeckStart deck;
        QVERIFY(deck.Start());
        Browser browser;
        // From here on https addresses go to the local object instead of a real browser. The
        // handler must be taken out again before that object is gone.
        QDesktopServices::setUrlHandler("https", &browser, "Open");
        Deck()->SetHomePageUrl("https://example.org/vori/");
        Part("home_page")->trigger();
        QDesktopServices::unsetUrlHandler("https");
        // A list of one: the address was opened once, and as it was set.
        QCOMPARE(browser.opened, QList<QUrl>{QUrl("https://example.org/vori/")});
    }

    void MinimizeTakesTheDeckOffTheScreenAndASecondStartBringsItBack() {
        DeckStart deck;
        QVERIFY(deck.Start());
        Part("minimize")->trigger();
        QVERIFY(Deck()->isMinimized());
        // Called directly; no second process or socket takes part in this test.
        BringDeckToFront();
        QVERIFY(!Deck()->isMinimized());
        QVERIFY(Deck()->isVisible());
    }

    void ClosingAboutByItsTitleBarEnablesTheDeck() {
        DeckStart deck;
        QVERIFY(deck.Start());
        Deck()->ShowAbout();
        // This way out does not pass through the OK button, so enabling the deck must not hang on
        // that button alone.
        QVERIFY(About()->close());
        QVERIFY(!About()->isVisible());
        QVERIFY(Deck()->isEnabled());
    }

    void TheAboutBoxHasItsLayout() {
        DeckStart deck;
        QVERIFY(deck.Start());
        QCOMPARE(About()->size(), QSize(279, 267));
        QCOMPARE(About()->findChild<QPushButton*>("ok_button")->geometry(),
                 QRect(200, 232, 73, 25));
        QCOMPARE(About()->findChild<QPushButton*>("ok_button")->text(), QString("OK"));
        QCOMPARE(About()->findChild<QLabel*>("logo")->geometry(), QRect(80, 8, 159, 56));
        QCOMPARE(About()->findChild<QLabel*>("icon")->geometry(), QRect(16, 24, 32, 32));
        QStringList texts;
        // Labels that show a picture have no text and are left out.
        for (const QLabel* label : About()->findChildren<QLabel*>())
            if (!label->text().isEmpty()) texts << label->text();
        QVERIFY(texts.contains("ENTERPRISE 128k home computer"));
        QVERIFY(texts.contains("Tape File <-> Image File converter"));
    }

    void Dragging_data() {
        QTest::addColumn<bool>("box_shown");
        QTest::addColumn<QPoint>("wanted");
        QTest::addColumn<QPoint>("expected");
        // The screen is 1024 x 768; the deck 125 x 233. An expected left of -1 is
        // 1024 - 125 - the box's outer width.
        QTest::newRow("19 snaps to 0") << false << QPoint(19, 19) << QPoint(0, 0);
        QTest::newRow("20 stays") << false << QPoint(20, 20) << QPoint(20, 20);
        QTest::newRow("negative snaps to 0") << false << QPoint(-40, -3) << QPoint(0, 0);
        QTest::newRow("879 stays") << false << QPoint(879, 300) << QPoint(879, 300);
        QTest::newRow("880 snaps right") << false << QPoint(880, 300) << QPoint(899, 300);
        QTest::newRow("far right") << false << QPoint(2000, 300) << QPoint(899, 300);
        QTest::newRow("515 stays at the bottom") << false << QPoint(300, 515) << QPoint(300, 515);
        QTest::newRow("516 snaps to the bottom") << false << QPoint(300, 516) << QPoint(300, 535);
        QTest::newRow("box: middle stays") << true << QPoint(400, 300) << QPoint(400, 300);
        // The deck and the box must fit together, so the limit lies further left: 757 for a box
        // 142 wide. The wanted 879 is beyond it.
        QTest::newRow("box: 879 snaps short of the edge")
            << true << QPoint(879, 300) << QPoint(-1, 300);
    }
    void Dragging() {
        QFETCH(bool, box_shown);
        QFETCH(QPoint, wanted);
        QFETCH(QPoint, expected);
        DeckStart deck;
        QVERIFY(deck.Start());
        Deck()->SetScreenSize([] { return QSize(1024, 768); });
        if (box_shown) Deck()->log().Report("box");
        // Measured rather than fixed, as the frame around the box depends on the platform.
        const int box_width = box_shown ? Box()->frameGeometry().width() : 0;
        if (expected.x() == -1) expected.setX(1024 - 125 - box_width);
        Deck()->move(400, 300);
        Deck()->DeckMouseDown(Qt::LeftButton, 60, 70);
        // Undoes the deck's own place: for a wanted 19, 19 the mouse is at -321, -211, which is
        // 381 and 281 back from the press, so the deck would land at 19, 19 before any snapping.
        Deck()->DeckMouseMove(60 + wanted.x() - 400, 70 + wanted.y() - 300);
        QCOMPARE(Deck()->frameGeometry().topLeft(), expected);
        // The box has to follow the deck during the drag, not only once the button is let go.
        if (box_shown) QCOMPARE(BoxPlace(), DockedPlace());
    }

    void ARightClickAnywhereOpensThePopupMenu() {
        DeckStart deck;
        QVERIFY(deck.Start());
        // The label is hidden until a tape is named, and it is one of the places clicked below.
        Deck()->ShowTapeLabel("GAMES.TAP");
        // stop_key is off without a tape, so a disabled key is tried as well.
        for (QWidget* place : std::initializer_list<QWidget*>{
                 Deck(), Part<QLabel>("deck_picture"), Part<QLabel>("tape_label"),
                 Part<DeckKey>("play_key"), Part<DeckKey>("stop_key")}) {
            QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(2, 2),
                                    place->mapToGlobal(QPoint(2, 2)));
            QApplication::sendEvent(place, &click);
            // sendEvent has already returned, so opening the menu must not wait for a choice. The
            // class name tells which place failed.
            QVERIFY2(Part<QMenu>("menu")->isVisible(),
                     qPrintable(place->metaObject()->className()));
            // Put away each time, so that the next place has to open the menu itself.
            Part<QMenu>("menu")->hide();
        }
    }

    void OnlyTheLeftButtonDrags() {
        DeckStart deck;
        QVERIFY(deck.Start());
        Deck()->move(400, 300);
        for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
            Deck()->DeckMouseDown(button, 10, 10);
            Deck()->DeckMouseMove(50, 50);
            QCOMPARE(Deck()->pos(), QPoint(400, 300));
        }
        Deck()->DeckMouseDown(Qt::LeftButton, 10, 10);
        // Letting go of another button must not end a drag that the left one began.
        Deck()->DeckMouseUp(Qt::RightButton);
        QVERIFY(Deck()->DragStart().has_value());
        Deck()->DeckMouseUp(Qt::LeftButton);
        Deck()->DeckMouseMove(50, 50);
        QCOMPARE(Deck()->pos(), QPoint(400, 300));
    }

    void APressOnTheWindowStartsADragButNotOnTheShownLabel() {
        DeckStart deck;
        QVERIFY(deck.Start());
        const QPoint start(300, 200);
        Deck()->move(start);
        // A place above the label's band, which begins at 107 down.
        QTest::mousePress(Deck(), Qt::LeftButton, {}, QPoint(60, 30));
        QVERIFY(Deck()->DragStart().has_value());
        QCOMPARE(Deck()->DragStart().value_or(QPoint(-1, -1)), QPoint(60, 30));
        QTest::mouseMove(Deck(), QPoint(90, 50));
        // From 60, 30 to 90, 50 is 30 across and 20 down, so the deck stands at 330, 220.
        QCOMPARE(Deck()->pos(), start + QPoint(30, 20));
        QTest::mouseRelease(Deck(), Qt::LeftButton, {}, QPoint(60, 30));
        QVERIFY(!Deck()->DragStart());
        // Shown first, as a hidden label takes no clicks. A press on it must not start a drag.
        Deck()->ShowTapeLabel("GAMES.TAP");
        QTest::mousePress(Part<QLabel>("tape_label"), Qt::LeftButton, {}, QPoint(5, 5));
        QVERIFY(!Deck()->DragStart());
    }
};

// The test object is a plain QObject, so it may be made before the application, which RunDeckTest
// creates once the private home is set. The result is 0 when every test has passed.
int main(int argc, char** argv) {
    DeckWindowTest test;
    return RunDeckTest(argc, argv, test);
}

#include "deck_window_test.moc"
