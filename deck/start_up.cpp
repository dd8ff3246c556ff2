#include "start_up.h"

#include <QApplication>
#include <memory>

#include "about_window.h"
#include "artwork.h"
#include "main_window.h"
#include "message_box.h"
#include "progress_window.h"

namespace {

std::unique_ptr<TfrmMain> deckWindow;
std::unique_ptr<TfrmAbout> aboutBox;

void CreateEachForm() {
    QApplication::setWindowIcon(BuiltInIcon("MAINICON"));
    deckWindow = std::make_unique<TfrmMain>();
    frmMain = deckWindow.get();
    // A tool window of the deck's: it leaves the screen when the deck is minimized.
    frmProgress = new TfrmProgress(frmMain);
    aboutBox = std::make_unique<TfrmAbout>();
    frmAbout = aboutBox.get();
}

}  // namespace

bool CreateForms() {
    bool created = false;
    RunEventHandler([&created] {
        CreateEachForm();
        created = true;
    });
    if (!created) DestroyForms();
    return created;
}

void DestroyForms() {
    frmAbout = nullptr;
    aboutBox.reset();
    frmProgress = nullptr;
    frmMain = nullptr;
    deckWindow.reset();
}

void BringDeckToFront() {
    if (!frmMain) return;
    if (frmMain->isMinimized()) frmMain->showNormal();
    frmMain->raise();
    frmMain->activateWindow();
    if (frmAbout && frmAbout->isVisible()) frmAbout->raise();
}
