// The deck's transport on the null sink: the five keys, the notifications
// and the speed items, with the key table as the oracle.
#include <QDir>
#include <QLabel>
#include <QTest>
#include <algorithm>
#include <memory>
#include <random>

#include "audio_steps.h"
#include "audio_test_support.h"
#include "deck_harness.h"
#include "deck_key.h"
#include "deck_window.h"
#include "file_dialog.h"
#include "output_box.h"
#include "start_up.h"
#include "tape_blocks.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Which of RECORD, PLAY, STOP, PAUSE, EJECT are enabled, as "RP..E".
QString Keys() {
    QString keys;
    const std::pair<DeckKey*, char> all[] = {{Deck()->record_key, 'R'},
                                             {Deck()->play_key, 'P'},
                                             {Deck()->stop_key, 'S'},
                                             {Deck()->pause_key, 'U'},
                                             {Deck()->eject_key, 'E'}};
    for (const auto& [button, letter] : all) keys += button->isEnabled() ? letter : '.';
    return keys;
}

int Count(const std::string& line) {
    const auto& lines = Deck()->log.Lines();
    return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

bool WaitForLine(const std::string& line, int times = 1) {
    return WaitUntil([&] { return Count(line) >= times; }, 60000);
}

void Click(DeckKey* key) { QTest::mouseClick(key, Qt::LeftButton); }

Bytes RandomBlock(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    Bytes block(size);
    for (auto& byte : block) byte = static_cast<uint8_t>(random());
    return block;
}

// The open dialog chooses this path from now on; open_dialog_runs counts its runs.
int open_dialog_runs = 0;
void AnswerOpen(const QString& path) {
    file_dialog_answer = [path](DialogKind kind, FileDialog& dialog) {
        if (kind != DialogKind::kOpen) return false;
        ++open_dialog_runs;
        dialog.file_name = path.toStdString();
        return true;
    };
}

}  // namespace

class DeckTransportTest : public QObject {
    Q_OBJECT

private:
    // A started deck with a tape image "Game.Tap" of one block in its folder.
    struct DeckWithTape {
        DeckWithTape(size_t block_size = 40) {
            start.WriteFile("Game.Tap", ToByteArray(TapeImageBytes({RandomBlock(block_size, 1)})));
            ok = start.Start();
            AnswerOpen(start.Folder() + "/Game.Tap");
            open_dialog_runs = 0;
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
        DeckWithTape deck;
        QVERIFY(deck.ok);
        Click(Deck()->play_key);
        QCOMPARE(open_dialog_runs, 1);
        QCOMPARE(Deck()->tape_label->text(), QString("GAME.TAP"));
        QCOMPARE(Deck()->tape_label->toolTip(), QString("GAME.TAP"));
        QVERIFY(Deck()->tape_label->isVisible());
        QVERIFY(!Deck()->audio_stale);
        QCOMPARE(Count("Process complete"), 1);
        QCOMPARE(Keys(), QString(".P..E"));  // PLAY stays on until the first notification

        QVERIFY(WaitForLine("<<PLAYING...>>"));
        QCOMPARE(Keys(), QString("..SU."));
        QCOMPARE(Deck()->transport_state(), TransportState::kPlaying);
        QVERIFY(WaitForLine("<<STOPPED>>"));
        QCOMPARE(Keys(), QString(".P..E"));
        QCOMPARE(Deck()->player.Mode(), PlayerMode::kNotReady);
        QCOMPARE(Deck()->transport_state(), TransportState::kPlaying);

        // Again: the same audio, without building it and without clearing the box.
        QTest::qWait(200);  // the Close's notification finds the device closed first
        Click(Deck()->play_key);
        QCOMPARE(open_dialog_runs, 1);
        QVERIFY(WaitForLine("<<STOPPED>>", 2));
        QCOMPARE(Count("..Building audio..."), 1);
        QCOMPARE(Count("<<PLAYING...>>"), 2);
        QTest::qWait(200);
        QCOMPARE(Count("<<STOPPED>>"), 2);  // later notifications find the device closed
        QVERIFY(shown_boxes.empty());
    }

    void PauseHoldsAndResumes() {
        DeckWithTape deck(3000);
        QVERIFY(deck.ok);
        Click(Deck()->play_key);
        QVERIFY(WaitForLine("<<PLAYING...>>"));
        Click(Deck()->pause_key);
        QVERIFY(WaitForLine("<<PAUSED>>"));
        QCOMPARE(Deck()->transport_state(), TransportState::kPlayingPaused);
        QCOMPARE(Keys(), QString("..SU."));
        Click(Deck()->pause_key);
        QVERIFY(WaitForLine("<<PLAYING...>>", 2));
        QCOMPARE(Deck()->transport_state(), TransportState::kPlaying);
        Click(Deck()->stop_key);
        QVERIFY(WaitForLine("<<STOPPED>>"));
        QCOMPARE(Keys(), QString(".P..E"));
        QTest::qWait(200);
        QCOMPARE(Count("<<STOPPED>>"), 1);
        QCOMPARE(Count("<<PAUSED>>"), 1);
    }

    void RecordingIsSavedAndDecoded() {
        DeckWithTape deck;
        QVERIFY(deck.ok);
        // A block as the Enterprise writes it, so that every chunk's checksum can be checked.
        Bytes block;
        ChunkCrc crc;
        AppendDataBlock(block, RandomBlock(300, 9), crc);
        const QString saved = deck.start.Folder() + "/saved.tap";
        file_dialog_answer = [saved](DialogKind kind, FileDialog& dialog) {
            if (kind != DialogKind::kSave) return false;
            dialog.file_name = saved.toStdString();
            return true;
        };
        Click(Deck()->record_key);
        QCOMPARE(Keys(), QString("R...E"));
        QVERIFY(WaitForLine("<<RECORDING...>>"));
        QCOMPARE(Keys(), QString("..SU."));
        QCOMPARE(Deck()->transport_state(), TransportState::kRecording);
        Click(Deck()->pause_key);  // a recording goes on
        QTest::qWait(100);
        QCOMPARE(Count("<<PAUSED>>"), 0);
        QCOMPARE(Deck()->player.Mode(), PlayerMode::kRecording);

        // The Enterprise's side: a tape played into the sink the deck records.
        TestDeck computer;
        WriteBytes(computer.Folder("out.tap"), TapeImageBytes({block}));
        BuildAudio(computer.Folder("out.tap"), Speed::kNormal, computer.WavePath(), computer);
        MediaPlayer tape_out;
        tape_out.file_name = computer.WavePath();
        tape_out.Open();
        tape_out.Play();
        QVERIFY(WaitUntil([&] { return tape_out.Mode() == PlayerMode::kStopped; }, 60000));
        QTest::qWait(300);

        Click(Deck()->stop_key);
        QVERIFY(WaitForLine("Process complete"));
        QCOMPARE(Keys(), QString("R...E"));
        QCOMPARE(Count("....1. block found"), 1);
        QCOMPARE(ReadBytes(saved.toStdString()), TapeImageBytes({block}));
        QCOMPARE(Deck()->player.Mode(), PlayerMode::kNotReady);
    }

    void EjectUnloadsTheTape() {
        DeckWithTape deck;
        QVERIFY(deck.ok);
        Click(Deck()->play_key);
        QVERIFY(WaitForLine("<<STOPPED>>"));
        Click(Deck()->eject_key);
        QCOMPARE(Keys(), QString("RP..."));
        QVERIFY(!Deck()->tape_label->isVisible());
        QVERIFY(Deck()->tape_label->text().isEmpty());
        QCOMPARE(Deck()->tape_label->toolTip(), QString("GAME.TAP"));
        QVERIFY(!Box()->isVisible());
        QVERIFY(Deck()->log.Lines().empty());
        Click(Deck()->play_key);
        QCOMPARE(open_dialog_runs, 2);
        QVERIFY(WaitForLine("<<STOPPED>>"));
    }

    void NoAudioServerShowsTheDevicesText() {
        DeckWithTape deck;
        QVERIFY(deck.ok);
        auto dead = std::make_unique<ServerAddress>("unix:" + deck.start.Folder().toStdString() +
                                                    "/no-server");
        Click(Deck()->play_key);
        QCOMPARE(shown_boxes.size(), size_t(1));
        QVERIFY(shown_boxes[0].text.startsWith(
            "The audio server cannot be reached: Connection refused"));
        // What to do about it, in the box and in the output box.
        QVERIFY(shown_boxes[0].text.endsWith(
            "Start PulseAudio or PipeWire's pulse service and try again."));
        QCOMPARE(Deck()->log.Lines().back(), std::string("No audio server: nothing played"));
        QCOMPARE(Count("Process complete"), 1);
        QCOMPARE(shown_boxes[0].caption, QString(kApplicationTitle));
        QVERIFY(!Deck()->audio_stale);
        QCOMPARE(Keys(), QString(".P..E"));
        QCOMPARE(Deck()->transport_state(), TransportState::kIdle);

        Click(Deck()->eject_key);
        Click(Deck()->record_key);
        QCOMPARE(shown_boxes.size(), size_t(2));
        QVERIFY(shown_boxes[1].text.startsWith("The audio server cannot be reached"));
        QCOMPARE(Deck()->log.Lines().back(), std::string("No audio server: nothing recorded"));
        QCOMPARE(Keys(), QString("R...E"));
        Click(Deck()->eject_key);
        QCOMPARE(Keys(), QString("RP..."));
        QTest::qWait(100);
        QCOMPARE(Count("<<STOPPED>>"), 0);

        // With a server there again the deck plays, as if nothing had happened.
        dead.reset();
        Click(Deck()->play_key);
        QVERIFY(WaitForLine("<<PLAYING...>>"));
        QVERIFY(WaitForLine("<<STOPPED>>"));
        QCOMPARE(Keys(), QString(".P..E"));
        QCOMPARE(shown_boxes.size(), size_t(2));
    }

    // An unreadable tape after a good one: nothing plays, and the next PLAY tries again.
    void AFailedBuildPlaysNothing() {
        DeckWithTape deck;
        QVERIFY(deck.ok);
        Click(Deck()->play_key);
        QVERIFY(WaitForLine("<<STOPPED>>"));
        Click(Deck()->eject_key);
        AnswerOpen(deck.start.Folder() + "/missing.tap");
        int builds = 0;
        const auto show = Deck()->log.on_line_added;
        Deck()->log.on_line_added = [&](const std::string& line) {
            builds += line == "Processing file:";
            show(line);
        };
        Click(Deck()->play_key);
        QCOMPARE(Deck()->log.Lines().back(), std::string("Process TERMINATED"));
        QVERIFY(Deck()->audio_stale);
        QTest::qWait(300);
        QCOMPARE(Count("<<PLAYING...>>"), 0);
        QCOMPARE(Deck()->player.Mode(), PlayerMode::kNotReady);
        Click(Deck()->play_key);
        QCOMPARE(builds, 2);
        QCOMPARE(Deck()->log.Lines().back(), std::string("Process TERMINATED"));
        Deck()->log.on_line_added = show;
    }

    // Clicks while the audio is built: none starts a second build or changes
    // the speed; the playback that follows is the one built.
    void KeysAndSpeedsWaitForTheBuild() {
        DeckWithTape deck(200);
        QVERIFY(deck.ok);
        auto let_events_run = Deck()->log.on_let_events_run;
        bool clicked = false;
        Deck()->log.on_let_events_run = [&] {
            if (!std::exchange(clicked, true)) {
                Click(Deck()->eject_key);
                Click(Deck()->play_key);
                Click(Deck()->record_key);
                Deck()->max_speed->trigger();
                Deck()->extract->trigger();
                Deck()->build->trigger();
            }
            let_events_run();
        };
        Click(Deck()->play_key);
        Deck()->log.on_let_events_run = let_events_run;
        QVERIFY(clicked);
        QCOMPARE(Count("..Building audio..."), 1);
        QCOMPARE(open_dialog_runs, 1);
        QVERIFY(Deck()->speed() == Speed::kNormal && Deck()->normal_speed->isChecked());
        QVERIFY(!Deck()->max_speed->isChecked());
        QVERIFY(Deck()->tape_label->isVisible());
        QVERIFY(!Deck()->audio_stale);
        QVERIFY(WaitForLine("<<STOPPED>>"));
    }

    // The tape is found again by its full path after the current folder moved,
    // and a new speed rebuilds it; the speed already ticked changes nothing.
    void ARebuildFindsTheChosenTape() {
        DeckWithTape deck;
        QVERIFY(deck.ok);
        Click(Deck()->play_key);
        QVERIFY(WaitForLine("<<STOPPED>>"));
        Deck()->normal_speed->trigger();
        QVERIFY(!Deck()->audio_stale);
        QVERIFY(Deck()->normal_speed->isChecked());

        QTemporaryDir elsewhere;
        QDir::setCurrent(elsewhere.path());
        Deck()->max_speed->trigger();
        QVERIFY(Deck()->audio_stale);
        Click(Deck()->play_key);
        QCOMPARE(Count("..Speed: MAX"), 1);
        QCOMPARE(Count((deck.start.Folder() + "/Game.Tap").toStdString()), 1);
        QCOMPARE(Deck()->log.Lines().back(), std::string("Process complete"));
        QVERIFY(WaitForLine("<<STOPPED>>"));
    }

    // A tape handed over while one plays is refused with a word; the playing one stays.
    void ATapeHandedOverWhilePlayingIsRefused() {
        DeckWithTape deck(3000);
        QVERIFY(deck.ok);
        deck.start.WriteFile("Other.tap", "not played");
        Click(Deck()->play_key);
        QVERIFY(WaitForLine("<<PLAYING...>>"));
        const std::string playing = Deck()->tape_path;
        OpenHandedTape(deck.start.Folder() + "/Other.tap");
        QCOMPARE(shown_boxes.size(), size_t(1));
        QCOMPARE(shown_boxes[0].text, QString("Stop the tape before loading another."));
        QCOMPARE(Deck()->tape_path, playing);
        QCOMPARE(Deck()->tape_label->text(), QString("GAME.TAP"));
        QCOMPARE(Keys(), QString("..SU."));
        Click(Deck()->stop_key);
        QVERIFY(WaitForLine("<<STOPPED>>"));
        OpenHandedTape(deck.start.Folder() + "/Other.tap");
        QCOMPARE(Deck()->tape_label->text(), QString("OTHER.TAP"));
        QCOMPARE(Keys(), QString(".P..E"));
    }

    void PlayWithTheDialogCancelledDoesNothing() {
        DeckWithTape deck;
        QVERIFY(deck.ok);
        file_dialog_answer = [](DialogKind, FileDialog&) { return false; };
        Click(Deck()->play_key);
        QCOMPARE(Keys(), QString("RP..."));
        QVERIFY(Deck()->log.Lines().empty());
        QVERIFY(!Deck()->tape_label->isVisible());
        QCOMPARE(Deck()->player.Mode(), PlayerMode::kNotReady);
    }

    void RecordWithoutATemporaryFolderStopsAfterItsMessages() {
        DeckWithTape deck;
        QVERIFY(deck.ok);
        Deck()->temp_folder = (deck.start.Folder() + "/missing/").toStdString();
        Click(Deck()->record_key);
        const std::vector<std::string> expected = {"Generating file:",  "TEMP",
                                                   "..File type: TEMP", "..Buiding audio...",
                                                   "Can't create WAVE", "Process TERMINATED"};
        QCOMPARE(Deck()->log.Lines(), expected);
        QCOMPARE(Keys(), QString("RP..."));
        QVERIFY(Deck()->player.file_name.empty());
        QCOMPARE(Deck()->transport_state(), TransportState::kIdle);
        QVERIFY(shown_boxes.empty());
    }

    void ANotificationAfterTheCloseChangesNothing() {
        DeckWithTape deck;
        QVERIFY(deck.ok);
        Click(Deck()->play_key);
        QVERIFY(WaitForLine("<<STOPPED>>"));
        const auto lines = Deck()->log.Lines();
        Deck()->player.notify = false;
        Deck()->OnPlayerNotify();
        QCOMPARE(Deck()->log.Lines(), lines);
        QCOMPARE(Keys(), QString(".P..E"));
        QVERIFY(Deck()->player.notify);
    }
};

int main(int argc, char** argv) {
    DeckTransportTest test;
    return RunDeckTest(argc, argv, test);
}

#include "deck_transport_test.moc"
