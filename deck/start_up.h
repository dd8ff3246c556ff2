#pragma once

// The application's title: the taskbar's name for the deck and the caption of
// its error boxes.
inline constexpr const char* kApplicationTitle = "VORI 2.11";

// Creates the deck window, the output box and the About box, in that order,
// into frmMain, frmProgress and frmAbout (the last two hidden). A platform
// error on the way is shown in a message box titled with the application
// title; then no form is left and the result is false.
bool CreateForms();
// Destroys the three forms and clears their globals.
void DestroyForms();
// Brings the running deck to the front, restored if it was minimized, with
// the About box above it when that is open.
void BringDeckToFront();
