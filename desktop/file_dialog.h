#pragma once

#include <QString>
#include <functional>

#include "workspace.h"

class QFileDialog;
class QWidget;

enum class DialogKind { kOpen, kSave };

// Makes dialog.Run show a QFileDialog set up from the dialog's settings: the
// filter ("Name|pattern|..."), its index, the default extension, the initial
// folder, multiple choice and the overwrite prompt. FileDialog::Execute then
// makes the chosen file's folder current, as the original dialogs do.
void InstallFileDialog(FileDialog& dialog, DialogKind kind, QWidget* parent);

// Sets a QFileDialog up from the settings, as the installed Run does.
void SetUpFileDialog(QFileDialog& window, const FileDialog& dialog, DialogKind kind);

// The original's "Name|pattern;pattern|..." filter in Qt's "Name (pattern pattern);;..." form.
QString QtNameFilters(const std::string& filter);

// Tests answer file dialogs here instead of on the screen: when set, it is
// given the dialog's settings, fills FileName (and Files), and says whether
// the choice was confirmed.
inline std::function<bool(DialogKind kind, FileDialog& dialog)> file_dialog_answer;
