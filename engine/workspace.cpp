/*
 * Keeps the deck's log, paths and dialog choices, and tells the host of changes through callbacks
 * that may be unset. State is stored before its callback runs, so a callback reading the Workspace
 * finds the new value. Reports and failures share the same docking and line steps.
 */
#include "workspace.h"

#include <filesystem>
#include <system_error>

#include "codepage.h"
#include "system_folder.h"

namespace {

void Call(const std::function<void()>& callback) {
    if (callback) callback();
}

}  // namespace

const char* ErrorText(uint32_t code) {
    // The order must match ErrorCode: 5 gives "Can't open MCI", and 6 falls through to the general
    // text.
    static constexpr const char* kTexts[] = {"Invalid TAPE file", "Can't create TAPE",
                                             "Can't read TAPE",   "Can't create WAVE",
                                             "Can't read WAVE",   "Can't open MCI"};
    return code < std::size(kTexts) ? kTexts[code] : "Error occured.";
}

bool FileDialog::Execute() {
    Files.clear();
    if (!Run || !Run(*this)) return false;
    // A single choice is copied into Files, so callers can read Files either way.
    if (Files.empty() && !FileName.empty()) Files.push_back(FileName);
    const std::filesystem::path chosen(Win1252ToUtf8(FileName));
    std::error_code error;
    // A bare name has no folder and changes nothing. A failed change is ignored, and the choice
    // still stands.
    if (chosen.has_parent_path()) std::filesystem::current_path(chosen.parent_path(), error);
    return true;
}

Workspace::Workspace() {
    dlgOpen.DefaultExt = "TAP";
    dlgOpen.FileName = "*.tap";
    dlgSave.DefaultExt = "TAP";
    dlgSave.FileName = "Untitled.tap";
    dlgSave.OverwritePrompt = true;
    mnuNormal.Checked = true;
}

void Workspace::ShowDocked() {
    // Lines are still logged while the box is hidden.
    if (OutputHidden) return;
    DockOutputBox();
    Call(OnShowOutputBox);
}

void Workspace::AddLine(const std::string& text) {
    log_.push_back(text);
    if (OnLineAdded) OnLineAdded(text);
}

void Workspace::Report(const std::string& text) {
    if (text.empty()) return;
    ShowDocked();
    AddLine(text);
    Call(OnRepaintLog);
    Call(OnFocusDeck);
}

// A null pointer becomes an empty text, which adds no line.
void Workspace::Report(const char* text) { Report(std::string(text ? text : "")); }

void Workspace::ReportError(uint32_t code) { ReportFailure(ErrorText(code)); }

void Workspace::ReportFailure(const std::string& text) {
    ShowDocked();
    AddLine(text);
    AddLine("Process TERMINATED");
    Call(OnFocusDeck);
}

void Workspace::ClearLog() {
    log_.clear();
    Call(OnLogCleared);
}

void Workspace::DockOutputBox() { Call(OnDockOutputBox); }

void Workspace::LocateTempDir() {
    const std::string folder = SystemFolder();
    // Without a folder TempDir stays empty, so TempPath returns nothing instead of a path under
    // "/TEMP/".
    TempDir = folder.empty() ? std::string() : folder + "/TEMP/";
}

std::string Workspace::TempPath(const std::string& name) const {
    return TempDir.empty() ? std::string() : TempDir + name;
}

void Workspace::MessageBox(const std::string& text, const std::string& caption) {
    if (OnMessageBox) OnMessageBox(text, caption);
}

void Workspace::RepaintMain() { Call(OnRepaintMain); }

void Workspace::AttachToPlayer(const std::string& path) {
    PlayerFileName = path;
    if (OnPlayerFileName) OnPlayerFileName(path);
}
