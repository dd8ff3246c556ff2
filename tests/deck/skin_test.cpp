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
#include "ep_button.h"
#include "file_dialog.h"
#include "main_window.h"

namespace {

QByteArray Bitmap(QSize size, QColor colour) {
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "BMP");
    return bytes;
}

bool Shows(const TEpButton* key, const QPixmap& look) {
    return key->pixmap().toImage() == look.toImage() && key->size() == look.size();
}

QColor Colour(const QPixmap& picture) { return picture.toImage().pixelColor(0, 0); }

}  // namespace

class SkinTest : public QObject {
    Q_OBJECT

private slots:
    void KeysStandInOneRowAt199() {
        DeckStart deck;
        QVERIFY(deck.Start());
        const TEpButton* keys[] = {RecordButton, PlayButton, StopButton, PauseButton, EjectButton};
        const char* names[] = {"RECORD", "PLAY", "STOP", "PAUSE", "EJECT"};
        for (int n = 0; n < 5; ++n) {
            QCOMPARE(keys[n]->geometry(), QRect(10 + 21 * n, 199, 20, 33));
            QCOMPARE(keys[n]->CommandId, n + 1);
            QCOMPARE(keys[n]->toolTip(), QString(names[n]));
            QCOMPARE(keys[n]->mnuItem->text(), QString(names[n]));
            QCOMPARE(keys[n]->EnabledPicture.toImage(), LoadBuiltInBitmap(names[n]).toImage());
            QCOMPARE(keys[n]->DisabledPicture.toImage(), LoadBuiltInBitmap("DISABLED").toImage());
        }
    }

    void EnableAndDisableSwitchLookItemAndCursor() {
        DeckStart deck;
        QVERIFY(deck.Start());
        for (int round = 0; round < 2; ++round) {
            StopButton->Enable();
            QVERIFY(StopButton->isEnabled() && StopButton->mnuItem->isEnabled());
            QVERIFY(Shows(StopButton, StopButton->EnabledPicture));
            QCOMPARE(StopButton->cursor().shape(), Qt::PointingHandCursor);
        }
        for (int round = 0; round < 2; ++round) {
            StopButton->Disable();
            QVERIFY(!StopButton->isEnabled() && !StopButton->mnuItem->isEnabled());
            QVERIFY(Shows(StopButton, StopButton->DisabledPicture));
            QCOMPARE(StopButton->cursor().shape(), Qt::ForbiddenCursor);
        }
    }

    void LooksArePaintedAsTheyAreWhileDisabled() {
        DeckStart deck;
        QVERIFY(deck.Start());
        const auto painted = [](QWidget* widget) {
            return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
        };
        const auto look = [](const QPixmap& picture) {
            return picture.toImage().convertToFormat(QImage::Format_RGB32);
        };
        QCOMPARE(painted(StopButton), look(StopButton->DisabledPicture));
        frmMain->setEnabled(false);
        QCOMPARE(painted(PlayButton), look(PlayButton->EnabledPicture));
        QCOMPARE(painted(frmMain->imgDeck), look(LoadBuiltInBitmap("DECK")));
    }

    void AKeyWithItsOwnFileTakesBothLooksFromFiles() {
        DeckStart deck;
        deck.WriteFile("Skin/PLAY.BMP", Bitmap({20, 33}, Qt::red));
        deck.WriteFile("Skin/EJECT.BMP", Bitmap({20, 33}, Qt::blue));
        deck.WriteFile("Skin/DISABLED.BMP", Bitmap({20, 33}, Qt::yellow));
        QVERIFY(deck.Start());
        QCOMPARE(Colour(PlayButton->EnabledPicture), QColor(Qt::red));
        QCOMPARE(Colour(PlayButton->DisabledPicture), QColor(Qt::yellow));
        QCOMPARE(Colour(EjectButton->EnabledPicture), QColor(Qt::blue));
        QVERIFY(Shows(EjectButton, EjectButton->DisabledPicture));
        for (const TEpButton* builtIn : {RecordButton, StopButton, PauseButton})
            QCOMPARE(builtIn->DisabledPicture.toImage(), LoadBuiltInBitmap("DISABLED").toImage());
        QCOMPARE(RecordButton->EnabledPicture.toImage(), LoadBuiltInBitmap("RECORD").toImage());
    }

    void AnotherSizeResizesTheKeyAtItsCorner() {
        DeckStart deck;
        deck.WriteFile("Skin/STOP.BMP", Bitmap({30, 40}, Qt::green));
        deck.WriteFile("Skin/DISABLED.BMP", Bitmap({16, 20}, Qt::gray));
        QVERIFY(deck.Start());
        QCOMPARE(StopButton->geometry(), QRect(52, 199, 16, 20));
        StopButton->Enable();
        QCOMPARE(StopButton->geometry(), QRect(52, 199, 30, 40));
        StopButton->Disable();
        QCOMPARE(StopButton->geometry(), QRect(52, 199, 16, 20));
    }

    void ABrokenSkinEndsStartUp_data() {
        QTest::addColumn<QString>("ownFile");
        QTest::addColumn<QByteArray>("ownContent");
        QTest::addColumn<QByteArray>("disabledContent");
        QTest::addColumn<QString>("named");
        const QByteArray good = Bitmap({20, 33}, Qt::red);
        QTest::newRow("no DISABLED.BMP") << "Skin/PAUSE.BMP" << good << QByteArray() << "DISABLED";
        QTest::newRow("DISABLED.BMP not a bitmap")
            << "Skin/PAUSE.BMP" << good << QByteArray("not a picture") << "DISABLED";
        QTest::newRow("the key's own file not a bitmap")
            << "Skin/PAUSE.BMP" << QByteArray("BM garbage") << good << "PAUSE";
        QTest::newRow("DECK.BMP not a bitmap")
            << "Skin/DECK.BMP" << QByteArray("junk") << QByteArray() << "DECK";
    }
    void ABrokenSkinEndsStartUp() {
        QFETCH(QString, ownFile);
        QFETCH(QByteArray, ownContent);
        QFETCH(QByteArray, disabledContent);
        QFETCH(QString, named);
        DeckStart deck;
        deck.WriteFile(ownFile, ownContent);
        if (!disabledContent.isEmpty()) deck.WriteFile("Skin/DISABLED.BMP", disabledContent);
        QVERIFY(!deck.Start());
        QVERIFY(!frmMain);
        QVERIFY(!RecordButton);
        QCOMPARE(ShownBoxes.size(), size_t(1));
        QCOMPARE(ShownBoxes[0].caption, QString("VORI 2.11"));
        QVERIFY2(ShownBoxes[0].text.contains(named), qPrintable(ShownBoxes[0].text));
    }

    void ASkinDeckReplacesThePicture() {
        DeckStart deck;
        deck.WriteFile("Skin/DECK.BMP", Bitmap({125, 233}, Qt::darkCyan));
        QVERIFY(deck.Start());
        QCOMPARE(frmMain->imgDeck->pixmap().toImage().pixelColor(60, 60), QColor(Qt::darkCyan));
        QCOMPARE(PlayButton->EnabledPicture.toImage(), LoadBuiltInBitmap("PLAY").toImage());
    }

    void APressOnAnEnabledKeyStartsNoDrag() {
        DeckStart deck;
        QVERIFY(deck.Start());
        file_dialog_answer = [](DialogKind, FileDialog&) { return false; };  // PLAY asks for a tape
        QTest::mousePress(PlayButton, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(frmMain->imgDeckTag, 0);
        QTest::mouseRelease(PlayButton, Qt::LeftButton, {}, QPoint(5, 5));
    }

    void ADoubleClickOnAKeyRunsItsCommandOnce() {
        DeckStart deck;
        QVERIFY(deck.Start());
        int asked = 0;
        file_dialog_answer = [&asked](DialogKind, FileDialog&) {
            ++asked;
            return false;
        };
        // A double-click reaches the key as press, release, double-click, release.
        QTest::mouseClick(PlayButton, Qt::LeftButton, {}, QPoint(5, 5));
        QMouseEvent second(QEvent::MouseButtonDblClick, QPointF(5, 5),
                           PlayButton->mapToGlobal(QPointF(5, 5)), Qt::LeftButton, Qt::LeftButton,
                           Qt::NoModifier);
        QApplication::sendEvent(PlayButton, &second);
        QTest::mouseRelease(PlayButton, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(asked, 1);
        QTest::mouseClick(PlayButton, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(asked, 2);
    }

    void APressOnADisabledKeyDragsTheDeck() {
        DeckStart deck;
        QVERIFY(deck.Start());
        QTest::mousePress(frmMain, Qt::LeftButton, {}, StopButton->geometry().center());
        QCOMPARE(frmMain->imgDeckTag, 1);
        QCOMPARE(QPoint(frmMain->DragX, frmMain->DragY), StopButton->geometry().center());
        QTest::mouseRelease(frmMain, Qt::LeftButton, {}, StopButton->geometry().center());
    }
};

int main(int argc, char** argv) {
    SkinTest test;
    return RunDeckTest(argc, argv, test);
}

#include "skin_test.moc"
