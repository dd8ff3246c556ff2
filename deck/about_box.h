// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The About box. It is not modal: the deck is disabled while it is open and
// enabled again when it closes, by OK or by its title bar's close button.
class AboutBox : public QDialog {
public:
    // deck is the window closing the box enables again; the box is a window of its own.
    explicit AboutBox(QWidget* deck = nullptr);

    void OkClicked();
    // Closing by the title bar's button or Escape enables the deck too.
    void reject() override;

    QLabel* icon;
    QLabel* logo;
    // Under the text, beside OK.
    QLabel* version;
    QPushButton* ok_button;

private:
    void EnableDeck();
    QWidget* deck_;
};
