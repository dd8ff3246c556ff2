// SPDX-License-Identifier: GPL-2.0-or-later
#include "deck_key.h"

#include <QAction>
#include <QMenu>
#include <QMouseEvent>
#include <utility>

#include "artwork.h"
#include "file_io.h"
#include "message_box.h"

DeckKey::DeckKey(QWidget* deck, QMenu* commands, const std::string& name, int left, char letter,
                 std::function<void()> command)
    : Picture(deck), command_(std::move(command)) {
    // Only the key's own file decides; a key never mixes a file with a built-in look.
    if (FileExists(SkinPath(name))) {
        disabled_picture_ = LoadBitmapFile(SkinPath("DISABLED"));
        enabled_picture_ = LoadBitmapFile(SkinPath(name));
    } else {
        disabled_picture_ = LoadBuiltInBitmap("DISABLED");
        enabled_picture_ = LoadBuiltInBitmap(name);
    }
    const QString caption = QString::fromStdString(name);
    menu_item_ = new QAction(caption, deck);
    menu_item_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key(Qt::Key_A + (letter - 'A'))));
    QObject::connect(menu_item_, &QAction::triggered, this, [this] { MenuItemClicked(); });
    commands->addAction(menu_item_);
    deck->addAction(menu_item_);
    Show(disabled_picture_);
    setEnabled(false);
    menu_item_->setEnabled(false);
    setToolTip(caption);
    move(left, kTop);
}

void DeckKey::Show(const QPixmap& picture) {
    setPixmap(picture);
    resize(picture.size());
}

void DeckKey::Enable() {
    setEnabled(true);
    Show(enabled_picture_);
    menu_item_->setEnabled(true);
    setCursor(Qt::PointingHandCursor);
}

void DeckKey::Disable() {
    setEnabled(false);
    Show(disabled_picture_);
    menu_item_->setEnabled(false);
    setCursor(Qt::ForbiddenCursor);
}

void DeckKey::MenuItemClicked() {
    RunEventHandler([this] { RunCommand(); });
}

void DeckKey::RunCommand() {
    if (command_) command_();
}

// A left press on an enabled key is the key's own and starts no drag of the deck;
// the click comes with the release over the key, as a push button's does.
void DeckKey::mousePressEvent(QMouseEvent* event) {
    pressed_ = event->button() == Qt::LeftButton;
    if (pressed_)
        event->accept();
    else
        event->ignore();
}

void DeckKey::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return event->ignore();
    event->accept();
    const bool clicked = pressed_ && rect().contains(event->position().toPoint());
    pressed_ = false;
    if (clicked) MenuItemClicked();
}

void DeckKey::mouseDoubleClickEvent(QMouseEvent* event) {
    pressed_ = false;
    if (event->button() == Qt::LeftButton)
        event->accept();
    else
        event->ignore();
}
