// The deck's transport on the null sink: the five keys, the notifications
// and the speed items, with the key table as the oracle.
#include <QDir>
#include <QLabel>
#include <QTest>
#include <algorithm>
#include <random>

#include "audio_steps.h"
#include "audio_test_support.h"
#include "deck_harness.h"
#include "ep_button.h"
#include "file_dialog.h"
#include "main_window.h"
#include "progress_window.h"
#include "start_up.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Which of RECORD, PLAY, STOP, PAUSE, EJECT are enabled, as "RP..E".
QString Keys() {
    QString keys;
    const std::pair<TEpButton*, char> all[] = {{RecordButton, 'R'},
                                               {PlayButton, 'P'},
                                               {StopButton, 'S'},
                                               {PauseButton, 'U'},
                                               {EjectButton, 'E'}};
    for (const auto& [button, letter] : all) keys += button->isEnabled() ? letter : '.';
    return keys;
}

int Count(const std::string& line) {
    const auto& lines = frmMain->log.Lines();
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

bool WaitForLine(const std::string& line, int times = 1) {
    return WaitUntil([&] { return Count(line) >= times; }, 60000);
}

void Click(TEpButton* button) { QTest::mouseClick(button, Qt::LeftButton); }

Bytes RandomBlock(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes block(size);
    for (auto& byte : block) byte = static_cast<uint8_t>(random());
    return block;
}

// The open dialog chooses this path from now on; Chosen counts its runs.
int Chosen = 0;
void AnswerOpen(const QString& path) {
    file_dialog_answer = [path](DialogKind kind, FileDialog& dialog) {
        if (kind != DialogKind::kOpen) return false;
        ++Chosen;
        dialog.file_name = path.toStdString();
        return true;
    };
}

}  // namespace

class DeckTransportTest : public QObject {
    Q_OBJECT

private:
    // A started deck with a tape image "Game.Tap" of one block in its folder.
    struct Deck {
        Deck(size_t blockSize = 40) {
            start.WriteFile("Game.Tap", ToByteArray(TapeImageBytes({RandomBlock(blockSize, 1)})));
            ok = start.Start();
            AnswerOpen(start.Folder() + "/Game.Tap");
            Chosen = 0;
        }
        static QByteArray ToByteArray(const Bytes& bytes) {
            return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                              static_cast<qsizetype>(bytes.size()));
        }
        DeckStart start;
        bool ok = false;
    };

private slots:
    void init() {
        if (!AudioServerGiven()) QSKIP("needs the private audio server (scripts/audio-server.sh)");
    }

    void PlayRunsToTheEndAndStops() {
        Deck deck;
        QVERIFY(deck.ok);
        Click(PlayButton);
        QCOMPARE(Chosen, 1);
        QCOMPARE(frmMain->txtInput->text(), QString("GAME.TAP"));
        QCOMPARE(frmMain->txtInput->toolTip(), QString("GAME.TAP"));
        QVERIFY(frmMain->txtInput->isVisible());
        QVERIFY(!frmMain->AudioStale);
        QCOMPARE(Count("Process complete"), 1);
        QCOMPARE(Keys(), QString(".P..E"));  // PLAY stays on until the first notification

        QVERIFY(WaitForLine("<<PLAYING...>>"));
        QCOMPARE(Keys(), QString("..SU."));
        QCOMPARE(frmMain->plyWave.tag, 2);
        QVERIFY(WaitForLine("<<STOPPED>>"));
        QCOMPARE(Keys(), QString(".P..E"));
        QCOMPARE(frmMain->plyWave.Mode(), PlayerMode::kNotReady);
        QCOMPARE(frmMain->plyWave.tag, 2);

        // Again: the same audio, without building it and without clearing the box.
        QTest::qWait(200);  // the Close's notification finds the device closed first
        Click(PlayButton);
        QCOMPARE(Chosen, 1);
        QVERIFY(WaitForLine("<<STOPPED>>", 2));
        QCOMPARE(Count("..Building audio..."), 1);
        QCOMPARE(Count("<<PLAYING...>>"), 2);
        QTest::qWait(200);
        QCOMPARE(Count("<<STOPPED>>"), 2);  // later notifications find the device closed
        QVERIFY(ShownBoxes.empty());
    }

    void PauseHoldsAndResumes() {
        Deck deck(3000);
        QVERIFY(deck.ok);
        Click(PlayButton);
        QVERIFY(WaitForLine("<<PLAYING...>>"));
        Click(PauseButton);
        QVERIFY(WaitForLine("<<PAUSED>>"));
        QCOMPARE(frmMain->plyWave.tag, 6);
        QCOMPARE(Keys(), QString("..SU."));
        Click(PauseButton);
        QVERIFY(WaitForLine("<<PLAYING...>>", 2));
        QCOMPARE(frmMain->plyWave.tag, 2);
        Click(StopButton);
        QVERIFY(WaitForLine("<<STOPPED>>"));
        QCOMPARE(Keys(), QString(".P..E"));
        QTest::qWait(200);
        QCOMPARE(Count("<<STOPPED>>"), 1);
        QCOMPARE(Count("<<PAUSED>>"), 1);
    }

    void RecordingIsSavedAndDecoded() {
        Deck deck;
        QVERIFY(deck.ok);
        const Bytes block = RandomBlock(300, 9);
        const QString saved = deck.start.Folder() + "/saved.tap";
        file_dialog_answer = [saved](DialogKind kind, FileDialog& dialog) {
            if (kind != DialogKind::kSave) return false;
            dialog.file_name = saved.toStdString();
            return true;
        };
        Click(RecordButton);
        QCOMPARE(Keys(), QString("R...E"));
        QVERIFY(WaitForLine("<<RECORDING...>>"));
        QCOMPARE(Keys(), QString("..SU."));
        QCOMPARE(frmMain->plyWave.tag, 1);
        Click(PauseButton);  // a recording goes on
        QTest::qWait(100);
        QCOMPARE(Count("<<PAUSED>>"), 0);
        QCOMPARE(frmMain->plyWave.Mode(), PlayerMode::kRecording);

        // The Enterprise's side: a tape played into the sink the deck records.
        TestDeck computer;
        WriteBytes(computer.Folder("out.tap"), TapeImageBytes({block}));
        BuildAudio(computer.Folder("out.tap"), Speed::kNormal, computer.WavePath(), computer);
        MediaPlayer tapeOut;
        tapeOut.file_name = computer.WavePath();
        tapeOut.Open();
        tapeOut.Play();
        QVERIFY(WaitUntil([&] { return tapeOut.Mode() == PlayerMode::kStopped; }, 60000));
        QTest::qWait(300);

        Click(StopButton);
        QVERIFY(WaitForLine("Process complete"));
        QCOMPARE(Keys(), QString("R...E"));
        QCOMPARE(Count("....1. block found"), 1);
        QCOMPARE(ReadBytes(saved.toStdString()), TapeImageBytes({block}));
        QCOMPARE(frmMain->plyWave.Mode(), PlayerMode::kNotReady);
    }

    void EjectUnloadsTheTape() {
        Deck deck;
        QVERIFY(deck.ok);
        Click(PlayButton);
        QVERIFY(WaitForLine("<<STOPPED>>"));
        Click(EjectButton);
        QCOMPARE(Keys(), QString("RP..."));
        QVERIFY(!frmMain->txtInput->isVisible());
        QVERIFY(frmMain->txtInput->text().isEmpty());
        QCOMPARE(frmMain->txtInput->toolTip(), QString("GAME.TAP"));
        QVERIFY(!frmProgress->isVisible());
        QVERIFY(frmMain->log.Lines().empty());
        Click(PlayButton);
        QCOMPARE(Chosen, 2);
        QVERIFY(WaitForLine("<<STOPPED>>"));
    }

    void NoAudioServerShowsTheDevicesText() {
        Deck deck;
        QVERIFY(deck.ok);
        ServerAddress dead("unix:" + deck.start.Folder().toStdString() + "/no-server");
        Click(PlayButton);
        QCOMPARE(ShownBoxes.size(), size_t(1));
        QVERIFY(ShownBoxes[0].text.startsWith(
            "The audio server cannot be reached: Connection refused"));
        QCOMPARE(ShownBoxes[0].caption, QString(kApplicationTitle));
        QVERIFY(!frmMain->AudioStale);
        QCOMPARE(Keys(), QString(".P..E"));
        QCOMPARE(frmMain->plyWave.tag, 3);

        Click(EjectButton);
        Click(RecordButton);
        QCOMPARE(ShownBoxes.size(), size_t(2));
        QVERIFY(ShownBoxes[1].text.startsWith("The audio server cannot be reached"));
        QCOMPARE(Keys(), QString("R...E"));
        Click(EjectButton);
        QCOMPARE(Keys(), QString("RP..."));
        QTest::qWait(100);
        QCOMPARE(Count("<<STOPPED>>"), 0);
    }

    // An unreadable tape after a good one: nothing plays, and the next PLAY tries again.
    void AFailedBuildPlaysNothing() {
        Deck deck;
        QVERIFY(deck.ok);
        Click(PlayButton);
        QVERIFY(WaitForLine("<<STOPPED>>"));
        Click(EjectButton);
        AnswerOpen(deck.start.Folder() + "/missing.tap");
        int builds = 0;
        const auto show = frmMain->log.on_line_added;
        frmMain->log.on_line_added = [&](const std::string& line) {
            builds += line == "Processing file:";
            show(line);
        };
        Click(PlayButton);
        QCOMPARE(frmMain->log.Lines().back(), std::string("Process TERMINATED"));
        QVERIFY(frmMain->AudioStale);
        QTest::qWait(300);
        QCOMPARE(Count("<<PLAYING...>>"), 0);
        QCOMPARE(frmMain->plyWave.Mode(), PlayerMode::kNotReady);
        Click(PlayButton);
        QCOMPARE(builds, 2);
        QCOMPARE(frmMain->log.Lines().back(), std::string("Process TERMINATED"));
        frmMain->log.on_line_added = show;
    }

    // Clicks while the audio is built: none starts a second build or changes
    // the speed; the playback that follows is the one built.
    void KeysAndSpeedsWaitForTheBuild() {
        Deck deck(200);
        QVERIFY(deck.ok);
        auto processMessages = frmMain->log.on_let_events_run;
        bool clicked = false;
        frmMain->log.on_let_events_run = [&] {
            if (!std::exchange(clicked, true)) {
                Click(EjectButton);
                Click(PlayButton);
                Click(RecordButton);
                frmMain->actMax->trigger();
                frmMain->mnuExtract->trigger();
                frmMain->mnuBuild->trigger();
            }
            processMessages();
        };
        Click(PlayButton);
        frmMain->log.on_let_events_run = processMessages;
        QVERIFY(clicked);
        QCOMPARE(Count("..Building audio..."), 1);
        QCOMPARE(Chosen, 1);
        QVERIFY(frmMain->speed() == Speed::kNormal && frmMain->actNormal->isChecked());
        QVERIFY(!frmMain->actMax->isChecked());
        QVERIFY(frmMain->txtInput->isVisible());
        QVERIFY(!frmMain->AudioStale);
        QVERIFY(WaitForLine("<<STOPPED>>"));
    }

    // The tape is found again by its full path after the current folder moved,
    // and a new speed rebuilds it; the speed already ticked changes nothing.
    void ARebuildFindsTheChosenTape() {
        Deck deck;
        QVERIFY(deck.ok);
        Click(PlayButton);
        QVERIFY(WaitForLine("<<STOPPED>>"));
        frmMain->actNormal->trigger();
        QVERIFY(!frmMain->AudioStale);
        QVERIFY(frmMain->actNormal->isChecked());

        QTemporaryDir elsewhere;
        QDir::setCurrent(elsewhere.path());
        frmMain->actMax->trigger();
        QVERIFY(frmMain->AudioStale);
        Click(PlayButton);
        QCOMPARE(Count("..Speed: MAX"), 1);
        QCOMPARE(Count((deck.start.Folder() + "/Game.Tap").toStdString()), 1);
        QCOMPARE(frmMain->log.Lines().back(), std::string("Process complete"));
        QVERIFY(WaitForLine("<<STOPPED>>"));
    }

    void PlayWithTheDialogCancelledDoesNothing() {
        Deck deck;
        QVERIFY(deck.ok);
        file_dialog_answer = [](DialogKind, FileDialog&) { return false; };
        Click(PlayButton);
        QCOMPARE(Keys(), QString("RP..."));
        QVERIFY(frmMain->log.Lines().empty());
        QVERIFY(!frmMain->txtInput->isVisible());
        QCOMPARE(frmMain->plyWave.Mode(), PlayerMode::kNotReady);
    }

    void RecordWithoutATemporaryFolderStopsAfterItsMessages() {
        Deck deck;
        QVERIFY(deck.ok);
        frmMain->temp_folder = (deck.start.Folder() + "/missing/").toStdString();
        Click(RecordButton);
        const std::vector<std::string> expected = {"Generating file:",  "TEMP",
                                                   "..File type: TEMP", "..Buiding audio...",
                                                   "Can't create WAVE", "Process TERMINATED"};
        QCOMPARE(frmMain->log.Lines(), expected);
        QCOMPARE(Keys(), QString("RP..."));
        QVERIFY(frmMain->plyWave.file_name.empty());
        QCOMPARE(frmMain->plyWave.tag, 3);
        QVERIFY(ShownBoxes.empty());
    }

    void ANotificationAfterTheCloseChangesNothing() {
        Deck deck;
        QVERIFY(deck.ok);
        Click(PlayButton);
        QVERIFY(WaitForLine("<<STOPPED>>"));
        const auto lines = frmMain->log.Lines();
        frmMain->plyWave.notify = false;
        frmMain->plyWaveNotify();
        QCOMPARE(frmMain->log.Lines(), lines);
        QCOMPARE(Keys(), QString(".P..E"));
        QVERIFY(frmMain->plyWave.notify);
    }
};

int main(int argc, char** argv) {
    DeckTransportTest test;
    return RunDeckTest(argc, argv, test);
}

#include "deck_transport_test.moc"
