// SPDX-License-Identifier: GPL-2.0-or-later
#include "progress_log.h"

namespace {

// Keeps the rendered lines and passes them to the host through callbacks that may be unset,
// showing the dock before a line is added and calling for the deck's focus after it.
void Call(const std::function<void()>& callback) {
    if (callback) callback();
}

}  // namespace

void ProgressLog::Emit(const Event& event) {
    const Rendering shown = Render(event);
    if (shown.clears) Clear();
    if (shown.failure) {
        // Only the error text is passed on, as ReportFailure adds the "Process TERMINATED" line
        // itself.
        ReportFailure(shown.lines.front());
    } else {
        for (const std::string& line : shown.lines) Report(line);
    }
    if (shown.message_box && on_message_box) {
        on_message_box(shown.message_box->text, shown.message_box->caption);
    }
}

void ProgressLog::ShowDocked() {
    // While hidden, lines are still kept and told; only docking and showing are skipped.
    if (hidden) return;
    Call(on_dock);
    Call(on_show);
}

void ProgressLog::AddLine(const std::string& text) {
    lines_.push_back(text);
    if (on_line_added) on_line_added(text);
}

void ProgressLog::Report(const std::string& text) {
    if (text.empty()) return;
    ShowDocked();
    AddLine(text);
    Call(on_repaint);
    Call(on_focus_deck);
}

void ProgressLog::ReportFailure(const std::string& text) {
    ShowDocked();
    AddLine(text);
    AddLine("Process TERMINATED");
    Call(on_focus_deck);
}

void ProgressLog::ReportError(uint32_t code) { ReportFailure(ErrorText(code)); }

void ProgressLog::Clear() {
    lines_.clear();
    Call(on_cleared);
}
