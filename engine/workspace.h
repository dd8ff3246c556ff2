#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The deck state that the engine and the manager read and write: the progress
// log, the temporary folder, the two file dialogs, the speed choice and the
// player's file name. The deck window derives from it; the tool and the tests
// make their own. Whoever hosts it installs the On... callbacks; an empty
// callback does nothing. All text is Windows-1252.

// Codes of ReportError; any other value reads "Error occured.".
enum ErrorCode : uint32_t {
    kInvalidTape = 0,
    kCantCreateTape = 1,
    kCantReadTape = 2,
    kCantCreateWave = 3,
    kCantReadWave = 4,
    kCantOpenMci = 5,
};

const char* ErrorText(uint32_t code);

inline constexpr const char* kTapeFilter = "EP Tape Files (*.tap)|*.tap|All files (*.*)|*.*";

// The settings of an open or save dialog. Run asks the user (or a script):
// it fills FileName, and Files for a multiple choice, and says whether the
// choice was confirmed.
struct FileDialog {
    std::string DefaultExt;
    std::string FileName;
    std::vector<std::string> Files;
    std::string Filter = kTapeFilter;
    int FilterIndex = 1;
    std::string InitialDir;
    bool AllowMultiSelect = false;
    bool OverwritePrompt = false;
    std::function<bool(FileDialog&)> Run;

    // Runs the dialog; a confirmed choice makes the chosen file's folder current.
    bool Execute();
};

struct MenuCheck {
    bool Checked = false;
};

class Workspace {
public:
    Workspace();

    // Appends one line; an empty text adds nothing and shows nothing.
    void Report(const std::string& text);
    void Report(const char* text);
    // Appends the code's text, then "Process TERMINATED".
    void ReportError(uint32_t code);
    // As ReportError, for failures the code table has no text for.
    void ReportFailure(const std::string& text);
    void ClearLog();
    void DockOutputBox();
    const std::vector<std::string>& LogLines() const { return log_; }

    // Sets TempDir to the private temporary folder, with a trailing slash.
    void LocateTempDir();
    // TempDir + name; empty when no temporary folder could be had.
    std::string TempPath(const std::string& name) const;

    void MessageBox(const std::string& text, const std::string& caption);
    void RepaintMain();
    // Lets queued events run once; costs a test when nothing is installed.
    void ProcessMessages() {
        if (OnProcessMessages) OnProcessMessages();
    }
    // Sets the media player's file name (plyWave.file_name).
    void AttachToPlayer(const std::string& path);

    bool OutputHidden = false;
    std::string TempDir;
    std::string WavePath;
    std::string PlayerFileName;
    FileDialog dlgOpen;
    FileDialog dlgSave;
    MenuCheck mnuHalf;
    MenuCheck mnuNormal;
    MenuCheck mnuMax;

    std::function<void()> OnDockOutputBox;
    std::function<void()> OnShowOutputBox;
    std::function<void(const std::string&)> OnLineAdded;
    std::function<void()> OnRepaintLog;
    std::function<void()> OnLogCleared;
    std::function<void()> OnFocusDeck;
    std::function<void()> OnRepaintMain;
    std::function<void()> OnProcessMessages;
    std::function<void(const std::string& text, const std::string& caption)> OnMessageBox;
    std::function<void(const std::string&)> OnPlayerFileName;

private:
    void ShowDocked();
    void AddLine(const std::string& text);
    std::vector<std::string> log_;
};
