// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QSize>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "audio_steps.h"
#include "dialogs.h"
#include "file_dialog.h"
#include "help_window.h"
#include "level_meter.h"
#include "media_player.h"
#include "progress_log.h"
#include "timing.h"
#include "wave_file.h"

class AboutBox;
class DeckKey;
class OutputBox;
class QAction;
class QLabel;
class QMenu;
class TapeContentsWindow;
class TapeCounter;

// What the transport last did, as the player's notifications tell it. The
// stop handling reads it to know what ended, and leaves it as it was.
enum class TransportState { kIdle, kRecording, kPlaying, kRecordingPaused, kPlayingPaused };

// The deck window: a borderless 125 x 233 cassette deck with its five keys,
// the tape label on the cassette and the popup menu. The engine and the
// manager report into its log and ask their file dialogs through it.
class DeckWindow : public QWidget, public Dialogs {
public:
    // Builds the deck with the choices remembered from the last run; raises
    // PlatformError when the settings store cannot be written or a skin
    // picture cannot be read.
    explicit DeckWindow(QWidget* owner = nullptr);

    // The boxes the deck shows its lines in and disables itself for; until
    // they are given, or when null, the lines are only kept and About shows nothing.
    void AttachBoxes(OutputBox* output_box, AboutBox* about_box);

    // The transport (transport.cpp).
    void RecordTape();
    void PlayTape();
    void StopTape();
    void PauseTape();
    void EjectTape();
    void ChooseHalfSpeed();
    void ChooseNormalSpeed();
    void ChooseMaxSpeed();
    void OnPlayerNotify();
    // Plays the loaded tape from the leader of block (from 1), as winding the
    // tape there would; builds the audio first when it is stale. Nothing
    // happens while recording or with no tape loaded.
    void PlayFromBlock(int32_t block);
    // Reads where the playback or the recording is and shows it: the counter,
    // the status line and the block marked in the tape contents.
    void UpdatePosition();
    // The status line's text: elapsed and remaining time, and the block and
    // file now playing; while recording, the time recorded and a level hint.
    QString PositionText() const { return position_text_; }

    // Loads the tape at path (UTF-8, as on disk) as accepting it in the open
    // dialog would: from the command line, a second start, or a drop. Refused
    // while the transport runs or the audio is built, as the keys are then.
    void OpenTape(const QString& path);

    // The tape label on the cassette: shows caption (Windows-1252) as its text
    // and its hint, or hides it. TapeLabel gives the caption back.
    void ShowTapeLabel(const std::string& caption);
    void HideTapeLabel();
    std::string TapeLabel() const;
    void HideOutputBox();

    // The Conversion menu.
    void ExtractClicked();
    void BuildClicked();

    // The window's own commands.
    void DeckMouseDown(Qt::MouseButton button, int x, int y);
    void DeckMouseMove(int x, int y);
    void DeckMouseUp(Qt::MouseButton button);
    void MinimizeClicked();
    // Ends the program, once edits not saved are saved or dropped.
    void CloseClicked();
    void HideOutputClicked();
    void ExactDecoderClicked();
    void WelcomeClicked();
    void ContentsClicked();
    void HomePageClicked();
    void AboutClicked();
    void ShowAbout();
    void SaveRecordingClicked();
    void TapeContentsClicked();
    // Lists the audio server's sinks and sources, with the default, in the
    // Audio device menu, the chosen ones ticked.
    void RefreshDeviceMenu();

    // The file dialogs the engine and the manager ask. The deck is painted
    // before the save dialog, as a long decoding holds the event loop until then.
    std::vector<std::string> AskOpen(const OpenRequest& request) override;
    std::optional<std::string> AskSave(const std::string& file_name) override;

    Speed speed() const { return speed_; }
    TransportState transport_state() const { return transport_state_; }

    QLabel* deck_picture;
    bool dragging = false;
    QLabel* tape_label;
    QMenu* menu;
    QMenu* commands_menu;
    QMenu* conversion_menu;
    QAction* extract;
    QAction* build;
    QMenu* settings_menu;
    QMenu* speed_menu;
    QAction* half_speed;
    QAction* normal_speed;
    QAction* max_speed;
    QAction* hide_output;
    QAction* exact_decoder;
    QMenu* device_menu;
    QAction* save_recording;
    QMenu* view_menu;
    QAction* tape_contents;
    QMenu* help_menu;
    QAction* welcome;
    QAction* contents;
    QAction* home_page;
    QAction* about;
    QAction* minimize;
    QAction* close_deck;

    // Left to right on the deck.
    DeckKey* record_key;
    DeckKey* play_key;
    DeckKey* stop_key;
    DeckKey* pause_key;
    DeckKey* eject_key;

    // The output box's lines and what showing them asks of the windows.
    ProgressLog log;
    FileDialog open_dialog = TapeOpenDialog();
    FileDialog save_dialog = TapeSaveDialog();
    // The private temporary folder, with a trailing slash; empty when none could be had.
    std::string temp_folder;
    // The temporary wave file, once a build or a recording has made it; Close deletes it.
    std::string wave_path;
    std::string tape_path;
    int32_t drag_x = 0;
    int32_t drag_y = 0;
    bool audio_stale = true;
    MediaPlayer player;

    // The counter's digits over the picture, and the tape contents window.
    TapeCounter* counter;
    TapeContentsWindow* contents_window;
    // The last recording's blocks, kept for "Save recording..." until the next RECORD.
    std::optional<DecodedRecording> recording;
    // Each block's stretch of the built signal, in samples, as the synthesis told it:
    // from its gap, its leader on, to its end.
    struct BlockSpan {
        int32_t block;
        int64_t start;
        int64_t leader;
        int64_t end;
    };
    std::vector<BlockSpan> spans;

    HelpWindow help;
    // Opened by "VORI Home Page": the user guide as installed (deck/CMakeLists.txt).
    QString home_page_url = VORI_GUIDE_URL;
    // The primary screen's size in pixels, read at every drag step.
    std::function<QSize()> screen_size;

    static constexpr int kWidth = 125;
    static constexpr int kHeight = 233;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void BuildMenu();
    void PlaceOnScreen();
    // Runs the open dialog; an accepted choice's folder is remembered for the next start.
    bool RunOpenDialog();
    QAction* AddItem(QMenu* to, const char* caption, void (DeckWindow::*handler)(),
                     QKeySequence shortcut = {});
    void BuildComponents();
    void CreateKeys();
    DeckKey* AddKey(const std::string& name, int left, char letter,
                    void (DeckWindow::*operation)());
    void InstallReportCallbacks();
    void SyncSpeedChecks();
    void ChooseSpeed(Speed chosen);
    void DockOutputBox();
    void InstallPlayer();
    class ConversionScope;
    void LoadTape(const std::string& path);
    // Opens the player; when no audio server answers, says so in the output
    // box (line) and a message box, and the deck stays as it is.
    bool OpenPlayer(const std::string& nothing_done);
    // Builds the audio when it is stale, into the player too when it is fed;
    // false when the build failed or was stopped.
    bool BuildIfStale();
    // Opens the player to be fed by the build and starts it playing; false,
    // nothing told, when it cannot be opened.
    bool StartFedPlayback();
    void StartPlayback(int64_t from_sample);
    void OnRecorded(std::span<const uint8_t> samples);
    void ShowTapeContents();
    // Editing in the tape contents window: PLAY and EJECT as the keys give
    // them, edits not saved asked about first.
    void WireTapeEditing();
    void PlayEditedTape();
    void EjectEditedTape();
    void SwitchToRunning();
    // The keys and the position as they stand once a run has ended.
    void ShowRunEnded(DeckKey* start_key);
    void EndRecording(const std::optional<Failure>& failure);
    void EndPlayback(const std::optional<Failure>& failure);

    OutputBox* output_box_ = nullptr;
    AboutBox* about_box_ = nullptr;
    // True while a synthesis or a decoding runs: the transport then takes no command.
    bool converting_ = false;
    // While PLAY's build runs: STOP or EJECT sets stop_build_, which ends it
    // where it is; EJECT is then done once the build has ended.
    bool building_audio_ = false;
    bool stop_build_ = false;
    bool eject_after_build_ = false;
    int deferred_notifications_ = 0;
    Speed speed_ = Speed::kNormal;
    TransportState transport_state_ = TransportState::kIdle;
    bool tape_loaded_ = false;
    // The last run asked for was a recording; it has started once its device runs.
    bool recording_run_ = false;
    bool run_started_ = false;
    std::unique_ptr<LiveDecoding> live_;
    SignalLevel level_{kSamplesPerSecond};
    int64_t recorded_samples_ = 0;
    QTimer position_timer_;
    QString position_text_;
};
