// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QDialog>

// The About box; its pictures and button are found by their object names "icon",
// "logo" and "ok_button". It is not modal: the deck is disabled while it is open and
// enabled again when it closes, by OK or by its title bar's close button.
class AboutBox : public QDialog {
public:
    // deck is the window closing the box enables again; the box is a window of its own.
    explicit AboutBox(QWidget* deck = nullptr);

    void OkClicked();
    // Closing by the title bar's button or Escape enables the deck too.
    void reject() override;

private:
    void EnableDeck();
    QWidget* deck_;
};
