// SPDX-License-Identifier: GPL-2.0-or-later
// The deck as a user meets it, under a window manager that gives and takes
// the keyboard (x11_wm_test.sh): the keys in each state, where the keyboard
// stays, where the output box docks, a recording not saved, and the real
// dialogs answered as a user answers them.
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QTreeView>
#include <functional>
#include <memory>

#include "about_box.h"
#include "deck_settings.h"
#include "deck_steps.h"
#include "message_box.h"
#include "output_box.h"
#include "tape_blocks.h"
#include "tape_contents_window.h"

namespace {

QByteArray ToByteArray(const Bytes& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

// A tape of two files, each a header and four data blocks of 4096 bytes:
// minutes of audio, so it plays on through every key the test presses.
Bytes LongTape() {
    std::vector<Bytes> blocks;
    for (const char* name : {"FIRST.BIN", "SECOND.BIN"}) {
        blocks.emplace_back();
        AppendHeaderBlock(blocks.back(), name);
        for (unsigned n = 1; n <= 4; ++n) {
            blocks.emplace_back();
            AppendDataBlock(blocks.back(), RandomBlock(4096, n));
        }
    }
    return TapeImageBytes(blocks);
}

// A key pressed as the user's keyboard would: into the widget that has the focus.
void Press(const QKeySequence& key) {
    QWidget* target = QApplication::focusWidget();
    if (!target) target = QApplication::activeWindow();
    QVERIFY2(target, "no window has the keyboard");
    const QKeyCombination pressed = key[0];
    QTest::keyClick(target, pressed.key(), pressed.keyboardModifiers());
    QTest::qWait(50);
}

// Answers the next modal widget of type T once it is active, as a user would.
template <class T>
void AnswerModal(std::function<void(T*)> answer) {
    auto* poll = new QTimer;
    poll->setInterval(50);
    QObject::connect(poll, &QTimer::timeout, poll, [poll, answer] {
        auto* modal = qobject_cast<T*>(QApplication::activeModalWidget());
        if (!modal || !modal->isVisible()) return;
        poll->stop();
        poll->deleteLater();
        answer(modal);
    });
    poll->start();
}

// The box's button with role, clicked.
void ClickButton(QMessageBox* box, QMessageBox::StandardButton button) {
    QTest::mouseClick(box->button(button), Qt::LeftButton);
}

bool ContentsActive() {
    return QApplication::activeWindow() == Part<TapeContentsWindow>("contents_window") &&
           Part<QTreeView>("contents_list")->hasFocus();
}

bool Recording() { return Deck()->transport().phase() == Phase::kRecording; }

bool DeckActive() { return QApplication::activeWindow() == Deck()->window(); }

}  // namespace

class DeckUserTest : public QObject {
    Q_OBJECT

private:
    // A started, active deck with the long tape loaded, the open dialog choosing it.
    struct ActiveDeck {
        ActiveDeck() {
            start.WriteFile("Long.tap", ToByteArray(LongTape()));
            ok = start.Start() && QTest::qWaitForWindowActive(Deck()->window());
            AnswerOpen(start.Folder() + "/Long.tap");
            Deck()->OpenTape(start.Folder() + "/Long.tap");
        }
        DeckStart start;
        bool ok = false;
    };

    // Records one block the tool plays into the sink, the save dialog
    // cancelled: the recording stays, not saved.
    static bool RecordOneBlockUnsaved(const QString& folder) {
        Bytes block;
        AppendDataBlock(block, RandomBlock(300, 9));
        const QString out = folder + "/out.tap";
        WriteBytes(out.toStdString(), TapeImageBytes({block}));
        AnswerSave({});
        Click("record_key");
        if (!WaitUntil(Recording) || !ToolPlays(out)) return false;
        if (!WaitForLine("....1. block found")) return false;
        Click("stop_key");
        return WaitUntil([] { return Deck()->transport().phase() == Phase::kRecorded; }) &&
               Deck()->transport().RecordingUnsaved();
    }

private slots:
    void initTestCase() {
        QApplication::setAttribute(Qt::AA_DontUseNativeDialogs);
        if (QGuiApplication::platformName() != "xcb") QSKIP("runs under Xvfb (x11_wm_test.sh)");
    }

    void init() {
        if (!AudioServerGiven()) QSKIP("needs the private audio server (scripts/audio-server.sh)");
        unsaved_answer = nullptr;
        text_answer = nullptr;
    }

    // Each row is pressed in the state the rows before it left; the deck's
    // keys act at the deck, the contents window's at the contents window.
    void KeysInEachState() {
        ActiveDeck deck;
        QVERIFY(deck.ok);
        text_answer = [](const QString&, const QString&) { return QString("RENAMED.BIN"); };
        const auto phase_is = [](Phase phase) {
            return [phase] { return Deck()->transport().phase() == phase; };
        };
        const auto saved = [] {
            return !Part<TapeContentsWindow>("contents_window")->HasUnsavedEdits();
        };
        struct Row {
            const char* state;
            QKeySequence key;
            const char* did;
            std::function<bool()> done;
            std::function<void()> first = nullptr;
        };
        const Row rows[] = {
            {"loaded", Qt::CTRL | Qt::Key_P, "plays", phase_is(Phase::kPlaying)},
            {"playing", Qt::CTRL | Qt::Key_U, "pauses", phase_is(Phase::kPaused)},
            {"paused", Qt::CTRL | Qt::Key_U, "plays on", phase_is(Phase::kPlaying)},
            {"playing", Qt::CTRL | Qt::Key_T, "gives the contents window the keyboard",
             ContentsActive},
            {"contents window active", Qt::Key_F2, "renames, the keyboard staying",
             [] {
                 return Part<TapeContentsWindow>("contents_window")->HasUnsavedEdits() &&
                        ContentsActive();
             },
             [] { Part<TapeContentsWindow>("contents_window")->SelectFiles({1}); }},
            {"contents window active", Qt::CTRL | Qt::Key_S, "saves, the tape playing on",
             [=] { return saved() && phase_is(Phase::kPlaying)() && ContentsActive(); }},
            {"contents window active", Qt::CTRL | Qt::Key_U, "nothing: the deck's keys rest",
             phase_is(Phase::kPlaying)},
            {"contents window active", Qt::Key_Escape, "closes it",
             [] { return !Part<TapeContentsWindow>("contents_window")->isVisible(); }},
            {"playing", Qt::CTRL | Qt::Key_U, "pauses", phase_is(Phase::kPaused)},
            {"paused", Qt::CTRL | Qt::Key_S, "stops", phase_is(Phase::kLoaded)},
            {"loaded", Qt::CTRL | Qt::Key_E, "ejects", phase_is(Phase::kNoTape)},
            {"no tape", Qt::CTRL | Qt::Key_R, "records", phase_is(Phase::kRecording)},
            {"recording", Qt::CTRL | Qt::Key_U, "records on",
             [] { return Deck()->transport().player().Mode() == PlayerMode::kRecording; }},
            {"recording", Qt::CTRL | Qt::Key_S, "stops and decodes", phase_is(Phase::kRecorded)},
        };
        for (const Row& row : rows) {
            if (row.first) row.first();
            Press(row.key);
            const QString what = QString("%1, %2: %3").arg(row.state, row.key.toString(), row.did);
            QVERIFY2(WaitUntil(row.done), qPrintable(what));
            // A key that took the keyboard nowhere leaves it where the state has it.
            if (!Part<TapeContentsWindow>("contents_window")->isVisible())
                QVERIFY2(WaitUntil(DeckActive), qPrintable(what));
        }
    }

    // The real file dialog, text input and message box, answered in the
    // contents window: the choices are the ones the edits get, and the keyboard
    // comes back to the window after each.
    void TheRealDialogsAnswerTheContentsWindow() {
        ActiveDeck deck;
        QVERIFY(deck.ok);
        deck.start.WriteFile("ADDED.BAS", "10 PRINT");
        TapeContentsWindow* contents = Part<TapeContentsWindow>("contents_window");
        file_dialog_answer = nullptr;
        Press(Qt::CTRL | Qt::Key_T);
        QVERIFY(WaitUntil(ContentsActive));

        const QString added = deck.start.Folder() + "/ADDED.BAS";
        AnswerModal<QFileDialog>([added](QFileDialog* dialog) {
            // The path in the name field, then Open: pressing Return could meet the
            // completer's popup instead.
            dialog->findChild<QLineEdit*>("fileNameEdit")->setText(added);
            QTest::mouseClick(
                dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Open),
                Qt::LeftButton);
        });
        Press(Qt::Key_Insert);
        QVERIFY(WaitUntil(ContentsActive));
        QCOMPARE(Part<TapeContentsModel>("contents_model")->Tape().BlockCount(), 12);

        contents->SelectFiles({1});
        AnswerModal<QInputDialog>([](QInputDialog* dialog) {
            QLineEdit* line = dialog->findChild<QLineEdit*>();
            line->selectAll();
            QTest::keyClicks(line, "TYPED.BIN");
            QTest::keyClick(line, Qt::Key_Return);
        });
        Press(Qt::Key_F2);
        QVERIFY(WaitUntil(ContentsActive));
        QCOMPARE(Part<TapeContentsModel>("contents_model")->item(0)->text(), QString("TYPED.BIN"));

        // An empty name is refused in a message box; OK leaves the name as it was.
        const auto answered_by_test = std::exchange(message_box_answer, nullptr);
        QString refused;
        AnswerModal<QMessageBox>([&refused](QMessageBox* box) {
            refused = box->text();
            ClickButton(box, QMessageBox::Ok);
        });
        AnswerModal<QInputDialog>([](QInputDialog* dialog) {
            dialog->findChild<QLineEdit*>()->clear();
            dialog->accept();
        });
        Press(Qt::Key_F2);
        QVERIFY(WaitUntil([&] { return !refused.isEmpty(); }));
        QVERIFY(WaitUntil(ContentsActive));
        QCOMPARE(Part<TapeContentsModel>("contents_model")->item(0)->text(), QString("TYPED.BIN"));
        message_box_answer = answered_by_test;

        // The Save / Discard / Cancel box of EJECT: Cancel keeps the tape and its edits.
        AnswerModal<QMessageBox>([](QMessageBox* box) { ClickButton(box, QMessageBox::Cancel); });
        Part<DeckKey>("eject_key")->RunCommand();
        QCOMPARE(Deck()->transport().phase(), Phase::kLoaded);
        QVERIFY(contents->HasUnsavedEdits());
        AnswerModal<QMessageBox>([](QMessageBox* box) { ClickButton(box, QMessageBox::Discard); });
        Part<DeckKey>("eject_key")->RunCommand();
        QCOMPARE(Deck()->transport().phase(), Phase::kNoTape);
        QVERIFY(!contents->HasUnsavedEdits());
    }

    // Close, EJECT and RECORD with a recording not saved ask first; the real
    // box once, then each choice.
    void ARecordingNotSavedIsAskedFor() {
        DeckStart start;
        QVERIFY(start.Start());
        QVERIFY(RecordOneBlockUnsaved(start.Folder()));
        QVERIFY(Part("save_recording")->isEnabled());

        QString asked;
        AnswerModal<QMessageBox>([&asked](QMessageBox* box) {
            asked = box->text();
            ClickButton(box, QMessageBox::Cancel);
        });
        Deck()->close();
        QCOMPARE(asked, QString("The recording is not saved. Save it?"));
        QVERIFY(Deck()->isVisible());

        std::vector<QString> questions;
        const auto answer = [&questions](UnsavedChoice choice) {
            unsaved_answer = [&questions, choice](const QString& text) {
                questions.push_back(text);
                return choice;
            };
        };
        answer(UnsavedChoice::kCancel);
        Deck()->CloseClicked();  // ends the program when not cancelled
        const int recordings = Count("<<RECORDING...>>");
        Part<DeckKey>("record_key")->RunCommand();
        Part<DeckKey>("eject_key")->RunCommand();
        QCOMPARE(questions.size(), size_t(3));
        QCOMPARE(Count("<<RECORDING...>>"), recordings);
        QCOMPARE(Deck()->transport().phase(), Phase::kRecorded);
        QVERIFY(Deck()->transport().RecordingUnsaved());

        // Save with its dialog cancelled is Cancel too; with a file chosen it saves.
        answer(UnsavedChoice::kSave);
        Part<DeckKey>("eject_key")->RunCommand();
        QCOMPARE(Deck()->transport().phase(), Phase::kRecorded);
        const QString saved = start.Folder() + "/saved.tap";
        AnswerSave(saved);
        Part<DeckKey>("eject_key")->RunCommand();
        QCOMPARE(Deck()->transport().phase(), Phase::kNoTape);
        QVERIFY(QFileInfo::exists(saved));
        QVERIFY(!Deck()->transport().RecordingUnsaved());

        // Discard drops it, and RECORD goes on to a new recording.
        QVERIFY(RecordOneBlockUnsaved(start.Folder()));
        answer(UnsavedChoice::kDiscard);
        questions.clear();
        Part<DeckKey>("record_key")->RunCommand();
        QCOMPARE(questions.size(), size_t(1));
        QVERIFY(WaitUntil(Recording));
        QVERIFY(!Part("save_recording")->isEnabled());
        Click("stop_key");
        QVERIFY(WaitUntil([] { return Deck()->transport().phase() == Phase::kRecorded; }));
    }

    // The box docks flush right of the deck, tops aligned, and where that is
    // off the screen, on the side where it fits.
    void TheOutputBoxDocksOnTheScreen() {
        const QRect screen(0, 0, 1280, 1024);
        const QSize box(150, 240);
        const int right = 1280 - DeckWindow::kWidth;
        const int bottom = 1024 - DeckWindow::kHeight;
        const struct {
            const char* edge;
            QPoint deck;
            QPoint box;
        } rows[] = {
            {"middle", {500, 300}, {625, 300}},
            {"left", {0, 300}, {125, 300}},
            {"top", {500, 0}, {625, 0}},
            {"right", {right, 300}, {right - 150, 300}},
            {"bottom", {500, bottom}, {625, 1024 - 240}},
            {"bottom right", {right, bottom}, {right - 150, 1024 - 240}},
        };
        for (const auto& row : rows) {
            const QRect deck_place(row.deck, QSize(DeckWindow::kWidth, DeckWindow::kHeight));
            QCOMPARE(DockedPlace(deck_place, box, screen), row.box);
        }

        // The real box beside the real deck at the screen's right edge.
        ActiveDeck deck;
        QVERIFY(deck.ok);
        const QSize size = QGuiApplication::primaryScreen()->geometry().size();
        Deck()->move(size.width() - DeckWindow::kWidth, 0);
        QVERIFY(WaitUntil([&] { return Deck()->pos().x() == size.width() - DeckWindow::kWidth; }));
        // The first line shows the box; the window manager frames it, and the
        // next line docks it by its frame.
        Deck()->log().Report("a line");
        QVERIFY(WaitUntil([] { return Box()->isVisible(); }));
        RunEventsFor(300);
        Deck()->log().Report("the next line");
        QVERIFY(WaitUntil([] {
            return Box()->frameGeometry().right() + 1 == Deck()->x() &&
                   Box()->frameGeometry().top() == Deck()->y();
        }));
        // The line is in view, and the deck keeps the keyboard.
        QVERIFY(DeckActive());
        const QScrollBar* lines = Box()->findChild<QPlainTextEdit*>("text")->verticalScrollBar();
        QCOMPARE(lines->value(), lines->maximum());
    }

    // About shows the version under its text.
    void AboutShowsTheVersion() {
        DeckStart start;
        QVERIFY(start.Start());
        QCOMPARE(About()->findChild<QLabel*>("version")->text(),
                 QString("Version ") + VORI_VERSION);
    }
};

int main(int argc, char** argv) {
    DeckUserTest test;
    return RunDeckTest(argc, argv, test);
}

#include "deck_user_test.moc"
