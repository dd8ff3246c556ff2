#pragma once

#include <QDialog>

class QLabel;
class QPushButton;

// The About box. It is not modal: the deck is disabled while it is open and
// enabled again when it closes, by OK or by its title bar's close button.
class TfrmAbout : public QDialog {
public:
    explicit TfrmAbout(QWidget* owner = nullptr);

    void btnOKClick();
    // Closing by the title bar's button or Escape enables the deck too.
    void reject() override;

    QLabel* icnAbout;
    QLabel* imgAbout;
    QPushButton* btnOK;
};

extern TfrmAbout* frmAbout;
