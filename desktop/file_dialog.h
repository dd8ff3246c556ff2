// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QString>
#include <functional>
#include <string>
#include <vector>

class QFileDialog;
class QWidget;

inline constexpr const char* kTapeFilter = "EP Tape Files (*.tap)|*.tap|All files (*.*)|*.*";
// The deck's open dialog: tapes, and the recordings it plays as they are (after
// the two above, so that their places stay).
inline constexpr const char* kDeckOpenFilter =
    "EP Tape Files (*.tap)|*.tap|All files (*.*)|*.*|"
    "Recordings (*.wav;*.flac;*.ogg;*.mp3)|*.wav;*.flac;*.ogg;*.mp3";

// The settings of an open or save dialog, Windows-1252 throughout. run asks
// the user (or a script): it fills file_name, and files for a multiple
// choice, and says whether the choice was confirmed.
struct FileDialog {
    std::string default_ext;
    std::string file_name;
    std::vector<std::string> files;
    std::string filter = kTapeFilter;
    int filter_index = 1;
    std::string initial_dir;
    bool allow_multi_select = false;
    bool overwrite_prompt = false;
    std::function<bool(FileDialog&)> run;

    // Runs the dialog; a confirmed choice makes the chosen file's folder current.
    bool Execute();
};

// The deck's two dialogs as they first open: a tape image to open, and one
// to save as "Untitled.tap", asking before it replaces a file.
FileDialog TapeOpenDialog();
FileDialog TapeSaveDialog();

enum class DialogKind { kOpen, kSave };

// Makes dialog.run show a QFileDialog set up from the dialog's settings: the
// filter ("Name|pattern|..."), its index, the default extension, the initial
// folder, multiple choice and the overwrite prompt. FileDialog::Execute then
// makes the chosen file's folder current, as the original dialogs do.
void InstallFileDialog(FileDialog& dialog, DialogKind kind, QWidget* parent);

// Sets a QFileDialog up from the settings, as the installed run does.
void SetUpFileDialog(QFileDialog& window, const FileDialog& dialog, DialogKind kind);

// The original's "Name|pattern;pattern|..." filter in Qt's "Name (pattern pattern);;..." form,
// the name whole, as the dialog shows it, "*.*" matched as "*".
QString QtNameFilters(const std::string& filter);

// Tests answer file dialogs here instead of on the screen: when set, it is
// given the dialog's settings, fills file_name (and files), and says whether
// the choice was confirmed.
inline std::function<bool(DialogKind kind, FileDialog& dialog)> file_dialog_answer;
