// SPDX-License-Identifier: GPL-2.0-or-later
// Start-up and the ways out: the settings store, the single instance, tapes
// handed to the running deck and Close, the last three in real processes.
#include "start_up.h"

#include <unistd.h>

#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>
#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

#include "deck_harness.h"
#include "deck_window.h"

namespace {

// A store that cannot be opened reads as an empty string, just like an empty one. A check that
// some text is absent therefore proves little alone and goes with a check for text that must be
// there.
QString Store() {
    QFile file(StoreFile());
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

// The store's lines that are neither blank nor comments.
QStringList StoreLines() {
    QStringList lines;
    // A final newline leaves an empty last piece after the split, and an empty store gives one
    // empty piece; both are dropped, so a missing store gives an empty list.
    for (const QString& line : Store().split('\n'))
        if (!line.isEmpty() && !line.startsWith(';')) lines << line;
    return lines;
}

// Replaces the whole store. The folder is made first because opening a file does not create it,
// and the file is closed on return, so a deck started next reads the full text. A failing QVERIFY
// here marks the test as failed but returns only from this helper; the caller goes on.
void WriteStore(const QByteArray& text) {
    QDir().mkpath(QFileInfo(StoreFile()).path());
    QFile file(StoreFile());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text);
}

// This test program, started again to act one part in a child process.
constexpr const char* kChildPart = "VORI_TEST_CHILD_PART";
// Path the child is to record to; empty means that it closes without having recorded.
constexpr const char* kChildWave = "VORI_TEST_CHILD_WAVE";
// Exit code of a child whose Close came back to the caller. It differs from the 0 the parent
// expects, from 2 for a failed start and from 4 for a wave path other than the one asked for.
constexpr int kChildReturned = 3;

int RunChildPart() {
    DeckStart deck;
    if (!deck.Start()) return 2;
    // A recording leaves the wave file, here where the parent looks (no server records into it).
    const QString wave = qEnvironmentVariable(kChildWave);
    if (!wave.isEmpty()) {
        // path() gives the folder without its last slash, so one is added: /tmp/x/~vedori.wav
        // becomes /tmp/x/.
        Deck()->transport().SetTempFolder(QFileInfo(wave).path().toStdString() + "/");
        Deck()->RecordTape();
        // The parent later looks for this very path, so a recording under another name has to fail
        // here; otherwise the parent would be checking a file the deck never knew of.
        if (Deck()->transport().wave_path() != wave.toStdString()) return 4;
    }
    // Close is expected to end the process from inside this call; the return below is reached only
    // when it does not.
    Part("close_deck")->trigger();
    return kChildReturned;
}

QProcessEnvironment ChildEnvironment() {
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets a child open its windows without a display.
    environment.insert("QT_QPA_PLATFORM", "offscreen");
    return environment;
}

// Polls for at least ten seconds, 200 waits of 50 ms, and qWait keeps events running so that
// process states are updated meanwhile. The condition is asked once more at the end, which covers
// the last wait, so it must be harmless to repeat.
bool WaitFor(const std::function<bool()>& condition) {
    for (int tries = 0; tries < 200 && !condition(); ++tries) QTest::qWait(50);
    return condition();
}

// Starts the real deck in folder, meeting others in runtime; true once it listens there.
bool StartListeningDeck(QProcess& deck, const QProcessEnvironment& environment,
                        const QString& folder, const QString& runtime,
                        const QStringList& arguments = {}) {
    deck.setProcessEnvironment(environment);
    deck.setWorkingDirectory(folder);
    deck.start(VORI_DECK_PROGRAM, arguments);
    // The entry vori/VORI in the runtime folder is the sign that the deck listens. One left by an
    // earlier deck would count at once, so each caller passes a fresh folder.
    return deck.waitForStarted() &&
           WaitFor([&] { return QFile::exists(QDir(runtime).filePath("vori/VORI")); });
}

// Runs the real deck in folder to its end, as a later start does; true once it has ended.
bool RunToItsEnd(QProcess& deck, const QProcessEnvironment& environment, const QString& folder,
                 const QStringList& arguments = {}) {
    deck.setProcessEnvironment(environment);
    deck.setWorkingDirectory(folder);
    deck.start(VORI_DECK_PROGRAM, arguments);
    // Gives false when the deck still runs after 30 seconds, as one that took itself for the first
    // would. True says nothing about how it ended; callers check the exit code for that.
    return deck.waitForFinished(30000);
}

}  // namespace

// Qt Test runs each private slot as a test. A slot ending in _data fills a table for the slot of
// the same name, which then runs once per row and reads its values with QFETCH.
class StartUpTest : public QObject {
    Q_OBJECT

private slots:
    // "Path" is all a start writes: the desktop's MIME type, not the store, says what opens a tape.
    void TheFirstStartRecordsItsFolderOnly() {
        DeckStart deck;
        QVERIFY(deck.Start());
        const QStringList expected = {"[General]", "Path=" + deck.Folder()};
        // Comparing the whole list makes any additional key or section fail, which looking for
        // single lines would not.
        QCOMPARE(StoreLines(), expected);
    }

    void WhatOthersWroteInTheStoreIsKept() {
        DeckStart deck;
        // Written before the start, so the deck meets a store that has a foreign section and no
        // Path yet.
        WriteStore("[elsewhere]\nkey=someone else's\n");
        QVERIFY(deck.Start());
        QVERIFY(StoreLines().contains("[elsewhere]"));
        QVERIFY(StoreLines().contains("key=someone else's"));
        QVERIFY(StoreLines().contains("Path=" + deck.Folder()));
    }

    void EveryStartRecordsItsFolder() {
        for (int start = 0; start < 2; ++start) {
            DeckStart deck;
            // The second round starts with another folder already recorded, which the start must
            // replace rather than keep beside the new one.
            if (start == 1) WriteStore("[General]\nPath=/old\n");
            QVERIFY(deck.Start());
            QVERIFY(StoreLines().contains("Path=" + deck.Folder()));
            QVERIFY(!Store().contains("/old"));
        }
    }

    void AFailedWriteEndsStartUpWithAnErrorBox() {
        DeckStart deck;
        // A file where the store's folder should be: nothing can be written there.
        QDir().mkpath(ConfigHome());
        // The name has to be free before a plain file can take it, so a store folder left by an
        // earlier test goes first, with its contents.
        QDir(ConfigHome() + "/vori").removeRecursively();
        QFile blocker(ConfigHome() + "/vori");
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        QVERIFY(!deck.Start());
        QVERIFY(!Deck());
        QCOMPARE(shown_boxes.size(), size_t(1));
        QCOMPARE(shown_boxes[0].text, QString("Failed to set data for 'Path'"));
        QCOMPARE(shown_boxes[0].caption, QString("VORI 2.11"));
        // Frees the name again, so that a later start can make its folder there.
        QVERIFY(QFile::remove(ConfigHome() + "/vori"));
    }

    void CloseDeletesTheWaveFileAndEndsWithZero_data() {
        QTest::addColumn<bool>("wave_exists");
        QTest::newRow("after a recording") << true;
        QTest::newRow("nothing ever played") << false;
    }
    void CloseDeletesTheWaveFileAndEndsWithZero() {
        QFETCH(bool, wave_exists);
        QTemporaryDir folder;
        const QString wave = wave_exists ? folder.filePath("~vedori.wav") : QString();
        if (wave_exists) {
            QFile file(wave);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Four bytes will do, since only the file's existence is checked afterwards.
            file.write("RIFF");
        }
        QProcessEnvironment environment = ChildEnvironment();
        // Any value that is not empty selects the child's part in main; the word itself is not
        // read.
        environment.insert(kChildPart, "close");
        environment.insert(kChildWave, wave);
        // Names a socket that does not exist in the fresh folder, so the child reaches no audio
        // server, not even one running on this machine.
        environment.insert("PULSE_SERVER", "unix:" + folder.filePath("no-server"));
        QProcess child;
        child.setProcessEnvironment(environment);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(30000));
        // Checked before the exit code, which means nothing after a crash.
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        // None of RunChildPart's own returns is 0, so a failed start, a wrong wave path and a
        // Close that came back all show here.
        QCOMPARE(child.exitCode(), 0);
        if (wave_exists) QVERIFY(!QFile::exists(wave));
    }

    void ASecondStartEndsWithZeroAndLeavesTheFirstRunning() {
        // Declared before the processes and so destroyed after them: when a check fails early,
        // QProcess kills its deck before the folder goes.
        QTemporaryDir runtime;
        QProcessEnvironment environment = ChildEnvironment();
        // Both decks share this private folder, so they meet each other and not a deck the user
        // has open.
        environment.insert("XDG_RUNTIME_DIR", runtime.path());
        QProcess first;
        QVERIFY(StartListeningDeck(first, environment, runtime.path(), runtime.path()));
        QProcess second;
        QVERIFY(RunToItsEnd(second, environment, runtime.path()));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        QCOMPARE(first.state(), QProcess::Running);
        first.terminate();
        QVERIFY(first.waitForFinished(30000));
    }

    // Where the running deck's current folder is tells which tape it loaded last:
    // loading makes the tape's folder current.
    void ATapeReachesTheRunningDeck_data() {
        QTest::addColumn<bool>("on_first_start");
        QTest::addColumn<bool>("on_second_start");
        QTest::addColumn<QStringList>("arguments");
        // The tape's name comes last in both lists, which the test relies on when it creates the
        // file.
        const QStringList game{"GAME.TAP"}, odd{"--", "--odd-name.tap"};
        QTest::newRow("named at the first start") << true << false << game;
        QTest::newRow("handed over by a second start") << false << true << game;
        QTest::newRow("a second start without one") << false << false << game;
        QTest::newRow("a name like an option, after --, at the first start")
            << true << false << odd;
        QTest::newRow("a name like an option, after --, handed over") << false << true << odd;
    }
    void ATapeReachesTheRunningDeck() {
        QFETCH(bool, on_first_start);
        QFETCH(bool, on_second_start);
        QFETCH(QStringList, arguments);
        QTemporaryDir runtime, tapes;
        QFile tape(tapes.filePath(arguments.back()));
        QVERIFY(tape.open(QIODevice::WriteOnly));
        tape.close();
        QProcessEnvironment environment = ChildEnvironment();
        environment.insert("XDG_RUNTIME_DIR", runtime.path());
        QProcess first;
        // Named relative to the folder it starts in, which the deck must not need later.
        QVERIFY(StartListeningDeck(first, environment,
                                   on_first_start ? tapes.path() : runtime.path(), runtime.path(),
                                   on_first_start ? arguments : QStringList{}));
        const QString cwd = "/proc/" + QString::number(first.processId()) + "/cwd";
        const auto folder = [&] {
            // Both sides are made canonical, because the temporary folder may itself be reached
            // through a symbolic link. The link is read anew at each call.
            return QFileInfo(QFile::symLinkTarget(cwd)).canonicalFilePath();
        };
        const QString tape_folder = QFileInfo(tapes.path()).canonicalFilePath();
        if (on_first_start) {
            QVERIFY(WaitFor([&] { return folder() == tape_folder; }));
        } else {
            QProcess second;
            // The second start runs in the tape's folder while the first sits in the runtime
            // folder, so the bare name GAME.TAP leads to the tape only if it is resolved where the
            // second one started.
            QVERIFY(RunToItsEnd(second, environment, tapes.path(),
                                on_second_start ? arguments : QStringList{}));
            QCOMPARE(second.exitCode(), 0);
            if (on_second_start) {
                QVERIFY(WaitFor([&] { return folder() == tape_folder; }));
            } else {
                // Nothing signals that a tape was not loaded, so a wrong load gets half a second
                // to show.
                QTest::qWait(500);
                QCOMPARE(folder(), QFileInfo(runtime.path()).canonicalFilePath());
            }
        }
        QCOMPARE(first.state(), QProcess::Running);
        first.terminate();
        QVERIFY(first.waitForFinished(30000));
    }

    // --help and --version answer on standard output and end; the running deck
    // neither comes forward nor loads a tape of that name.
    void HelpAndVersionAnswerWithoutADeck_data() {
        QTest::addColumn<QString>("option");
        QTest::addColumn<QString>("answer");
        QTest::newRow("--help") << "--help"
                                << "Usage: ";
        QTest::newRow("-h") << "-h"
                            << "[TAPE]";
        QTest::newRow("--version") << "--version"
                                   << "vori 2.11";
    }
    void HelpAndVersionAnswerWithoutADeck() {
        QFETCH(QString, option);
        QFETCH(QString, answer);
        QTemporaryDir runtime, elsewhere;
        QProcessEnvironment environment = ChildEnvironment();
        environment.insert("XDG_RUNTIME_DIR", runtime.path());
        QProcess first;
        QVERIFY(StartListeningDeck(first, environment, runtime.path(), runtime.path()));
        QProcess asked;
        QVERIFY(RunToItsEnd(asked, environment, elsewhere.path(), {option}));
        QCOMPARE(asked.exitCode(), 0);
        QVERIFY2(asked.readAllStandardOutput().contains(answer.toUtf8()), qPrintable(option));
        // Leaves time for a wrongly handed over option to change the running deck's folder, which
        // is compared next.
        QTest::qWait(300);
        const QString cwd = "/proc/" + QString::number(first.processId()) + "/cwd";
        QCOMPARE(QFileInfo(QFile::symLinkTarget(cwd)).canonicalFilePath(),
                 QFileInfo(runtime.path()).canonicalFilePath());
        first.terminate();
        QVERIFY(first.waitForFinished(30000));
    }

    void OfStartsAtTheSameMomentExactlyOneStays() {
        QTemporaryDir runtime;
        QProcessEnvironment environment = ChildEnvironment();
        environment.insert("XDG_RUNTIME_DIR", runtime.path());
        std::vector<std::unique_ptr<QProcess>> decks;
        for (int i = 0; i < 4; ++i) {
            decks.push_back(std::make_unique<QProcess>());
            decks.back()->setProcessEnvironment(environment);
            decks.back()->setWorkingDirectory(runtime.path());
        }
        // All are prepared beforehand, so that the starts fall as close together as possible.
        for (auto& deck : decks) deck->start(VORI_DECK_PROGRAM, {});
        const auto running = [&] {
            return std::count_if(decks.begin(), decks.end(), [](const auto& deck) {
                return deck->state() == QProcess::Running;
            });
        };
        QVERIFY(WaitFor([&] { return running() == 1; }));
        // The count can be 1 while others are still starting, as only the state Running is
        // counted; the second count catches a deck that comes up late and stays.
        QTest::qWait(500);
        QCOMPARE(running(), 1);
        for (auto& deck : decks) {
            if (deck->state() == QProcess::Running) {
                deck->terminate();
                QVERIFY(deck->waitForFinished(30000));
            } else {
                QCOMPARE(deck->exitCode(), 0);
            }
        }
    }
};

int main(int argc, char** argv) {
    StartUpTest test;
    // Must come before the tests run, or the child would run them all and start children of its
    // own.
    if (!qEnvironmentVariableIsEmpty(kChildPart)) return RunInDeckHome(argc, argv, RunChildPart);
    return RunDeckTest(argc, argv, test);
}

#include "start_up_test.moc"
