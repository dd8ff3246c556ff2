// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>
#include <functional>
#include <string>

class QWidget;

// A message box with an OK button only and no icon. Text and caption are
// Windows-1252, as the rest of VORI holds them.
void ShowMessageBox(const std::string& text, const std::string& caption, QWidget* parent = nullptr);

// What becomes of work not saved (edits, a recording) when it would be left.
enum class UnsavedChoice { kSave, kDiscard, kCancel };

// Asks it in a box with Save (the default), Discard and Cancel; closing the box
// is Cancel. text and caption are UTF-8.
UnsavedChoice AskSaveDiscardCancel(const QString& text, const QString& caption, QWidget* parent);

// The application's title, which message boxes take as their caption and the
// deck window as its title; Windows-1252.
void SetApplicationTitle(const std::string& title);
std::string ApplicationTitle();

// Runs one handler called from the event loop. An error it raises ends it and
// is shown in a message box titled with the application title, so that no
// exception crosses the event loop.
void RunEventHandler(const std::function<void()>& handler);

// Tests answer message boxes here instead of on the screen; when set, it
// receives the text and caption (as UTF-8) and no window appears.
inline std::function<void(const QString& text, const QString& caption)> message_box_answer;

// Tests answer the Save / Discard / Cancel box here instead of on the screen; when
// set, it is given the box's text and no window appears.
inline std::function<UnsavedChoice(const QString& text)> unsaved_answer;
