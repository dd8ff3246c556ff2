// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "progress.h"

// The output box's model: the lines the operations' events render into, and
// what showing each line asks of its host (the deck, the console). A host
// installs the on_... callbacks; an empty one does nothing.
class ProgressLog : public Progress {
public:
    void Emit(const Event& event) override;

    // Appends one line; an empty text adds nothing and shows nothing.
    void Report(const std::string& text);
    // Appends the text, then "Process TERMINATED".
    void ReportFailure(const std::string& text);
    // As ReportFailure, with the code's text.
    void ReportError(uint32_t code);
    void Clear();
    const std::vector<std::string>& Lines() const { return lines_; }

    // While hidden the box gathers lines but is not shown.
    bool hidden = false;

    std::function<void()> on_dock;
    std::function<void()> on_show;
    std::function<void(const std::string&)> on_line_added;
    std::function<void()> on_repaint;
    std::function<void()> on_cleared;
    std::function<void()> on_focus_deck;
    std::function<void(const std::string& text, const std::string& caption)> on_message_box;

private:
    void ShowDocked();
    void AddLine(const std::string& text);
    std::vector<std::string> lines_;
};
