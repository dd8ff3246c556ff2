// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <optional>
#include <string>
#include <vector>

// The file dialogs an operation asks, answered by the deck's windows or by
// the tool's command line. Paths are Windows-1252.

// What the open dialog shows: a single tape image, or any files at once.
struct OpenRequest {
    bool multiple = false;
    int filter_index = 1;  // 1: tape images, 2: all files
    const char* file_name = "*.tap";
};
inline constexpr OpenRequest kOpenTape{};
inline constexpr OpenRequest kOpenAnyFiles{true, 2, "*.*"};

class Dialogs {
public:
    virtual ~Dialogs() = default;
    // The files chosen, in order; none when the dialog was cancelled.
    virtual std::vector<std::string> AskOpen(const OpenRequest& request) = 0;
    // Where to save; nothing when cancelled. file_name is the name offered;
    // empty offers the dialog's last choice again.
    virtual std::optional<std::string> AskSave(const std::string& file_name) = 0;
};
