// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>
#include <functional>
#include <string>

class QWidget;

// A message box with an OK button only and no icon. Text and caption are
// Windows-1252, as the rest of VORI holds them.
void ShowMessageBox(const std::string& text, const std::string& caption, QWidget* parent = nullptr);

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
