#include "main_window.h"

void TfrmMain::RecordTape() {
    // the transport lands here
}

void TfrmMain::PlayTape() {
    // the transport lands here
}

void TfrmMain::StopTape() {
    // the transport lands here
}

void TfrmMain::PauseTape() {
    // the transport lands here
}

void TfrmMain::EjectTape() {
    // the transport lands here
}

// Choosing the speed already ticked changes nothing: the audio built at it
// stays good.
void TfrmMain::ChooseSpeed(MenuCheck& chosen) {
    if (!chosen.Checked) {
        AudioStale = true;
        mnuHalf.Checked = &chosen == &mnuHalf;
        mnuNormal.Checked = &chosen == &mnuNormal;
        mnuMax.Checked = &chosen == &mnuMax;
    }
    SyncSpeedChecks();
}

void TfrmMain::mnuHalfClick() { ChooseSpeed(mnuHalf); }

void TfrmMain::mnuNormalClick() { ChooseSpeed(mnuNormal); }

void TfrmMain::mnuMaxClick() { ChooseSpeed(mnuMax); }
