#pragma once

#include <QSize>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dialogs.h"
#include "file_dialog.h"
#include "help_window.h"
#include "media_player.h"
#include "progress_log.h"
#include "timing.h"

class QAction;
class QLabel;
class QMenu;

// The deck window: a borderless 125 x 233 cassette deck with its five keys,
// the tape label on the cassette and the popup menu. The engine and the
// manager report into its log and ask their file dialogs through it.
class TfrmMain : public QWidget, public Dialogs {
public:
    // Builds the deck; raises PlatformError when the settings store cannot be
    // written or a skin picture cannot be read.
    explicit TfrmMain(QWidget* owner = nullptr);
    ~TfrmMain() override;

    // The transport (transport.cpp).
    void RecordTape();
    void PlayTape();
    void StopTape();
    void PauseTape();
    void EjectTape();
    void mnuHalfClick();
    void mnuNormalClick();
    void mnuMaxClick();
    void plyWaveNotify();

    // The tape label on the cassette: shows caption (Windows-1252) as its text
    // and its hint, or hides it. TapeLabel gives the caption back.
    void ShowTapeLabel(const std::string& caption);
    void HideTapeLabel();
    std::string TapeLabel() const;
    void HideOutputBox();

    // The Conversion menu.
    void mnuExtractClick();
    void mnuBuildClick();

    // The window's own commands.
    void imgDeckMouseDown(Qt::MouseButton button, int x, int y);
    void imgDeckMouseMove(int x, int y);
    void imgDeckMouseUp(Qt::MouseButton button);
    void mnuMinimizeClick();
    [[noreturn]] void mnuCloseClick();
    void mnuHideClick();
    void mnuWelcomeClick();
    void mnuContentsClick();
    void mnuWebClick();
    void mnuAboutClick();
    void ShowAbout();

    // The file dialogs the engine and the manager ask. The deck is painted
    // before the save dialog, as a long decoding holds the event loop until then.
    std::vector<std::string> AskOpen(const OpenRequest& request) override;
    std::optional<std::string> AskSave(const std::string& file_name) override;

    Speed speed() const { return speed_; }

    QLabel* imgDeck;
    int imgDeckTag = 0;  // the dragging flag: 1 while the deck is dragged
    QLabel* txtInput;
    QMenu* mnuPopup;
    QMenu* mnuCommands;
    QMenu* mnuConversion;
    QAction* mnuExtract;
    QAction* mnuBuild;
    QMenu* mnuSettings;
    QMenu* mnuSpeed;
    QAction* actHalf;
    QAction* actNormal;
    QAction* actMax;
    QAction* mnuHide;
    QMenu* mnuHelp;
    QAction* mnuWelcome;
    QAction* mnuContents;
    QAction* mnuWeb;
    QAction* mnuAbout;
    QAction* mnuMinimize;
    QAction* mnuClose;

    // The output box's lines and what showing them asks of the windows.
    ProgressLog log;
    FileDialog dlgOpen = TapeOpenDialog();
    FileDialog dlgSave = TapeSaveDialog();
    // The private temporary folder, with a trailing slash; empty when none could be had.
    std::string temp_folder;
    // The temporary wave file, once a build or a recording has made it; Close deletes it.
    std::string wave_path;
    std::string TapePath;
    int32_t DragX = 0;
    int32_t DragY = 0;
    bool AudioStale = true;
    MediaPlayer plyWave;
    // True while a synthesis or a decoding runs: the transport then takes no command.
    bool Converting = false;

    HelpWindow Help;
    // The product home page, opened by "VORI Home Page": a reserved domain until the project
    // has a home of its own, since an invented address on a public host could be claimed by anyone.
    QString HomePage = "https://vori.example.org/";
    // The primary screen's size in pixels, read at every drag step.
    std::function<QSize()> ScreenSize;

    static constexpr int kWidth = 125;
    static constexpr int kHeight = 233;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void BuildMenu();
    QAction* AddItem(QMenu* menu, const char* caption, void (TfrmMain::*handler)(),
                     QKeySequence shortcut = {});
    void BuildComponents();
    void CreateButtons();
    void InstallReportCallbacks();
    void SyncSpeedChecks();
    void ChooseSpeed(Speed chosen);
    void DockOutputBox();
    void InstallPlayer();
    class ConversionScope;
    void LoadTape(const std::string& path);
    void SwitchToRunning();
    void EndRecording();
    void EndPlayback();
    int deferredNotifications_ = 0;
    Speed speed_ = Speed::kNormal;
};

extern TfrmMain* frmMain;
