#pragma once

#include <QPixmap>
#include <string>

#include "artwork.h"

class QAction;
class TfrmMain;

// One key of the deck: a picture with an enabled and a disabled look and an
// item of its own, with a Ctrl shortcut, in the deck's "Commands" submenu.
// Clicking the picture or choosing the item runs the key's command. The looks
// come from "Skin/" + name + ".BMP" and "Skin/DISABLED.BMP" when the key's
// own file is there, else from the built-in bitmaps.
class TEpButton : public TImage {
public:
    // Creates the key disabled, at (left, 199) on the deck; raises PlatformError
    // when a skin file it needs cannot be read.
    TEpButton(TfrmMain* deck, const std::string& name, int id, int left, char key);

    void Enable();
    void Disable();
    void mnuItemClick();
    // Runs the transport operation of CommandId on the deck.
    void RunCommand();

    QAction* mnuItem;
    int CommandId;
    QPixmap DisabledPicture;
    QPixmap EnabledPicture;

    static constexpr int kTop = 199;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // The second press of a double-click is no click of its own.
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void Show(const QPixmap& picture);
    TfrmMain* deck_;
    bool pressed_ = false;
};

// The five keys, set once while the deck is built.
extern TEpButton* RecordButton;
extern TEpButton* PlayButton;
extern TEpButton* StopButton;
extern TEpButton* PauseButton;
extern TEpButton* EjectButton;
