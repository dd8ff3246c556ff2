/*
 * Builds one deck key and turns mouse clicks and menu choices into transport commands. Both routes
 * meet in mnuItemClick, which runs RunCommand through RunEventHandler, and the key's id then
 * selects the deck method. Enable and Disable change the widget, its picture, its menu item and
 * its cursor together, so the picture and the item accept commands at the same times.
 */
#include "ep_button.h"

#include <QAction>
#include <QMenu>
#include <QMouseEvent>

#include "artwork.h"
#include "file_io.h"
#include "main_window.h"
#include "message_box.h"

TEpButton* RecordButton = nullptr;
TEpButton* PlayButton = nullptr;
TEpButton* StopButton = nullptr;
TEpButton* PauseButton = nullptr;
TEpButton* EjectButton = nullptr;

namespace {

// These values must match the ids 1 to 5 that CreateButtons passes in; RunCommand ignores any
// other id.
enum Command { kRecord = 1, kPlay, kStop, kPause, kEject };

}  // namespace

TEpButton::TEpButton(TfrmMain* deck, const std::string& name, int id, int left, char key)
    : TImage(deck), CommandId(id), deck_(deck) {
    // Only the key's own file decides; a key never mixes a file with a built-in look.
    if (FileExists(SkinPath(name))) {
        DisabledPicture = LoadBitmapFile(SkinPath("DISABLED"));
        EnabledPicture = LoadBitmapFile(SkinPath(name));
    } else {
        DisabledPicture = LoadBuiltInBitmap("DISABLED");
        EnabledPicture = LoadBuiltInBitmap(name);
    }
    const QString caption = QString::fromStdString(name);
    mnuItem = new QAction(caption, deck);
    // The key must be a capital letter: 'R' - 'A' is 17, and Key_A + 17 is Key_R, giving Ctrl+R.
    mnuItem->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_A + (key - 'A'))));
    QObject::connect(mnuItem, &QAction::triggered, this, [this] { mnuItemClick(); });
    deck->mnuCommands->addAction(mnuItem);
    // Adding the item to the deck as well lets its shortcut act while the menu is closed.
    deck->addAction(mnuItem);
    Show(DisabledPicture);
    setEnabled(false);
    mnuItem->setEnabled(false);
    setToolTip(caption);
    move(left, kTop);
}

void TEpButton::Show(const QPixmap& picture) {
    setPixmap(picture);
    resize(picture.size());
}

void TEpButton::Enable() {
    setEnabled(true);
    Show(EnabledPicture);
    mnuItem->setEnabled(true);
    setCursor(Qt::PointingHandCursor);
}

void TEpButton::Disable() {
    setEnabled(false);
    Show(DisabledPicture);
    mnuItem->setEnabled(false);
    setCursor(Qt::ForbiddenCursor);
}

void TEpButton::mnuItemClick() {
    RunEventHandler([this] { RunCommand(); });
}

void TEpButton::RunCommand() {
    switch (CommandId) {
        case kRecord:
            return deck_->RecordTape();
        case kPlay:
            return deck_->PlayTape();
        case kStop:
            return deck_->StopTape();
        case kPause:
            return deck_->PauseTape();
        case kEject:
            return deck_->EjectTape();
        default:
            return;
    }
}

// A left press on an enabled key is the key's own and starts no drag of the deck;
// the click comes with the release over the key, as a push button's does.
void TEpButton::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    if (pressed_)
        event->accept();
    else
        event->ignore();
}

void TEpButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return event->ignore();
    event->accept();
    // A release counts only after a press on this key, so dragging off before letting go cancels
    // the click.
    const bool clicked = pressed_ && rect().contains(event->position().toPoint());
    pressed_ = false;
    if (clicked) mnuItemClick();
}

void TEpButton::mouseDoubleClickEvent(QMouseEvent* event) {
    // The release after a double-click's second press then finds no press pending, so the command
    // runs once, not twice.
    pressed_ = false;
    if (event->button() == Qt::LeftButton)
        event->accept();
    else
        event->ignore();
}
