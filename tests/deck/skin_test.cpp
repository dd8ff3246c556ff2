// SPDX-License-Identifier: GPL-2.0-or-later
// The five keys: their looks from the Skin folder or the built-in bitmaps,
// enabling and disabling, and what a press on them does.
#include <QAction>
#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QMouseEvent>
#include <QTest>

#include "artwork.h"
#include "deck_harness.h"
#include "deck_key.h"
#include "deck_window.h"
#include "file_dialog.h"
#include "tape_counter.h"

namespace {

// Starts whole decks on made-up Skin folders and checks the keys, the deck picture and the counter
// by their pixels, geometry and effects. A test creates a DeckStart, writes its skin files and
// only then calls Start, after which Deck, DeckKeys and Part reach the running window. The skin
// files are bitmaps of a single colour made in memory here, so one pixel is enough to tell which
// file a look came from. Tests that need a key's command answer the file dialog themselves and
// count how often it was asked.
QByteArray Bitmap(QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

// Compares the widget's size as well as its picture, so a key that took a new look without
// resizing to it does not pass.
bool Shows(const DeckKey* key, const QPixmap& look) {
    return key->pixmap().toImage() == look.toImage() && key->size() == look.size();
}

// One corner pixel speaks for the whole picture, which holds only for the single-colour bitmaps of
// these tests.
QColor Colour(const QPixmap& picture) { return picture.toImage().pixelColor(0, 0); }

}  // namespace

class SkinTest : public QObject {
    Q_OBJECT

private slots:
    // The counter's digits are drawn over the picture in its own colours: at
    // 000 the built-in deck looks as its picture, and a skin's paper stays.
    void TheCounterIsDrawnOverThePictureInItsColours() {
        {
            // The inner block ends this deck before the second one starts with a skin.
            DeckStart deck;
            QVERIFY(deck.Start());
            const QImage shown = Deck()->grab().toImage();
            const QImage picture = LoadBuiltInBitmap("DECK").toImage();
            for (int digit = 0; digit < 3; ++digit) {
                const QRect window = TapeCounter::DigitWindow(digit);
                // QImage's comparison takes differing formats as unequal, so the picture is first
                // brought to the format of the grab.
                QCOMPARE(shown.copy(window), picture.copy(window).convertToFormat(shown.format()));
            }
            // The counter has three digits and keeps the remainder: 1207 becomes 207.
            Part<TapeCounter>("counter")->SetValue(1207);
            QCOMPARE(Part<TapeCounter>("counter")->Value(), 207);
            const QImage turned = Deck()->grab().toImage();
            // The middle digit of 207 is 0, as it was at 000, so its window must not have changed,
            // while the last one went from 0 to 7.
            const QRect zero = TapeCounter::DigitWindow(1);
            QCOMPARE(turned.copy(zero), shown.copy(zero));
            QVERIFY(turned.copy(TapeCounter::DigitWindow(2)) !=
                    shown.copy(TapeCounter::DigitWindow(2)));
        }
        DeckStart deck;
        const QColor paper(200, 100, 50);
        deck.WriteFile("Skin/DECK.BMP", Bitmap(QSize(125, 233), paper));
        QVERIFY(deck.Start());
        // Puts a "1" into the first window and a "0" into the second, the two shapes probed below.
        Part<TapeCounter>("counter")->SetValue(100);
        const QImage shown = Deck()->grab().toImage();
        const QPoint corner = TapeCounter::DigitWindow(0).topLeft();
        QCOMPARE(shown.pixelColor(corner), paper);
        // A "1" from the top of its stem; with paper and ink alike, the ink is white.
        QCOMPARE(shown.pixelColor(corner + QPoint(5, 3)), QColor(Qt::white));
        // Two pixels to the left of the stem: still paper, so the digit is drawn without a
        // background of its own.
        QCOMPARE(shown.pixelColor(corner + QPoint(3, 3)), paper);
        QCOMPARE(shown.pixelColor(TapeCounter::DigitWindow(1).topLeft() + QPoint(4, 3)),
                 QColor(Qt::white));
    }

    void KeysStandInOneRowAt199() {
        DeckStart deck;
        QVERIFY(deck.Start());
        // The order is that of the row from left to right; other tests pick keys by this index.
        const std::vector<DeckKey*> keys = DeckKeys();
        const char* names[] = {"RECORD", "PLAY", "STOP", "PAUSE", "EJECT"};
        QCOMPARE(keys.size(), size_t(5));
        for (int n = 0; n < 5; ++n) {
            // Each key is 20 wide with a gap of 1, hence the step of 21: STOP, with n = 2, stands
            // at 10 + 42 = 52.
            QCOMPARE(keys[n]->geometry(), QRect(10 + 21 * n, 199, 20, 33));
            QCOMPARE(keys[n]->toolTip(), QString(names[n]));
            QCOMPARE(keys[n]->menu_item()->text(), QString(names[n]));
            QCOMPARE(keys[n]->Look(true).toImage(), LoadBuiltInBitmap(names[n]).toImage());
            QCOMPARE(keys[n]->Look(false).toImage(), LoadBuiltInBitmap("DISABLED").toImage());
        }
    }

    // Each key runs the operation it is named for, told by what the operation
    // leaves on a deck where none of the five reaches the audio device: RECORD
    // finds no temporary folder, PLAY asks for a tape, STOP finds no device
    // open, PAUSE finds nothing playing and changes nothing, EJECT empties the box.
    void EachKeyRunsItsOwnOperation() {
        const char* operations[] = {"record", "play", "stop", "pause", "eject"};
        for (int n = 0; n < 5; ++n) {
            // A fresh deck for each key, as the operations leave lines and boxes behind. The PAUSE
            // case wants shown_boxes empty although STOP filled it one round earlier, so it counts
            // on a new deck start clearing them.
            DeckStart deck;
            QVERIFY(deck.Start());
            int asked = 0;
            file_dialog_answer = [&asked](DialogKind, FileDialog&) {
                ++asked;
                return false;
            };
            Deck()->transport().SetTempFolder((deck.Folder() + "/missing/").toStdString());
            Deck()->transport().player().file_name = (deck.Folder() + "/never.wav").toStdString();
            // A marker that tells the outcomes apart: PAUSE leaves it alone, EJECT empties the
            // log, and RECORD begins the log anew with its own first line.
            Deck()->log().Report("before");
            // Calls the command directly, because a key such as STOP is disabled on a fresh deck
            // and would not take a mouse click.
            DeckKeys()[n]->MenuItemClicked();
            const std::vector<std::string>& lines = Deck()->log().Lines();
            QString ran;
            if (!lines.empty() && lines.front() == "Generating file:")
                ran = "record";
            else if (asked == 1)
                ran = "play";
            else if (shown_boxes.size() == 1 && shown_boxes[0].text == "No MCI device open")
                ran = "stop";
            else if (lines == std::vector<std::string>{"before"} && shown_boxes.empty())
                ran = "pause";
            else if (lines.empty())
                ran = "eject";
            // When no outcome matched, ran is still empty and the comparison fails with the name
            // of the expected operation.
            QCOMPARE(ran, QString(operations[n]));
        }
    }

    void EnableAndDisableSwitchLookItemAndCursor() {
        DeckStart deck;
        QVERIFY(deck.Start());
        DeckKey* stop = Part<DeckKey>("stop_key");
        // The second round repeats the call on a key already in that state, which must change
        // nothing.
        for (int round = 0; round < 2; ++round) {
            stop->Enable();
            QVERIFY(stop->isEnabled() && stop->menu_item()->isEnabled());
            QVERIFY(Shows(stop, stop->Look(true)));
            QCOMPARE(stop->cursor().shape(), Qt::PointingHandCursor);
        }
        for (int round = 0; round < 2; ++round) {
            stop->Disable();
            QVERIFY(!stop->isEnabled() && !stop->menu_item()->isEnabled());
            QVERIFY(Shows(stop, stop->Look(false)));
            QCOMPARE(stop->cursor().shape(), Qt::ForbiddenCursor);
        }
    }

    // Qt's styles grey out the pixmap of a disabled label. The keys have a look of their own for
    // that state, so they must be painted pixel for pixel.
    void LooksArePaintedAsTheyAreWhileDisabled() {
        DeckStart deck;
        QVERIFY(deck.Start());
        const auto painted = [](QWidget* widget) {
            return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
        };
        const auto look = [](const QPixmap& picture) {
            return picture.toImage().convertToFormat(QImage::Format_RGB32);
        };
        QCOMPARE(painted(Part<DeckKey>("stop_key")), look(Part<DeckKey>("stop_key")->Look(false)));
        // Disabling the window disables its children too, without a call to their Disable. PLAY
        // therefore keeps its enabled look and must show it ungreyed.
        Deck()->setEnabled(false);
        QCOMPARE(painted(Part<DeckKey>("play_key")), look(Part<DeckKey>("play_key")->Look(true)));
        QCOMPARE(painted(Part<QLabel>("deck_picture")), look(LoadBuiltInBitmap("DECK")));
    }

    void AKeyWithItsOwnFileTakesBothLooksFromFiles() {
        DeckStart deck;
        deck.WriteFile("Skin/PLAY.BMP", Bitmap({20, 33}, Qt::red));
        deck.WriteFile("Skin/EJECT.BMP", Bitmap({20, 33}, Qt::blue));
        deck.WriteFile("Skin/DISABLED.BMP", Bitmap({20, 33}, Qt::yellow));
        QVERIFY(deck.Start());
        DeckKey* play = Part<DeckKey>("play_key");
        QCOMPARE(Colour(play->Look(true)), QColor(Qt::red));
        QCOMPARE(Colour(play->Look(false)), QColor(Qt::yellow));
        QCOMPARE(Colour(Part<DeckKey>("eject_key")->Look(true)), QColor(Qt::blue));
        // EJECT is disabled on a fresh deck, so it shows the yellow look straight after the start.
        QVERIFY(Shows(Part<DeckKey>("eject_key"), Part<DeckKey>("eject_key")->Look(false)));
        // Keys without a file of their own ignore the skin's DISABLED.BMP and keep the built-in
        // look for both states.
        for (const DeckKey* built_in :
             {Part<DeckKey>("record_key"), Part<DeckKey>("stop_key"), Part<DeckKey>("pause_key")})
            QCOMPARE(built_in->Look(false).toImage(), LoadBuiltInBitmap("DISABLED").toImage());
        QCOMPARE(Part<DeckKey>("record_key")->Look(true).toImage(),
                 LoadBuiltInBitmap("RECORD").toImage());
    }

    void AnotherSizeResizesTheKeyAtItsCorner() {
        DeckStart deck;
        deck.WriteFile("Skin/STOP.BMP", Bitmap({30, 40}, Qt::green));
        // Differs in size from the enabled look as well, so every switch of state has to resize
        // the key.
        deck.WriteFile("Skin/DISABLED.BMP", Bitmap({16, 20}, Qt::gray));
        QVERIFY(deck.Start());
        DeckKey* stop = Part<DeckKey>("stop_key");
        // The deck starts with STOP disabled, hence the 16 by 20 look. The corner (52, 199) stays
        // fixed through all changes.
        QCOMPARE(stop->geometry(), QRect(52, 199, 16, 20));
        stop->Enable();
        QCOMPARE(stop->geometry(), QRect(52, 199, 30, 40));
        stop->Disable();
        QCOMPARE(stop->geometry(), QRect(52, 199, 16, 20));
    }

    void ABrokenSkinEndsStartUp_data() {
        QTest::addColumn<QString>("own_file");
        QTest::addColumn<QByteArray>("own_content");
        QTest::addColumn<QByteArray>("disabled_content");
        QTest::addColumn<QString>("named");
        const QByteArray good = Bitmap({20, 33}, Qt::red);
        // An empty disabled_content means that the file is not written at all. A key with its own
        // file cannot do without it, so the message names DISABLED.
        QTest::newRow("no DISABLED.BMP") << "Skin/PAUSE.BMP" << good << QByteArray() << "DISABLED";
        QTest::newRow("DISABLED.BMP not a bitmap")
            << "Skin/PAUSE.BMP" << good << QByteArray("not a picture") << "DISABLED";
        // Begins with the "BM" signature of a real bitmap, so looking at the first two bytes would
        // not be enough to reject it.
        QTest::newRow("the key's own file not a bitmap")
            << "Skin/PAUSE.BMP" << QByteArray("BM garbage") << good << "PAUSE";
        // The deck picture needs no DISABLED.BMP, so its absence here is no second fault and the
        // message names DECK.
        QTest::newRow("DECK.BMP not a bitmap")
            << "Skin/DECK.BMP" << QByteArray("junk") << QByteArray() << "DECK";
    }
    void ABrokenSkinEndsStartUp() {
        QFETCH(QString, own_file);
        QFETCH(QByteArray, own_content);
        QFETCH(QByteArray, disabled_content);
        QFETCH(QString, named);
        DeckStart deck;
        deck.WriteFile(own_file, own_content);
        if (!disabled_content.isEmpty()) deck.WriteFile("Skin/DISABLED.BMP", disabled_content);
        QVERIFY(!deck.Start());
        // A failed start leaves neither a window nor keys, and exactly one box: start-up ends at
        // the first bad file instead of reporting several.
        QVERIFY(!Deck());
        QVERIFY(DeckKeys().empty());
        QCOMPARE(shown_boxes.size(), size_t(1));
        QCOMPARE(shown_boxes[0].caption, QString("VORI 2.11"));
        QVERIFY2(shown_boxes[0].text.contains(named), qPrintable(shown_boxes[0].text));
    }

    void ASkinDeckReplacesThePicture() {
        DeckStart deck;
        deck.WriteFile("Skin/DECK.BMP", Bitmap({125, 233}, Qt::darkCyan));
        QVERIFY(deck.Start());
        QCOMPARE(Part<QLabel>("deck_picture")->pixmap().toImage().pixelColor(60, 60),
                 QColor(Qt::darkCyan));
        // DECK.BMP replaces the picture alone; PLAY has no file of its own and stays built-in.
        QCOMPARE(Part<DeckKey>("play_key")->Look(true).toImage(),
                 LoadBuiltInBitmap("PLAY").toImage());
    }

    void APressOnAnEnabledKeyStartsNoDrag() {
        DeckStart deck;
        QVERIFY(deck.Start());
        DeckKey* play = Part<DeckKey>("play_key");
        // Set before the press, since the command of PLAY would otherwise have no prepared answer
        // when the click completes.
        file_dialog_answer = [](DialogKind, FileDialog&) { return false; };  // PLAY asks for a tape
        QTest::mousePress(play, Qt::LeftButton, {}, QPoint(5, 5));
        // Checked while the button is still down, as a drag would be under way only between press
        // and release.
        QVERIFY(!Deck()->DragStart());
        QTest::mouseRelease(play, Qt::LeftButton, {}, QPoint(5, 5));
    }

    void ADoubleClickOnAKeyRunsItsCommandOnce() {
        DeckStart deck;
        QVERIFY(deck.Start());
        DeckKey* play = Part<DeckKey>("play_key");
        int asked = 0;
        file_dialog_answer = [&asked](DialogKind, FileDialog&) {
            ++asked;
            return false;
        };
        // A double-click reaches the key as press, release, double-click, release.
        QTest::mouseClick(play, Qt::LeftButton, {}, QPoint(5, 5));
        // Built by hand because the event stands in place of the second press, and mouseClick
        // sends only a press and a release.
        QMouseEvent second(QEvent::MouseButtonDblClick, QPointF(5, 5),
                           play->mapToGlobal(QPointF(5, 5)), Qt::LeftButton, Qt::LeftButton,
                           Qt::NoModifier);
        QApplication::sendEvent(play, &second);
        QTest::mouseRelease(play, Qt::LeftButton, {}, QPoint(5, 5));
        // The release after the double-click must not count as a click of its own.
        QCOMPARE(asked, 1);
        // An ordinary click afterwards works again, so the double-click leaves no lasting state
        // that swallows commands.
        QTest::mouseClick(play, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(asked, 2);
    }

    void APressOnADisabledKeyDragsTheDeck() {
        DeckStart deck;
        QVERIFY(deck.Start());
        DeckKey* stop = Part<DeckKey>("stop_key");
        // Sent to the window, not to the key, to play a press that a disabled key lets through.
        // The point is in the window's coordinates, as geometry() is relative to the parent: for
        // the built-in STOP it is (61, 215).
        QTest::mousePress(Deck(), Qt::LeftButton, {}, stop->geometry().center());
        QVERIFY(Deck()->DragStart().has_value());
        QCOMPARE(Deck()->DragStart().value_or(QPoint(-1, -1)), stop->geometry().center());
        QTest::mouseRelease(Deck(), Qt::LeftButton, {}, stop->geometry().center());
    }
};

int main(int argc, char** argv) {
    SkinTest test;
    return RunDeckTest(argc, argv, test);
}

#include "skin_test.moc"
