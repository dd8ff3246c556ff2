// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>

class AboutBox;
class DeckWindow;
class OutputBox;

// The application's title: the taskbar's name for the deck and the caption of
// its error boxes.
inline constexpr const char* kApplicationTitle = "VORI 2.11";

// The three forms of the running deck; all null while none stand.
struct Forms {
    DeckWindow* deck = nullptr;
    OutputBox* output_box = nullptr;
    AboutBox* about_box = nullptr;
};
const Forms& TheForms();

// Records the folder the deck starts from, then creates the deck window, the
// output box and the About box, in that order (the last two hidden). A failure
// on the way (the settings store, a picture) is shown in a message box titled
// with the application title; then no form is left and the result is false.
bool CreateForms();
// Destroys the three forms.
void DestroyForms();
// Loads a tape given from outside (command line, second start) into the
// running deck, an error shown as an event handler's.
void OpenHandedTape(const QString& path);
// Brings the running deck to the front, restored if it was minimized, with
// the About box above it when that is open.
void BringDeckToFront();
