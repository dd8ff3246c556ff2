#pragma once

#include <QSize>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

#include "help_window.h"
#include "media_player.h"
#include "workspace.h"

class QAction;
class QLabel;
class QMenu;

// The deck window: a borderless 125 x 233 cassette deck with its five keys,
// the tape label on the cassette and the popup menu. It is the Workspace the
// engine and the manager report into.
class TfrmMain : public QWidget, public Workspace {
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
    // The speed checks themselves are Workspace's mnuHalf, mnuNormal and mnuMax.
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
    void ChooseSpeed(MenuCheck& chosen);
    void InstallPlayer();
    class ConversionScope;
    void LoadTape(const std::string& path);
    void SwitchToRunning();
    void EndRecording();
    void EndPlayback();
    int deferredNotifications_ = 0;
};

extern TfrmMain* frmMain;
