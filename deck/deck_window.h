// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QPoint>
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

#include "dialogs.h"
#include "file_dialog.h"
#include "help_window.h"
#include "progress_log.h"
#include "timing.h"
#include "transport.h"
#include "wave_file.h"

class AboutBox;
class DeckKey;
class OutputBox;
class QAction;
class QLabel;
class QMenu;
class TapeContentsWindow;
class TapeCounter;

// The deck window: a borderless 125 x 233 cassette deck with its five keys,
// the tape label on the cassette and the popup menu. It shows its transport's
// phase on the keys, and where the tape is on the counter. The engine and the
// manager report into its log and ask their file dialogs through it. Its
// widgets are found by their object names: each menu item and key by the name
// it is built with ("max_speed", "play_key", ...), "menu", "device_menu",
// "tape_label", "deck_picture", "counter" and "contents_window".
class DeckWindow : public QWidget, public Dialogs, public TransportView {
public:
    // Builds the deck with the choices remembered from the last run; raises
    // PictureMissing when a skin picture cannot be read.
    explicit DeckWindow(QWidget* owner = nullptr);

    // The boxes the deck shows its lines in and disables itself for; until
    // they are given, or when null, the lines are only kept and About shows nothing.
    void AttachBoxes(OutputBox* output_box, AboutBox* about_box);

    // The keys and the speed items, on the transport.
    void RecordTape() { transport_.Record(); }
    void PlayTape() { transport_.Play(); }
    void StopTape() { transport_.Stop(); }
    void PauseTape() { transport_.Pause(); }
    void EjectTape() { transport_.Eject(); }
    void ChooseHalfSpeed();
    void ChooseNormalSpeed();
    void ChooseMaxSpeed();
    // As choosing a file in the tape contents: plays from the leader of block (from 1).
    void PlayFromBlock(int32_t block) { transport_.PlayFromBlock(block); }
    Transport& transport() { return transport_; }
    const Transport& transport() const { return transport_; }

    // What the transport shows.
    void ShowPhase(Phase phase) override;
    void ShowTape() override;
    void ShowPosition() override { UpdatePosition(); }
    void ShowMessage(const std::string& text) override;
    // Reads where the playback or the recording is and shows it: the counter,
    // the status line and the block marked in the tape contents.
    void UpdatePosition();
    // The status line's text: elapsed and remaining time, and the block and
    // file now playing; while recording, the time recorded and a level hint.
    QString PositionText() const { return position_text_; }

    // Loads the tape at path (UTF-8, as on disk) as accepting it in the open
    // dialog would: from the command line, a second start, or a drop. Refused
    // while the transport runs or decodes.
    void OpenTape(const QString& path);

    // The tape label on the cassette: shows caption (Windows-1252) as its text
    // and its hint, or hides it. TapeLabel gives the caption back.
    void ShowTapeLabel(const std::string& caption);
    void HideTapeLabel();
    std::string TapeLabel() const;
    void HideOutputBox() override;

    // The Conversion menu.
    void ExtractClicked();
    void BuildClicked();

    // The window's own commands.
    void DeckMouseDown(Qt::MouseButton button, int x, int y);
    void DeckMouseMove(int x, int y);
    void DeckMouseUp(Qt::MouseButton button);
    // Where on the deck the drag under way started; nothing while none is.
    std::optional<QPoint> DragStart() const { return drag_start_; }
    void MinimizeClicked();
    // Ends the program, once a recording and edits not saved are saved or dropped.
    void CloseClicked();
    void HideOutputClicked();
    void ExactDecoderClicked();
    void RepairChunksClicked();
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

    Speed speed() const { return transport_.speed(); }

    // The engine and the manager report into this log; the output box shows its lines.
    ProgressLog& log() { return log_; }
    const ProgressLog& log() const { return log_; }
    // The help window F1 and "Contents" open.
    HelpWindow& help() { return help_; }
    // The open and save dialogs as they will next open.
    const FileDialog& open_dialog() const { return open_dialog_; }
    const FileDialog& save_dialog() const { return save_dialog_; }
    // Opened by "VORI Home Page"; the user guide as installed (deck/CMakeLists.txt) until set.
    void SetHomePageUrl(const QString& url) { home_page_url_ = url; }
    // Gives the primary screen's size in pixels, read at every drag step; the real one until set.
    void SetScreenSize(std::function<QSize()> screen_size) {
        screen_size_ = std::move(screen_size);
    }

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
    // An item of menu to, found by its object name name.
    QAction* AddItem(QMenu* to, const char* name, const char* caption,
                     void (DeckWindow::*handler)(), QKeySequence shortcut = {});
    void BuildComponents();
    void CreateKeys();
    DeckKey* AddKey(const std::string& name, int left, char letter,
                    void (DeckWindow::*operation)());
    void InstallReportCallbacks();
    void SyncSpeedChecks();
    void ChooseSpeed(Speed chosen);
    void DockOutputBox();
    void ShowTapeContents();
    // Editing in the tape contents window: PLAY and EJECT as the keys give
    // them, edits not saved asked about first.
    void WireTapeEditing();
    void PlayEditedTape();
    void EjectEditedTape();
    // RECORD, once the last recording is saved or dropped.
    void RecordNewTape();
    // Asks Save / Discard / Cancel for a recording not saved, and does it:
    // false when the user cancelled (or cancelled the save dialog).
    bool SettleRecording();
    // The recording, then the edits: false when either stays.
    bool SettleWork();

    QLabel* deck_picture_;
    QLabel* tape_label_;
    QMenu* menu_;
    QMenu* commands_menu_;
    QAction* half_speed_;
    QAction* normal_speed_;
    QAction* max_speed_;
    QAction* hide_output_;
    QAction* exact_decoder_;
    QAction* repair_chunks_;
    QMenu* device_menu_;
    QAction* save_recording_;
    QAction* about_;

    // Left to right on the deck.
    DeckKey* record_key_;
    DeckKey* play_key_;
    DeckKey* stop_key_;
    DeckKey* pause_key_;
    DeckKey* eject_key_;

    // The output box's lines and what showing them asks of the windows.
    ProgressLog log_;
    FileDialog open_dialog_ = TapeOpenDialog();
    FileDialog save_dialog_ = TapeSaveDialog();

    // The counter's digits over the picture, and the tape contents window.
    TapeCounter* counter_;
    TapeContentsWindow* contents_window_;

    HelpWindow help_;
    QString home_page_url_ = VORI_GUIDE_URL;
    std::function<QSize()> screen_size_;

    std::optional<QPoint> drag_start_;
    OutputBox* output_box_ = nullptr;
    AboutBox* about_box_ = nullptr;
    Transport transport_{log_, *this, *this};
    QTimer position_timer_;
    QString position_text_;
};
