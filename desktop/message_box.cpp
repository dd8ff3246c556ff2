// SPDX-License-Identifier: GPL-2.0-or-later
#include "message_box.h"

#include <QMessageBox>
#include <exception>

#include "codepage.h"
#include "qt_paths.h"

void ShowMessageBox(const std::string& text, const std::string& caption, QWidget* parent) {
    const QString shown_text = ScreenQString(text);
    const QString shown_caption = ScreenQString(caption);
    if (message_box_answer) return message_box_answer(shown_text, shown_caption);
    QMessageBox box(QMessageBox::NoIcon, shown_caption, shown_text, QMessageBox::Ok, parent);
    box.exec();
}

UnsavedChoice AskSaveDiscardCancel(const QString& text, const QString& caption, QWidget* parent) {
    if (unsaved_answer) return unsaved_answer(text);
    QMessageBox box(QMessageBox::Question, caption, text,
                    QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel, parent);
    box.setDefaultButton(QMessageBox::Save);
    switch (box.exec()) {
        case QMessageBox::Save:
            return UnsavedChoice::kSave;
        case QMessageBox::Discard:
            return UnsavedChoice::kDiscard;
        default:
            return UnsavedChoice::kCancel;
    }
}

namespace {

// Held here rather than as Qt's display name, which Qt would append to every
// window's title ("Output box — VORI 2.11").
std::string& Title() {
    static std::string title = "VORI";
    return title;
}

}  // namespace

void SetApplicationTitle(const std::string& title) { Title() = title; }

std::string ApplicationTitle() { return Title(); }

void RunEventHandler(const std::function<void()>& handler) {
    try {
        handler();
    } catch (const std::exception& error) {
        // An error's text is UTF-8 when a library named a file on disk in it.
        const std::string text = Utf8ToWin1252(error.what()).value_or(error.what());
        ShowMessageBox(text, ApplicationTitle());
    }
}
