// SPDX-License-Identifier: GPL-2.0-or-later
#include "start_up.h"

#include <QApplication>
#include <filesystem>
#include <memory>
#include <optional>

#include "about_box.h"
#include "artwork.h"
#include "deck_frame.h"
#include "deck_settings.h"
#include "deck_window.h"
#include "message_box.h"
#include "output_box.h"

namespace {

std::unique_ptr<DeckWindow> deck_window;
std::unique_ptr<AboutBox> about_box;
// Where the compositor places windows, the one window holding the deck and the output box.
std::unique_ptr<DeckFrame> frame;
Forms forms;

void CreateEachForm() {
    QApplication::setWindowIcon(BuiltInIcon("MAINICON"));
    deck_window = std::make_unique<DeckWindow>();
    forms.deck = deck_window.get();
    // A tool window of the deck's: it leaves the screen when the deck is minimized.
    forms.output_box = new OutputBox(forms.deck);
    about_box = std::make_unique<AboutBox>(forms.deck);
    forms.about_box = about_box.get();
    forms.deck->AttachBoxes(forms.output_box, forms.about_box);
    if (CompositorPlacesWindows())
        frame = std::make_unique<DeckFrame>(forms.deck, forms.output_box);
}

}  // namespace

const Forms& TheForms() { return forms; }

bool CreateForms() {
    // The folder the deck starts from is kept first: a store that cannot take it ends start-up.
    const QString folder = QString::fromStdString(std::filesystem::current_path().string());
    if (const std::optional<Failure> failure = RecordStartFolder(folder)) {
        ShowMessageBox(FailureText(*failure), ApplicationTitle());
        return false;
    }
    bool created = false;
    RunEventHandler([&created] {
        CreateEachForm();
        created = true;
    });
    if (!created) DestroyForms();
    return created;
}

void DestroyForms() {
    forms = Forms();
    about_box.reset();
    deck_window.reset();
    frame.reset();
}

void BringDeckToFront() {
    if (!forms.deck) return;
    QWidget* deck = forms.deck->window();
    if (deck->isMinimized()) deck->showNormal();
    deck->raise();
    deck->activateWindow();
    if (forms.about_box && forms.about_box->isVisible()) forms.about_box->raise();
}

void OpenHandedTape(const QString& path) {
    if (DeckWindow* deck = forms.deck) RunEventHandler([deck, &path] { deck->OpenTape(path); });
}
