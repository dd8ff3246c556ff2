// The deck window: its state after start-up, the menu, the speed items, the
// output box, the hide toggle, the About box and dragging.
#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include "about_window.h"
#include "deck_harness.h"
#include "ep_button.h"
#include "file_dialog.h"
#include "main_window.h"
#include "progress_window.h"
#include "start_up.h"

namespace {

// The menu as text, one line per item: two spaces per level, shortcuts in brackets.
void Dump(const QMenu* menu, int level, QStringList& lines) {
    for (const QAction* item : menu->actions()) {
        QString line = QString(level * 2, ' ') + (item->isSeparator() ? "-" : item->text());
        if (!item->shortcut().isEmpty()) line += " [" + item->shortcut().toString() + "]";
        lines << line;
        if (item->menu()) Dump(item->menu(), level + 1, lines);
    }
}

QPoint BoxPlace() { return frmProgress->frameGeometry().topLeft(); }

QPoint DockedPlace() { return frmMain->frameGeometry().topLeft() + QPoint(125, 0); }

}  // namespace

// Stands in for the browser: QDesktopServices hands it the addresses it opens.
class Browser : public QObject {
    Q_OBJECT

public slots:
    void Open(const QUrl& address) { Opened << address; }

public:
    QList<QUrl> Opened;
};

class DeckWindowTest : public QObject {
    Q_OBJECT

private slots:
    void StartsWithRecordAndPlayOnly() {
        DeckStart deck;
        QVERIFY(deck.Start());
        QCOMPARE(frmMain->size(), QSize(125, 233));
        QVERIFY(frmMain->windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(frmMain->imgDeck->pixmap().size(), QSize(125, 233));
        for (TEpButton* on : {RecordButton, PlayButton}) {
            QVERIFY(on->isEnabled());
            QVERIFY(on->mnuItem->isEnabled());
            QCOMPARE(on->cursor().shape(), Qt::PointingHandCursor);
        }
        for (TEpButton* off : {StopButton, PauseButton, EjectButton}) {
            QVERIFY(!off->isEnabled());
            QVERIFY(!off->mnuItem->isEnabled());
            QCOMPARE(off->pixmap().toImage(), off->DisabledPicture.toImage());
        }
        QVERIFY(!frmMain->txtInput->isVisible());
        QCOMPARE(frmMain->txtInput->geometry(), QRect(11, 107, 103, 17));
        QVERIFY(frmMain->actNormal->isChecked());
        QVERIFY(!frmMain->actHalf->isChecked() && !frmMain->actMax->isChecked());
        QCOMPARE(frmMain->speed(), Speed::kNormal);
        QVERIFY(!frmMain->mnuHide->isChecked());
        QVERIFY(!frmProgress->isVisible());
        QVERIFY(!frmAbout->isVisible());
        QVERIFY(frmMain->AudioStale);
        QVERIFY(!frmMain->log.hidden);
        QVERIFY(frmMain->TapePath.empty() && frmMain->wave_path.empty());
        QVERIFY(frmMain->temp_folder.ends_with("/vori/TEMP/"));
        QCOMPARE(frmMain->Help.help_file, deck.Folder() + "/VORI.hlp");
        QCOMPARE(QString::fromStdString(frmMain->dlgOpen.initial_dir), deck.Folder());
        QCOMPARE(QString::fromStdString(frmMain->dlgSave.initial_dir), deck.Folder());
    }

    void TheDeckPictureLiesUnderTheLabelAndTheKeys() {
        DeckStart deck;
        QVERIFY(deck.Start());
        const QImage picture = frmMain->imgDeck->pixmap().toImage();
        const QRect band = frmMain->txtInput->geometry();
        for (QPoint corner : {band.topLeft(), band.bottomRight(), band.center()})
            QCOMPARE(picture.pixelColor(corner), QColor(0, 128, 0));
        QCOMPARE(frmMain->txtInput->palette().color(QPalette::Window), QColor(0, 128, 0));
    }

    void TheMenuHoldsItsTree() {
        DeckStart deck;
        QVERIFY(deck.Start());
        QStringList lines;
        Dump(frmMain->mnuPopup, 0, lines);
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
            "Settings",
            "  Speed",
            "    Half [Ctrl+H]",
            "    Normal [Ctrl+N]",
            "    Max [Ctrl+M]",
            "  Hide output box",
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
        QCOMPARE(frmMain->mnuPopup->defaultAction(), frmMain->mnuClose);
        QVERIFY(frmMain->mnuHide->isCheckable());
    }

    void EachSpeedIsARadioItemOfItsOwnGroup() {
        DeckStart deck;
        QVERIFY(deck.Start());
        QSet<QActionGroup*> groups;
        for (QAction* speed : {frmMain->actHalf, frmMain->actNormal, frmMain->actMax}) {
            QVERIFY(speed->actionGroup() && speed->actionGroup()->isExclusive());
            QCOMPARE(speed->actionGroup()->actions().size(), 1);
            groups.insert(speed->actionGroup());
        }
        QCOMPARE(groups.size(), 3);
    }

    void ANewSpeedMovesTheTickAndStalesTheAudio() {
        DeckStart deck;
        QVERIFY(deck.Start());
        frmMain->AudioStale = false;
        frmMain->actHalf->trigger();
        QVERIFY(frmMain->AudioStale);
        QCOMPARE(frmMain->speed(), Speed::kHalf);
        QVERIFY(frmMain->actHalf->isChecked() && !frmMain->actNormal->isChecked() &&
                !frmMain->actMax->isChecked());
        frmMain->AudioStale = false;
        frmMain->actMax->trigger();
        QVERIFY(frmMain->AudioStale);
        QVERIFY(!frmMain->actHalf->isChecked() && frmMain->actMax->isChecked());
    }

    void TheTickedSpeedChangesNothing() {
        DeckStart deck;
        QVERIFY(deck.Start());
        for (bool stale : {false, true}) {
            frmMain->AudioStale = stale;
            frmMain->actNormal->trigger();
            QCOMPARE(frmMain->AudioStale, stale);
            QVERIFY(frmMain->speed() == Speed::kNormal && frmMain->actNormal->isChecked());
            QVERIFY(!frmMain->actHalf->isChecked() && !frmMain->actMax->isChecked());
        }
    }

    void AnEmptyReportShowsNothing() {
        DeckStart deck;
        QVERIFY(deck.Start());
        frmMain->log.Report("");
        QVERIFY(!frmProgress->isVisible());
        QVERIFY(frmProgress->Lines().isEmpty());
    }

    void AReportDocksAndShowsTheBox() {
        DeckStart deck;
        QVERIFY(deck.Start());
        frmMain->move(200, 100);
        frmMain->log.Report("Processing file:");
        QVERIFY(frmProgress->isVisible());
        QCOMPARE(BoxPlace(), DockedPlace());
        QCOMPARE(frmProgress->Lines(), QStringList{"Processing file:"});
        frmProgress->move(10, 10);
        frmMain->log.Report(std::string("..Block 1"));
        QCOMPARE(BoxPlace(), DockedPlace());
        QCOMPARE(frmProgress->Lines(), (QStringList{"Processing file:", "..Block 1"}));
    }

    void TheBoxShowsWindows1252TextWhiteOnBlack() {
        DeckStart deck;
        QVERIFY(deck.Start());
        frmMain->log.Report("caf\xe9 \x80");
        QCOMPARE(frmProgress->Lines(), QStringList{QString::fromUtf8("café €")});
        const QPalette colours = frmProgress->memProgress->palette();
        QCOMPARE(colours.color(QPalette::Base), QColor(Qt::black));
        QCOMPARE(colours.color(QPalette::Text), QColor(Qt::white));
        QVERIFY(frmProgress->memProgress->isReadOnly());
        QCOMPARE(frmProgress->memProgress->lineWrapMode(), QPlainTextEdit::WidgetWidth);
        QCOMPARE(frmProgress->windowTitle(), QString("Output box"));
        QCOMPARE(frmProgress->windowType(), Qt::Tool);
        QCOMPARE(frmProgress->size(), QSize(142, 211));
    }

    void ReportErrorAddsItsTextAndTerminated_data() {
        QTest::addColumn<uint>("code");
        QTest::addColumn<QString>("text");
        QTest::newRow("read tape") << 2u << "Can't read TAPE";
        QTest::newRow("first unknown") << 6u << "Error occured.";
        QTest::newRow("largest") << 0xFFFFFFFFu << "Error occured.";
    }
    void ReportErrorAddsItsTextAndTerminated() {
        QFETCH(uint, code);
        QFETCH(QString, text);
        DeckStart deck;
        QVERIFY(deck.Start());
        frmMain->log.ReportError(code);
        QVERIFY(frmProgress->isVisible());
        QCOMPARE(frmProgress->Lines(), (QStringList{text, "Process TERMINATED"}));
    }

    void AReportWhileAboutIsOpenAddsItsLine() {
        DeckStart deck;
        QVERIFY(deck.Start());
        frmMain->ShowAbout();
        frmMain->log.Report("..still playing");
        QVERIFY(frmProgress->isVisible());
        QCOMPARE(frmProgress->Lines(), QStringList{"..still playing"});
        QVERIFY(!frmMain->isEnabled());
    }

    void AHiddenBoxKeepsItsLines() {
        DeckStart deck;
        QVERIFY(deck.Start());
        frmMain->mnuHide->trigger();
        frmMain->log.Report("one");
        frmMain->log.ReportError(4);
        QVERIFY(!frmProgress->isVisible());
        frmMain->move(300, 50);
        frmMain->mnuHide->trigger();
        QVERIFY(frmProgress->isVisible());
        QCOMPARE(BoxPlace(), DockedPlace());
        QCOMPARE(frmProgress->Lines(),
                 (QStringList{"one", "Can't read WAVE", "Process TERMINATED"}));
    }

    void ABoxClosedByTheUserComesBackWithItsLines() {
        DeckStart deck;
        QVERIFY(deck.Start());
        frmMain->log.Report("first");
        QVERIFY(frmProgress->close());
        QVERIFY(!frmProgress->isVisible());
        QVERIFY(frmMain->isVisible());
        QVERIFY(!frmMain->mnuHide->isChecked());
        frmMain->log.Report("second");
        QVERIFY(frmProgress->isVisible());
        QCOMPARE(frmProgress->Lines(), (QStringList{"first", "second"}));
    }

    void AfterHidingAndClearingTheNextReportShowsOnlyItself() {
        DeckStart deck;
        QVERIFY(deck.Start());
        frmMain->log.Report("old");
        frmMain->HideOutputBox();
        frmMain->log.Clear();
        frmMain->log.Report("new");
        QVERIFY(frmProgress->isVisible());
        QCOMPARE(frmProgress->Lines(), QStringList{"new"});
    }

    void HidingTwiceShowsTheEmptyBoxAndAboutFollows() {
        DeckStart deck;
        QVERIFY(deck.Start());
        frmMain->mnuHide->trigger();
        QVERIFY(frmMain->log.hidden && frmMain->mnuHide->isChecked());
        QVERIFY(!frmMain->mnuAbout->isEnabled());
        QVERIFY(!frmProgress->isVisible());
        frmMain->mnuHide->trigger();
        QVERIFY(!frmMain->log.hidden && !frmMain->mnuHide->isChecked());
        QVERIFY(frmMain->mnuAbout->isEnabled());
        QVERIFY(frmProgress->isVisible());
        QVERIFY(frmProgress->Lines().isEmpty());
        QCOMPARE(BoxPlace(), DockedPlace());
    }

    void HidingABoxThatEjectHidAlreadyKeepsItHidden() {
        DeckStart deck;
        QVERIFY(deck.Start());
        frmMain->log.Report("line");
        frmMain->HideOutputBox();
        frmMain->mnuHide->trigger();
        QVERIFY(frmMain->mnuHide->isChecked());
        QVERIFY(!frmProgress->isVisible());
    }

    void AboutDisablesTheDeckUntilOk() {
        DeckStart deck;
        QVERIFY(deck.Start());
        frmMain->mnuAbout->trigger();
        QVERIFY(frmAbout->isVisible());
        QVERIFY(!frmMain->isEnabled());
        QTest::mouseClick(frmAbout->btnOK, Qt::LeftButton);
        QVERIFY(!frmAbout->isVisible());
        QVERIFY(frmMain->isEnabled());
    }

    void ShortcutsActOnlyWhileTheDeckTakesInput() {
        DeckStart deck;
        QVERIFY(deck.Start());
        frmMain->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(frmMain));
        frmMain->ShowAbout();
        QTest::keyClick(frmMain, Qt::Key_H, Qt::ControlModifier);
        QCOMPARE(frmMain->speed(), Speed::kNormal);
        frmAbout->btnOKClick();
        frmMain->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(frmMain));
        QTest::keyClick(frmMain, Qt::Key_H, Qt::ControlModifier);
        QCOMPARE(frmMain->speed(), Speed::kHalf);
    }

    void TheConversionMenuBuildsAndExtractsATape() {
        DeckStart deck;
        QVERIFY(deck.Start());
        deck.WriteFile("files/HELLO.BAS", "10 PRINT \"HELLO\"");
        // Build asks for the files, then where to save; Extract asks for the tape.
        QStringList answers = {"files/HELLO.BAS", "GAMES.tap", "GAMES.tap"};
        file_dialog_answer = [&](DialogKind, FileDialog& dialog) {
            dialog.file_name = (deck.Folder() + "/" + answers.takeFirst()).toStdString();
            dialog.files = {dialog.file_name};
            return true;
        };
        frmMain->mnuBuild->trigger();
        QVERIFY(frmProgress->isVisible());
        QCOMPARE(frmProgress->Lines().last(), QString("Process complete"));
        QVERIFY(frmProgress->Lines().contains("File: GAMES.tap saved"));
        frmMain->mnuExtract->trigger();
        file_dialog_answer = nullptr;
        QVERIFY(answers.isEmpty());
        QCOMPARE(frmProgress->Lines().last(), QString("Process complete"));
        QFile extracted(deck.Folder() + "/GAMES/HELLO.BAS");
        QVERIFY(extracted.open(QIODevice::ReadOnly));
        QCOMPARE(extracted.readAll(), QByteArray("10 PRINT \"HELLO\""));
    }

    void TheHomePageOpensInTheBrowser() {
        DeckStart deck;
        QVERIFY(deck.Start());
        Browser browser;
        QDesktopServices::setUrlHandler("https", &browser, "Open");
        frmMain->HomePage = "https://example.org/vori/";
        frmMain->mnuWeb->trigger();
        QDesktopServices::unsetUrlHandler("https");
        QCOMPARE(browser.Opened, QList<QUrl>{QUrl("https://example.org/vori/")});
    }

    void MinimizeTakesTheDeckOffTheScreenAndASecondStartBringsItBack() {
        DeckStart deck;
        QVERIFY(deck.Start());
        frmMain->mnuMinimize->trigger();
        QVERIFY(frmMain->isMinimized());
        BringDeckToFront();
        QVERIFY(!frmMain->isMinimized());
        QVERIFY(frmMain->isVisible());
    }

    void ClosingAboutByItsTitleBarEnablesTheDeck() {
        DeckStart deck;
        QVERIFY(deck.Start());
        frmMain->ShowAbout();
        QVERIFY(frmAbout->close());
        QVERIFY(!frmAbout->isVisible());
        QVERIFY(frmMain->isEnabled());
    }

    void TheAboutBoxHasItsLayout() {
        DeckStart deck;
        QVERIFY(deck.Start());
        QCOMPARE(frmAbout->size(), QSize(279, 267));
        QCOMPARE(frmAbout->btnOK->geometry(), QRect(200, 232, 73, 25));
        QCOMPARE(frmAbout->btnOK->text(), QString("OK"));
        QCOMPARE(frmAbout->imgAbout->geometry(), QRect(80, 8, 159, 56));
        QCOMPARE(frmAbout->icnAbout->geometry(), QRect(16, 24, 32, 32));
        QStringList texts;
        for (const QLabel* label : frmAbout->findChildren<QLabel*>())
            if (!label->text().isEmpty()) texts << label->text();
        QVERIFY(texts.contains("ENTERPRISE 128k home computer"));
        QVERIFY(texts.contains("Tape File <-> Image File converter"));
    }

    void Dragging_data() {
        QTest::addColumn<bool>("boxShown");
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
        QTest::newRow("box: 879 snaps short of the edge")
            << true << QPoint(879, 300) << QPoint(-1, 300);
    }
    void Dragging() {
        QFETCH(bool, boxShown);
        QFETCH(QPoint, wanted);
        QFETCH(QPoint, expected);
        DeckStart deck;
        QVERIFY(deck.Start());
        frmMain->ScreenSize = [] { return QSize(1024, 768); };
        if (boxShown) frmMain->log.Report("box");
        const int boxWidth = boxShown ? frmProgress->frameGeometry().width() : 0;
        if (expected.x() == -1) expected.setX(1024 - 125 - boxWidth);
        frmMain->move(400, 300);
        frmMain->imgDeckMouseDown(Qt::LeftButton, 60, 70);
        frmMain->imgDeckMouseMove(60 + wanted.x() - 400, 70 + wanted.y() - 300);
        QCOMPARE(frmMain->frameGeometry().topLeft(), expected);
        if (boxShown) QCOMPARE(BoxPlace(), DockedPlace());
    }

    void ARightClickAnywhereOpensThePopupMenu() {
        DeckStart deck;
        QVERIFY(deck.Start());
        frmMain->ShowTapeLabel("GAMES.TAP");
        for (QWidget* place : std::initializer_list<QWidget*>{
                 frmMain, frmMain->imgDeck, frmMain->txtInput, PlayButton, StopButton}) {
            QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(2, 2),
                                    place->mapToGlobal(QPoint(2, 2)));
            QApplication::sendEvent(place, &click);
            QVERIFY2(frmMain->mnuPopup->isVisible(), qPrintable(place->metaObject()->className()));
            frmMain->mnuPopup->hide();
        }
    }

    void OnlyTheLeftButtonDrags() {
        DeckStart deck;
        QVERIFY(deck.Start());
        frmMain->move(400, 300);
        for (Qt::MouseButton button : {Qt::RightButton, Qt::MiddleButton}) {
            frmMain->imgDeckMouseDown(button, 10, 10);
            frmMain->imgDeckMouseMove(50, 50);
            QCOMPARE(frmMain->pos(), QPoint(400, 300));
        }
        frmMain->imgDeckMouseDown(Qt::LeftButton, 10, 10);
        frmMain->imgDeckMouseUp(Qt::RightButton);
        QCOMPARE(frmMain->imgDeckTag, 1);
        frmMain->imgDeckMouseUp(Qt::LeftButton);
        frmMain->imgDeckMouseMove(50, 50);
        QCOMPARE(frmMain->pos(), QPoint(400, 300));
    }

    void APressOnTheWindowStartsADragButNotOnTheShownLabel() {
        DeckStart deck;
        QVERIFY(deck.Start());
        const QPoint start(300, 200);
        frmMain->move(start);
        QTest::mousePress(frmMain, Qt::LeftButton, {}, QPoint(60, 30));
        QCOMPARE(frmMain->imgDeckTag, 1);
        QCOMPARE(QPoint(frmMain->DragX, frmMain->DragY), QPoint(60, 30));
        QTest::mouseMove(frmMain, QPoint(90, 50));
        QCOMPARE(frmMain->pos(), start + QPoint(30, 20));
        QTest::mouseRelease(frmMain, Qt::LeftButton, {}, QPoint(60, 30));
        QCOMPARE(frmMain->imgDeckTag, 0);
        frmMain->ShowTapeLabel("GAMES.TAP");
        QTest::mousePress(frmMain->txtInput, Qt::LeftButton, {}, QPoint(5, 5));
        QCOMPARE(frmMain->imgDeckTag, 0);
    }
};

int main(int argc, char** argv) {
    DeckWindowTest test;
    return RunDeckTest(argc, argv, test);
}

#include "deck_window_test.moc"
