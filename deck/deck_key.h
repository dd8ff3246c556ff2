// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QPixmap>
#include <functional>
#include <string>

#include "artwork.h"

class QAction;
class QMenu;

// One key of the deck: a picture with an enabled and a disabled look and an
// item of its own, with a Ctrl shortcut, in the deck's "Commands" submenu.
// Clicking the picture or choosing the item runs the key's command. The looks
// come from "Skin/" + name + ".BMP" and "Skin/DISABLED.BMP" when the key's
// own file is there, else from the built-in bitmaps.
class DeckKey : public Picture {
public:
    // Creates the key disabled, at (left, 199) on the deck, its item in
    // commands with Ctrl + letter, which acts wherever the deck has the focus;
    // raises PictureMissing when a skin file it needs cannot be read.
    DeckKey(QWidget* deck, QMenu* commands, const std::string& name, int left, char letter,
            std::function<void()> command);

    void Enable();
    void Disable();
    void MenuItemClicked();
    // Runs the key's transport operation on the deck.
    void RunCommand();

    // The key's item in the Commands submenu.
    const QAction* menu_item() const { return menu_item_; }
    // The picture the key shows while enabled, or while disabled.
    const QPixmap& Look(bool enabled) const {
        return enabled ? enabled_picture_ : disabled_picture_;
    }

    static constexpr int kTop = 199;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    // The second press of a double-click is no click of its own.
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void Show(const QPixmap& picture);
    QAction* menu_item_;
    QPixmap disabled_picture_;
    QPixmap enabled_picture_;
    std::function<void()> command_;
    bool pressed_ = false;
};
