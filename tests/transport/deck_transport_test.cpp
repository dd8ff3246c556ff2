// SPDX-License-Identifier: GPL-2.0-or-later
// The deck's transport on the null sink: the five keys, the notifications
// and the speed items, with the key table as the oracle.
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QTest>
#include <QTreeView>
#include <algorithm>
#include <memory>
#include <random>

#include "audio_steps.h"
#include "audio_test_support.h"
#include "deck_harness.h"
#include "deck_key.h"
#include "deck_settings.h"
#include "deck_steps.h"
#include "deck_window.h"
#include "file_dialog.h"
#include "level_meter.h"
#include "media_player.h"
#include "message_box.h"
#include "output_box.h"
#include "recording_picture.h"
#include "start_up.h"
#include "tape_blocks.h"
#include "tape_contents_window.h"
#include "tape_counter.h"

namespace {

// Seconds of an "m:ss" text.
int Seconds(const QString& text) {
    const QStringList parts = text.split(':');
    return parts.size() == 2 ? parts[0].toInt() * 60 + parts[1].toInt() : -1;
}

// A tape as Build lays it out: HELLO.BAS in two data blocks, the second with a
// damaged chunk, then WORLD.BIN in one.
Bytes TwoFileTape() {
    Bytes header1, data1, data2, header2, data3;
    AppendHeaderBlock(header1, "HELLO.BAS");
    AppendDataBlock(data1, RandomBlock(300, 2));
    AppendDataBlock(data2, RandomBlock(200, 3));
    data2[10] ^= 0x55;
    AppendHeaderBlock(header2, "WORLD.BIN");
    AppendDataBlock(data3, RandomBlock(100, 4));
    return TapeImageBytes({header1, data1, data2, header2, data3});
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

    // A started deck with a tape of a header block and kBlocks - 1 data blocks
    // of 4096 bytes, the open dialog choosing it: several minutes of audio.
    struct LargeTape {
        static constexpr int kBlocks = 12;
        LargeTape() {
            std::vector<Bytes> blocks(1);
            AppendHeaderBlock(blocks[0], "LARGE.BIN");
            for (int n = 1; n < kBlocks; ++n) {
                blocks.emplace_back();
                AppendDataBlock(blocks.back(), RandomBlock(4096, static_cast<unsigned>(n)));
            }
            start.WriteFile("Large.tap", DeckWithTape::ToByteArray(TapeImageBytes(blocks)));
            ok = start.Start();
            AnswerOpen(start.Folder() + "/Large.tap");
        }
        DeckStart start;
        bool ok = false;
    };

    static int BlocksWritten() {
        const auto& lines = Deck()->log().Lines();
        return static_cast<int>(
            std::count_if(lines.begin(), lines.end(), [](const std::string& line) {
                return line.starts_with("....Block ") && line.ends_with(" written");
            }));
    }

private slots:
    void init() {
        if (!AudioServerGiven()) QSKIP("needs the private audio server (scripts/audio-server.sh)");
    }

    void PlayRunsToTheEndAndStops() {
        DeckWithTape deck;
        QVERIFY(deck.ok);
        Click("play_key");
        QCOMPARE(open_dialog_runs, 1);
        QCOMPARE(Part<QLabel>("tape_label")->text(), QString("GAME.TAP"));
        QCOMPARE(Part<QLabel>("tape_label")->toolTip(), QString("GAME.TAP"));
        QVERIFY(Part<QLabel>("tape_label")->isVisible());
        QVERIFY(!Deck()->transport().SignalStale());
        QCOMPARE(Count("Process complete"), 1);
        QCOMPARE(Keys(), QString(".P..E"));  // PLAY stays on until the first notification

        QVERIFY(WaitForLine("<<PLAYING...>>"));
        QCOMPARE(Keys(), QString("..SU."));
        QCOMPARE(Deck()->transport().phase(), Phase::kPlaying);
        QVERIFY(WaitForLine("<<STOPPED>>"));
        QCOMPARE(Keys(), QString(".P..E"));
        QCOMPARE(Deck()->transport().player().Mode(), PlayerMode::kNotReady);
        QCOMPARE(Deck()->transport().phase(), Phase::kLoaded);

        // Again: the same audio, without building it and without clearing the box.
        QTest::qWait(200);  // the Close's notification finds the device closed first
        Click("play_key");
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
        Click("play_key");
        QVERIFY(WaitForLine("<<PLAYING...>>"));
        Click("pause_key");
        QVERIFY(WaitForLine("<<PAUSED>>"));
        QCOMPARE(Deck()->transport().phase(), Phase::kPaused);
        QCOMPARE(Keys(), QString("..SU."));
        Click("pause_key");
        QVERIFY(WaitForLine("<<PLAYING...>>", 2));
        QCOMPARE(Deck()->transport().phase(), Phase::kPlaying);
        Click("stop_key");
        QVERIFY(WaitForLine("<<STOPPED>>"));
        QCOMPARE(Keys(), QString(".P..E"));
        QTest::qWait(200);
        QCOMPARE(Count("<<STOPPED>>"), 1);
        QCOMPARE(Count("<<PAUSED>>"), 1);
    }

    // Each block shows as soon as it is heard, before STOP; at STOP only the
    // save remains, and a save that failed can be made again.
    void RecordingDecodesAsItHearsAndSavesAgain() {
        DeckWithTape deck;
        QVERIFY(deck.ok);
        // A file as the Enterprise writes it, so that every chunk's checksum can be checked
        // and no block of it is missing.
        Bytes header, block;
        AppendHeaderBlock(header, "HEARD.BIN");
        AppendDataBlock(block, RandomBlock(300, 9));
        const QString saved = deck.start.Folder() + "/saved.tap";
        AnswerSave(deck.start.Folder() + "/missing/saved.tap");
        Click("record_key");
        QCOMPARE(Keys(), QString("R...E"));
        QVERIFY(WaitForLine("<<RECORDING...>>"));
        QCOMPARE(Keys(), QString("..SU."));
        QCOMPARE(Deck()->transport().phase(), Phase::kRecording);
        QVERIFY(!Part("save_recording")->isEnabled());
        Click("pause_key");  // a recording goes on
        QTest::qWait(100);
        QCOMPARE(Count("<<PAUSED>>"), 0);
        QCOMPARE(Deck()->transport().player().Mode(), PlayerMode::kRecording);
        // The sink's monitor hears nothing yet.
        QVERIFY(WaitUntil([] { return Deck()->PositionText().contains("Signal too quiet"); }));
        QVERIFY(Box()->findChild<LevelMeter*>("meter")->isVisible());

        // The Enterprise's side: a tape the tool plays into the sink the deck records.
        const QString out = deck.start.Folder() + "/out.tap";
        WriteBytes(out.toStdString(), TapeImageBytes({header, block}));
        QVERIFY(ToolPlays(out));
        QVERIFY(WaitForLine("....2. block found"));
        QCOMPARE(Count("..Gathering complete"), 0);
        QCOMPARE(Deck()->transport().player().Mode(), PlayerMode::kRecording);
        const auto& lines = Deck()->log().Lines();
        const auto gathering = std::find(lines.begin(), lines.end(), "..Gathering TAPE data");
        QVERIFY(gathering != lines.end());
        QVERIFY(std::find(lines.begin(), gathering, "<<RECORDING...>>") != gathering);
        QVERIFY(Deck()->PositionText().contains(" recorded"));

        Click("stop_key");
        QVERIFY(WaitForLine("Process TERMINATED"));
        QCOMPARE(Keys(), QString("R...E"));
        QCOMPARE(Count("....1. block found"), 1);  // not decoded a second time
        QCOMPARE(Count("..File: " + deck.start.Folder().toStdString() +
                       "/missing/saved.tap could not be written"),
                 1);
        QCOMPARE(Deck()->transport().player().Mode(), PlayerMode::kNotReady);
        QVERIFY(!Box()->findChild<LevelMeter*>("meter")->isVisible());

        // The contents window shows each block's report, and above the list the
        // recording's picture, drawn as `vori-tape decode --picture` draws it.
        const TapeContentsModel* model = Part<TapeContentsModel>("contents_model");
        QCOMPARE(model->horizontalHeaderItem(4)->text(), QString("Start"));
        QCOMPARE(model->horizontalHeaderItem(6)->text(), QString("Speed"));
        QCOMPARE(model->horizontalHeaderItem(11)->text(), QString("Chunks"));
        QCOMPARE(model->item(0)->child(1, 11)->text(), QString("whole"));
        const auto* strip = Part<QLabel>("recording_strip");
        QVERIFY(!strip->isHidden());
        const DecodedRecording& heard = *Deck()->transport().recording();
        QVERIFY(heard.levels.seconds() > 1);
        const QImage shown = strip->pixmap().toImage().convertToFormat(QImage::Format_ARGB32);
        const RecordingPicture drawn =
            DrawRecording(ReportRecording(heard), heard.levels, shown.width(), shown.height());
        QCOMPARE(shown.height(), 110);
        QVERIFY(std::equal(drawn.pixels.begin(), drawn.pixels.end(),
                           reinterpret_cast<const uint32_t*>(shown.constBits())));
        // Each block heard whole is a green span.
        const PictureLayout layout =
            LayoutPicture(ReportRecording(heard), heard.levels, shown.width(), shown.height());
        const double middle = (heard.blocks[1].measures->start + heard.blocks[1].measures->end) / 2;
        QCOMPARE(shown.pixel(static_cast<int>(layout.XOf(middle)),
                             static_cast<int>(layout.plot_top) + 3) &
                     0xFFFFFF,
                 kWholeSpan);

        // Saved again, from the menu.
        QVERIFY(Part("save_recording")->isEnabled());
        AnswerSave(saved);
        Part("save_recording")->trigger();
        QCOMPARE(Deck()->log().Lines().back(), std::string("Process complete"));
        QCOMPARE(Count("..File: " + saved.toStdString() + " saved"), 1);
        QCOMPARE(ReadBytes(saved.toStdString()), TapeImageBytes({header, block}));

        // The next RECORD forgets it.
        Click("record_key");
        QVERIFY(!Part("save_recording")->isEnabled());
        QVERIFY(WaitForLine("<<RECORDING...>>"));
        AnswerSave({});
        Click("stop_key");
        QVERIFY(WaitForLine("Process aborted"));
        QVERIFY(!Part("save_recording")->isEnabled());
    }

    // The exact decoder still reads the saved recording at STOP, in its own lines.
    void TheExactDecoderDecodesAtStop() {
        DeckWithTape deck;
        QVERIFY(deck.ok);
        Part("exact_decoder")->trigger();
        QVERIFY(Part("exact_decoder")->isChecked());
        Bytes block;
        AppendDataBlock(block, RandomBlock(100, 5));
        const QString saved = deck.start.Folder() + "/exact.tap";
        AnswerSave(saved);
        Click("record_key");
        QVERIFY(WaitForLine("<<RECORDING...>>"));
        const QString out = deck.start.Folder() + "/out.tap";
        WriteBytes(out.toStdString(), TapeImageBytes({block}));
        QVERIFY(ToolPlays(out));
        QTest::qWait(300);
        QCOMPARE(Count("..Gathering TAPE data"), 0);
        Click("stop_key");
        QVERIFY(WaitForLine("Process complete"));
        const std::vector<std::string> tail = {"<<STOPPED>>",
                                               "Processing file:",
                                               "TEMP",
                                               "File type: TEMP",
                                               "..Gathering TAPE data",
                                               "....1. block found",
                                               "..Gathering complete",
                                               "..Saving TEMP file",
                                               "..File: " + saved.toStdString() + " saved",
                                               "Process complete"};
        const auto& lines = Deck()->log().Lines();
        QVERIFY(lines.size() >= tail.size());
        QCOMPARE(
            std::vector<std::string>(lines.end() - static_cast<long>(tail.size()), lines.end()),
            tail);
        QCOMPARE(ReadBytes(saved.toStdString()), TapeImageBytes({block}));
        QVERIFY(Part("save_recording")->isEnabled());
    }

    // A remembered sound card that is gone ends the run before it starts, with
    // what to do, never with "<<PLAYING...>>" or "Process complete".
    void ADeviceErrorEndsTheLogWithTheFailure() {
        DeckWithTape deck;
        QVERIFY(deck.ok);
        // A remembered sink the server does not have.
        ChooseSink("no-such-sink");
        shown_boxes.clear();
        Click("play_key");
        QVERIFY(WaitForLine("Process TERMINATED"));
        const std::string why =
            "the sound card 'no-such-sink' is not connected: choose one under Settings > Audio "
            "device";
        const auto& lines = Deck()->log().Lines();
        QCOMPARE(lines[lines.size() - 2], "Can't open MCI: " + why);
        QCOMPARE(Count("<<PLAYING...>>"), 0);
        QCOMPARE(shown_boxes.size(), size_t(1));
        QCOMPARE(shown_boxes.front().text, QString::fromStdString(why));
        QCOMPARE(Keys(), QString(".P..E"));
        QCOMPARE(Deck()->transport().player().Mode(), PlayerMode::kNotReady);
        ChooseSink({});
        Click("play_key");
        QVERIFY(WaitForLine("<<PLAYING...>>"));
        QVERIFY(WaitForLine("<<STOPPED>>"));
        QCOMPARE(Deck()->log().Lines().back(), std::string("<<STOPPED>>"));
    }

    void ARecordingCutByTheServerEndsWithTheFailure() {
        // A deck whose device reaches a server of its own, which then goes away.
        SpareAudioServer server;
        DeckStart start;
        QVERIFY(start.Start());
        {
            ServerAddress spare(server.Address());
            Click("record_key");
        }
        QVERIFY(WaitForLine("<<RECORDING...>>"));
        QTest::qWait(300);
        server.Kill();
        QVERIFY(WaitForLine("Process TERMINATED"));
        QVERIFY(
            QString::fromStdString(Deck()->log().Lines().end()[-2]).startsWith("..Audio device: "));
        QCOMPARE(Count("Process complete"), 0);
        QCOMPARE(Keys(), QString("R...E"));
    }

    // The counter and the times follow the synthesis' own timing while playing
    // and hold on PAUSE; EJECT turns the counter back to 000.
    void TheCounterTurnsWhilePlayingAndHoldsOnPause() {
        DeckWithTape deck(3000);
        QVERIFY(deck.ok);
        QCOMPARE(Counter(), 0);
        Click("play_key");
        QVERIFY(WaitForLine("<<PLAYING...>>"));
        QVERIFY(WaitUntil([] { return Counter() >= 2; }));
        const QStringList status = Deck()->PositionText().split('\n');
        QCOMPARE(status.size(), 2);
        QCOMPARE(status[1], QString("Block 1/1"));
        const QStringList times = status[0].split(" / -");
        QCOMPARE(times.size(), 2);
        const int total = static_cast<int>(Deck()->transport().Blocks().back().end_sample / 44100);
        QVERIFY(Seconds(times[0]) >= 2);
        QVERIFY(std::abs(Seconds(times[0]) + Seconds(times[1]) - total) <= 1);
        QCOMPARE(Box()->findChild<QLabel*>("status")->text(), Deck()->PositionText());

        Click("pause_key");
        QVERIFY(WaitForLine("<<PAUSED>>"));
        RunEventsFor(300);
        const int held = Counter();
        const QString held_text = Deck()->PositionText();
        RunEventsFor(1500);
        QCOMPARE(Counter(), held);
        QCOMPARE(Deck()->PositionText(), held_text);
        Click("pause_key");
        QVERIFY(WaitUntil([&] { return Counter() > held; }));
        Click("stop_key");
        QVERIFY(WaitForLine("<<STOPPED>>"));
        const int stopped = Counter();
        QVERIFY(stopped > held);
        RunEventsFor(300);
        QCOMPARE(Counter(), stopped);
        Click("eject_key");
        QCOMPARE(Counter(), 0);
        QVERIFY(Deck()->PositionText().isEmpty());
    }

    // The tape contents list files and blocks with their checksums; choosing a
    // file plays from its header block, which is then marked as playing.
    void TheContentsWindowWindsToAFile() {
        DeckStart start;
        start.WriteFile("Two.tap", DeckWithTape::ToByteArray(TwoFileTape()));
        QVERIFY(start.Start());
        OpenHandedTape(start.Folder() + "/Two.tap");
        Part("tape_contents")->trigger();
        TapeContentsWindow* window = Part<TapeContentsWindow>("contents_window");
        QVERIFY(window->isVisible());
        TapeContentsModel* model = Part<TapeContentsModel>("contents_model");
        QCOMPARE(model->rowCount(), 2);
        QCOMPARE(model->item(0)->text(), QString("HELLO.BAS"));
        QCOMPARE(model->item(0, 1)->text(), QString("500"));
        QCOMPARE(model->item(0, 2)->text(), QString("damaged"));
        QCOMPARE(model->item(0)->rowCount(), 3);
        QCOMPARE(model->item(0)->child(2, 2)->text(), QString("bad: chunk 1"));
        QCOMPARE(model->item(0)->child(1, 2)->text(), QString("2 good"));
        QCOMPARE(model->item(1)->text(), QString("WORLD.BIN"));
        QCOMPARE(model->item(1, 2)->text(), QString("good"));
        QCOMPARE(model->FileHeaderOf(5), 4);

        window->Choose(4);
        QVERIFY(WaitForLine("<<PLAYING...>>"));
        QVERIFY(WaitUntil([] { return Deck()->PositionText().endsWith("Block 4/5 WORLD.BIN"); }));
        QCOMPARE(model->PlayingBlock(), 4);
        QVERIFY(model->item(1)->font().bold());
        QVERIFY(!model->item(0)->font().bold());
        // Wound there: the counter starts where the block's leader lies on the tape.
        QVERIFY(Counter() >= Deck()->transport().Blocks()[3].leader_sample / 44100);
        Click("stop_key");
        QVERIFY(WaitForLine("<<STOPPED>>"));
        Click("eject_key");
        QCOMPARE(model->rowCount(), 0);
        QCOMPARE(Part<QLabel>("contents_caption")->text(), QString("No tape loaded"));
    }

    // Settings › Audio device lists the server's sinks and sources beside the
    // default, and the choice is remembered.
    void TheAudioDeviceMenuListsTheServersDevices() {
        DeckWithTape deck;
        QVERIFY(deck.ok);
        Deck()->RefreshDeviceMenu();
        QStringList names;
        QAction* tape_sink = nullptr;
        for (QAction* item : Part<QMenu>("device_menu")->actions()) {
            if (item->isSeparator()) continue;
            names << item->data().toString();
            if (item->data().toString() == "tape") tape_sink = item;
        }
        QVERIFY(names.contains("tape"));
        QVERIFY(names.contains("tape.monitor"));
        QCOMPARE(names.count(QString()), 2);  // a default for each
        QVERIFY(tape_sink);
        tape_sink->trigger();
        QCOMPARE(ChosenSink(), QString("tape"));
        Click("play_key");
        QVERIFY(WaitForLine("<<PLAYING...>>"));
        QCOMPARE(Deck()->transport().player().device, std::string("tape"));
        QVERIFY(WaitForLine("<<STOPPED>>"));
        Deck()->RefreshDeviceMenu();
        for (QAction* item : Part<QMenu>("device_menu")->actions()) {
            if (item->data().toString() == "tape") QVERIFY(item->isChecked());
        }
        ChooseSink({});
    }

    // A recording is played as it is, not built: the deck's signal, recorded from
    // the sink's monitor, decodes into the blocks the recording was made from.
    void ARecordingPlaysAsItIsAndDecodesByteExact() {
        DeckWithTape deck;
        QVERIFY(deck.ok);
        const QString folder = deck.start.Folder();
        Bytes header1, data1, header2, data2;
        AppendHeaderBlock(header1, "HELLO.BAS");
        AppendDataBlock(data1, RandomBlock(300, 2));
        AppendHeaderBlock(header2, "WORLD.BIN");
        AppendDataBlock(data2, RandomBlock(100, 4));
        const Bytes tape = TapeImageBytes({header1, data1, header2, data2});
        WriteBytes((folder + "/made.tap").toStdString(), tape);
        for (const char* name : {"Side.wav", "Side.flac"}) {
            const QString recording = folder + "/" + name;
            QVERIFY(ToolRuns({"synth", "-q", folder + "/made.tap", recording}));
            AnswerOpen(recording);
            Click("eject_key");
            Click("play_key");
            QVERIFY2(Deck()->transport().PlaysRecording(), name);
            QCOMPARE(Part<QLabel>("tape_label")->text(), QString(name).toUpper());
            const auto& heard = Deck()->transport().RecordingContents();
            QVERIFY(heard);
            QCOMPARE(heard->BlockCount(), 4);

            MediaPlayer recorder;
            recorder.file_name = (folder + "/heard.wav").toStdString();
            WriteWave(recorder.file_name, {});
            QVERIFY(!recorder.Open());
            recorder.StartRecording();
            QVERIFY(WaitForLine("<<PLAYING...>>"));
            QCOMPARE(Count("..Building audio..."), 0);
            QCOMPARE(Deck()->transport().SamplesPerSecond(), 44100);
            QVERIFY(WaitUntil([] { return Counter() > 0; }));
            QVERIFY(Deck()->PositionText().contains(" / -"));
            QVERIFY(WaitForLine("<<STOPPED>>"));
            RunEventsFor(300);  // the silence after the closing pulse ends the last block
            recorder.Stop();
            recorder.Save();
            recorder.Close();
            QCOMPARE(Deck()->transport().phase(), Phase::kLoaded);
            QVERIFY(ToolRuns({"decode", "-q", recorder.file_name.c_str(), folder + "/back.tap"}));
            QCOMPARE(ReadBytes((folder + "/back.tap").toStdString()), tape);
            QTest::qWait(200);
        }
        Click("eject_key");
        QCOMPARE(Deck()->transport().phase(), Phase::kNoTape);
        QVERIFY(!Deck()->transport().PlaysRecording());
        QCOMPARE(Deck()->PositionText(), QString());
    }

    void EjectUnloadsTheTape() {
        DeckWithTape deck;
        QVERIFY(deck.ok);
        Click("play_key");
        QVERIFY(WaitForLine("<<STOPPED>>"));
        Click("eject_key");
        QCOMPARE(Keys(), QString("RP..."));
        QVERIFY(!Part<QLabel>("tape_label")->isVisible());
        QVERIFY(Part<QLabel>("tape_label")->text().isEmpty());
        QCOMPARE(Part<QLabel>("tape_label")->toolTip(), QString("GAME.TAP"));
        QVERIFY(!Box()->isVisible());
        QVERIFY(Deck()->log().Lines().empty());
        Click("play_key");
        QCOMPARE(open_dialog_runs, 2);
        QVERIFY(WaitForLine("<<STOPPED>>"));
    }

    void NoAudioServerShowsTheDevicesText() {
        DeckWithTape deck;
        QVERIFY(deck.ok);
        auto dead = std::make_unique<ServerAddress>("unix:" + deck.start.Folder().toStdString() +
                                                    "/no-server");
        Click("play_key");
        QCOMPARE(shown_boxes.size(), size_t(1));
        QVERIFY(shown_boxes[0].text.startsWith(
            "The audio server cannot be reached: Connection refused"));
        // What to do about it, in the box and in the output box.
        QVERIFY(shown_boxes[0].text.endsWith(
            "Start PulseAudio or PipeWire's pulse service and try again."));
        // A device error ends the run where the user looks.
        QCOMPARE(Deck()->log().Lines().back(), std::string("Process TERMINATED"));
        QCOMPARE(Count("No audio server: nothing played"), 1);
        QCOMPARE(Count("Process complete"), 1);
        QCOMPARE(shown_boxes[0].caption, QString(kApplicationTitle));
        QVERIFY(!Deck()->transport().SignalStale());
        QCOMPARE(Keys(), QString(".P..E"));
        QCOMPARE(Deck()->transport().phase(), Phase::kLoaded);

        Click("eject_key");
        Click("record_key");
        QCOMPARE(shown_boxes.size(), size_t(2));
        QVERIFY(shown_boxes[1].text.startsWith("The audio server cannot be reached"));
        QCOMPARE(Deck()->log().Lines().back(), std::string("Process TERMINATED"));
        QCOMPARE(Count("No audio server: nothing recorded"), 1);
        QCOMPARE(Keys(), QString("R...E"));
        Click("eject_key");
        QCOMPARE(Keys(), QString("RP..."));
        QTest::qWait(100);
        QCOMPARE(Count("<<STOPPED>>"), 0);

        // With a server there again the deck plays, as if nothing had happened.
        dead.reset();
        Click("play_key");
        QVERIFY(WaitForLine("<<PLAYING...>>"));
        QVERIFY(WaitForLine("<<STOPPED>>"));
        QCOMPARE(Keys(), QString(".P..E"));
        QCOMPARE(shown_boxes.size(), size_t(2));
    }

    // An unreadable tape after a good one: nothing plays, and the next PLAY tries again.
    void AFailedBuildPlaysNothing() {
        DeckWithTape deck;
        QVERIFY(deck.ok);
        Click("play_key");
        QVERIFY(WaitForLine("<<STOPPED>>"));
        Click("eject_key");
        AnswerOpen(deck.start.Folder() + "/missing.tap");
        int builds = 0;
        const auto show = Deck()->log().on_line_added;
        Deck()->log().on_line_added = [&](const std::string& line) {
            builds += line == "Processing file:";
            show(line);
        };
        Click("play_key");
        QCOMPARE(Deck()->log().Lines().back(), std::string("Process TERMINATED"));
        QVERIFY(Deck()->transport().SignalStale());
        QTest::qWait(300);
        QCOMPARE(Count("<<PLAYING...>>"), 0);
        QCOMPARE(Deck()->transport().player().Mode(), PlayerMode::kNotReady);
        Click("play_key");
        QCOMPARE(builds, 2);
        QCOMPARE(Deck()->log().Lines().back(), std::string("Process TERMINATED"));
        Deck()->log().on_line_added = show;
    }

    // A second PLAY before the device is found playing neither reads the tape
    // again nor starts a second playback; the speed chosen while the tape
    // plays is the next PLAY's.
    void KeysWhilePlayStartsWaitForTheDevice() {
        DeckWithTape deck(200);
        QVERIFY(deck.ok);
        Click("play_key");
        QCOMPARE(Deck()->transport().phase(), Phase::kStartingPlayback);
        Click("play_key");
        QCOMPARE(Count("..Building audio..."), 1);
        QCOMPARE(open_dialog_runs, 1);
        QVERIFY(WaitForLine("<<PLAYING...>>"));
        Part("max_speed")->trigger();
        QVERIFY(Deck()->speed() == Speed::kMax && Part("max_speed")->isChecked());
        QVERIFY(Deck()->transport().SignalStale());
        QVERIFY(WaitForLine("<<STOPPED>>"));
        QTest::qWait(200);
        QCOMPARE(Count("<<PLAYING...>>"), 1);
        QCOMPARE(Count("<<STOPPED>>"), 1);
        QCOMPARE(Count("..Speed: MAX"), 0);
        Click("play_key");  // read anew: the box starts again
        QCOMPARE(Count("..Speed: MAX"), 1);
        QVERIFY(WaitForLine("<<STOPPED>>"));
    }

    // A large tape is heard at once: PLAY tells every block as a build did,
    // before the device starts, makes no wave file, and the device pulls the
    // signal as it plays.
    void ALargeTapeIsHeardAtOnce() {
        LargeTape tape;
        QVERIFY(tape.ok);
        Click("play_key");
        QCOMPARE(BlocksWritten(), LargeTape::kBlocks);
        const auto& lines = Deck()->log().Lines();
        QCOMPARE(std::vector<std::string>(lines.end() - 3, lines.end()),
                 (std::vector<std::string>{
                     "....Block " + std::to_string(LargeTape::kBlocks) + " written",
                     "..Audio built", "Process complete"}));
        QCOMPARE(Keys(), QString(".P..E"));  // PLAY stays on until the first notification
        QVERIFY(!Deck()->transport().SignalStale());
        QVERIFY(Deck()->transport().wave_path().empty());

        QVERIFY(WaitForLine("<<PLAYING...>>"));
        QCOMPARE(Deck()->log().Lines().end()[-2], std::string("Process complete"));
        QCOMPARE(Keys(), QString("..SU."));
        QVERIFY(WaitUntil([] { return Deck()->transport().player().PositionMs() > 0; }));
        const int64_t samples = Deck()->transport().Blocks().back().end_sample;
        QCOMPARE(Deck()->transport().player().LengthMs(), samples * 1000 / 44100);
        QVERIFY(WaitUntil([] { return Counter() >= 1; }));
        Click("stop_key");
        QVERIFY(WaitForLine("<<STOPPED>>"));
        QCOMPARE(Keys(), QString(".P..E"));
        QCOMPARE(Deck()->transport().player().Mode(), PlayerMode::kNotReady);

        // Played again from the signal loaded, not read again.
        Click("play_key");
        QVERIFY(WaitForLine("<<PLAYING...>>", 2));
        QCOMPARE(Count("..Building audio..."), 1);
        Click("stop_key");
        QVERIFY(WaitForLine("<<STOPPED>>", 2));
    }

    // STOP or EJECT after PLAY, before the device is found playing: STOP ends
    // the run as the device's stop does, EJECT closes the device and unloads
    // the tape; nothing more is told, and the next PLAY plays.
    void StopOrEjectBeforeTheDeviceRunsEndsIt() {
        for (const bool eject : {false, true}) {
            LargeTape tape;
            QVERIFY(tape.ok);
            Click("play_key");
            if (eject) {
                Click("eject_key");
                QCOMPARE(Deck()->transport().player().Mode(), PlayerMode::kNotReady);
            } else {
                RunEventHandler([] { Deck()->StopTape(); });
                QVERIFY(WaitForLine("<<STOPPED>>"));
            }
            const std::vector<std::string> told = Deck()->log().Lines();
            if (eject) {
                QVERIFY(told.empty());
                QCOMPARE(Keys(), QString("RP..."));
                QVERIFY(!Part<QLabel>("tape_label")->isVisible());
                QCOMPARE(Deck()->transport().phase(), Phase::kNoTape);
            } else {
                QCOMPARE(std::vector<std::string>(told.end() - 2, told.end()),
                         (std::vector<std::string>{"Process complete", "<<STOPPED>>"}));
                QCOMPARE(Keys(), QString(".P..E"));
                QCOMPARE(Deck()->transport().phase(), Phase::kLoaded);
                QVERIFY(!Deck()->transport().SignalStale());
            }
            // The notifications of the device's start find it closed.
            RunEventsFor(300);
            QCOMPARE(Deck()->log().Lines(), told);
            QCOMPARE(Deck()->transport().player().Mode(), PlayerMode::kNotReady);

            // The next PLAY plays the tape whole.
            Click("play_key");
            QCOMPARE(BlocksWritten(), LargeTape::kBlocks);
            QVERIFY(WaitForLine("<<PLAYING...>>"));
            Click("stop_key");
            QVERIFY(WaitForLine("<<STOPPED>>", eject ? 1 : 2));
        }
    }

    // EJECT after RECORD, before the device is found recording: the recording
    // goes with it, and nothing is left recording.
    void EjectBeforeTheRecordingRunsDropsIt() {
        DeckWithTape deck;
        QVERIFY(deck.ok);
        Click("record_key");
        QCOMPARE(Keys(), QString("R...E"));
        Click("eject_key");
        QCOMPARE(Keys(), QString("RP..."));
        QCOMPARE(Deck()->transport().player().Mode(), PlayerMode::kNotReady);
        RunEventsFor(300);
        QCOMPARE(Deck()->transport().player().Mode(), PlayerMode::kNotReady);
        QCOMPARE(Deck()->transport().phase(), Phase::kNoTape);
        QVERIFY(Deck()->log().Lines().empty());
        QCOMPARE(Keys(), QString("RP..."));
    }

    // The server goes away while the tape plays: the run ends with the device's failure.
    void ADeviceLostWhilePlayingEndsWithTheFailure() {
        SpareAudioServer server;
        LargeTape tape;
        QVERIFY(tape.ok);
        {
            ServerAddress spare(server.Address());
            Click("play_key");
        }
        QVERIFY(WaitForLine("<<PLAYING...>>"));
        QVERIFY(WaitUntil([] { return Deck()->transport().player().PositionMs() > 2000; }));
        server.Kill();
        QVERIFY(WaitForLine("Process TERMINATED"));
        // The counter and the time stay where the tape stood.
        QVERIFY(Counter() >= 2);
        QVERIFY(Seconds(Deck()->PositionText().section(' ', 0, 0)) >= 2);
        QCOMPARE(BlocksWritten(), LargeTape::kBlocks);
        QVERIFY(!Deck()->transport().SignalStale());
        const auto& lines = Deck()->log().Lines();
        QCOMPARE(lines.end()[-3], std::string("<<STOPPED>>"));
        QVERIFY(QString::fromStdString(lines.end()[-2]).startsWith("..Audio device: "));
        QCOMPARE(Keys(), QString(".P..E"));
        QCOMPARE(Deck()->transport().player().Mode(), PlayerMode::kNotReady);
        RunEventsFor(300);
        QCOMPARE(Deck()->log().Lines().back(), std::string("Process TERMINATED"));
    }

    // The tape is found again by its full path after the current folder moved,
    // and a new speed rebuilds it; the speed already ticked changes nothing.
    void ARebuildFindsTheChosenTape() {
        DeckWithTape deck;
        QVERIFY(deck.ok);
        Click("play_key");
        QVERIFY(WaitForLine("<<STOPPED>>"));
        Part("normal_speed")->trigger();
        QVERIFY(!Deck()->transport().SignalStale());
        QVERIFY(Part("normal_speed")->isChecked());

        QTemporaryDir elsewhere;
        QDir::setCurrent(elsewhere.path());
        Part("max_speed")->trigger();
        QVERIFY(Deck()->transport().SignalStale());
        Click("play_key");
        QCOMPARE(Count("..Speed: MAX"), 1);
        // Named as the label names it, though read by its real, mixed-case path.
        QCOMPARE(Count("GAME.TAP"), 1);
        QCOMPARE(Count((deck.start.Folder() + "/Game.Tap").toStdString()), 0);
        QCOMPARE(Deck()->log().Lines().back(), std::string("Process complete"));
        QVERIFY(WaitForLine("<<STOPPED>>"));
    }

    // A tape handed over while one plays is refused with a word; the playing one stays.
    void ATapeHandedOverWhilePlayingIsRefused() {
        DeckWithTape deck(3000);
        QVERIFY(deck.ok);
        deck.start.WriteFile("Other.tap", "not played");
        Click("play_key");
        QVERIFY(WaitForLine("<<PLAYING...>>"));
        const std::string playing = Deck()->transport().tape_path();
        OpenHandedTape(deck.start.Folder() + "/Other.tap");
        QCOMPARE(shown_boxes.size(), size_t(1));
        QCOMPARE(shown_boxes[0].text, QString("Stop the tape before loading another."));
        QCOMPARE(Deck()->transport().tape_path(), playing);
        QCOMPARE(Part<QLabel>("tape_label")->text(), QString("GAME.TAP"));
        QCOMPARE(Keys(), QString("..SU."));
        Click("stop_key");
        QVERIFY(WaitForLine("<<STOPPED>>"));
        OpenHandedTape(deck.start.Folder() + "/Other.tap");
        QCOMPARE(Part<QLabel>("tape_label")->text(), QString("OTHER.TAP"));
        QCOMPARE(Keys(), QString(".P..E"));
    }

    void PlayWithTheDialogCancelledDoesNothing() {
        DeckWithTape deck;
        QVERIFY(deck.ok);
        file_dialog_answer = [](DialogKind, FileDialog&) { return false; };
        Click("play_key");
        QCOMPARE(Keys(), QString("RP..."));
        QVERIFY(Deck()->log().Lines().empty());
        QVERIFY(!Part<QLabel>("tape_label")->isVisible());
        QCOMPARE(Deck()->transport().player().Mode(), PlayerMode::kNotReady);
    }

    void RecordWithoutATemporaryFolderStopsAfterItsMessages() {
        DeckWithTape deck;
        QVERIFY(deck.ok);
        Deck()->transport().SetTempFolder((deck.start.Folder() + "/missing/").toStdString());
        Click("record_key");
        const std::vector<std::string> expected = {"Generating file:",  "TEMP",
                                                   "..File type: TEMP", "..Buiding audio...",
                                                   "Can't create WAVE", "Process TERMINATED"};
        QCOMPARE(Deck()->log().Lines(), expected);
        QCOMPARE(Keys(), QString("RP..."));
        QVERIFY(Deck()->transport().player().file_name.empty());
        QCOMPARE(Deck()->transport().phase(), Phase::kNoTape);
        QVERIFY(shown_boxes.empty());
    }

    void ANotificationAfterTheCloseChangesNothing() {
        DeckWithTape deck;
        QVERIFY(deck.ok);
        Click("play_key");
        QVERIFY(WaitForLine("<<STOPPED>>"));
        const auto lines = Deck()->log().Lines();
        Deck()->transport().player().notify = false;
        Deck()->transport().OnPlayerNotify();
        QCOMPARE(Deck()->log().Lines(), lines);
        QCOMPARE(Keys(), QString(".P..E"));
        QVERIFY(Deck()->transport().player().notify);
    }
};

int main(int argc, char** argv) {
    DeckTransportTest test;
    return RunDeckTest(argc, argv, test);
}

#include "deck_transport_test.moc"
