// SPDX-License-Identifier: GPL-2.0-or-later
#include "file_dialog.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QStringList>
#include <filesystem>
#include <system_error>

#include "codepage.h"
#include "message_box.h"
#include "qt_paths.h"

namespace {

QString Screen(const std::string& text) { return ScreenQString(text); }

// "*.*" means every file on the original system, with or without a dot.
QString QtPattern(QString pattern) { return pattern == "*.*" ? QString("*") : pattern; }

// The name as the original shows it, then the patterns Qt matches by in parentheses of their
// own, which the dialog hides (QFileDialog::HideNameFilterDetails): "All files (*.*)" is shown
// as written while it matches names without a dot too.
QString QtNameFilter(const QString& name, const QString& patterns) {
    QStringList qt_patterns;
    for (const QString& pattern : patterns.split(';', Qt::SkipEmptyParts))
        qt_patterns << QtPattern(pattern.trimmed());
    return name + " (" + qt_patterns.join(' ') + ")";
}

}  // namespace

bool FileDialog::Execute() {
    files.clear();
    if (!run || !run(*this)) return false;
    if (files.empty() && !file_name.empty()) files.push_back(file_name);
    const std::filesystem::path chosen(PathToDisk(file_name));
    std::error_code error;
    if (chosen.has_parent_path()) std::filesystem::current_path(chosen.parent_path(), error);
    return true;
}

FileDialog TapeOpenDialog() {
    FileDialog dialog;
    dialog.default_ext = "TAP";
    dialog.file_name = "*.tap";
    return dialog;
}

FileDialog TapeSaveDialog() {
    FileDialog dialog;
    dialog.default_ext = "TAP";
    dialog.file_name = "Untitled.tap";
    dialog.overwrite_prompt = true;
    return dialog;
}

void SetUpFileDialog(QFileDialog& window, const FileDialog& dialog, DialogKind kind) {
    window.setAcceptMode(kind == DialogKind::kSave ? QFileDialog::AcceptSave
                                                   : QFileDialog::AcceptOpen);
    if (kind == DialogKind::kOpen)
        window.setFileMode(dialog.allow_multi_select ? QFileDialog::ExistingFiles
                                                     : QFileDialog::ExistingFile);
    if (!dialog.overwrite_prompt) window.setOption(QFileDialog::DontConfirmOverwrite);
    // Before the filters are set: the dialog shows each filter's name as written.
    window.setOption(QFileDialog::HideNameFilterDetails);
    const QStringList filters = QtNameFilters(dialog.filter).split(";;", Qt::SkipEmptyParts);
    window.setNameFilters(filters);
    if (dialog.filter_index >= 1 && dialog.filter_index <= filters.size())
        window.selectNameFilter(filters[dialog.filter_index - 1]);
    // Names on disk are case-sensitive here; "TAP" stands for the usual ".tap".
    window.setDefaultSuffix(Screen(dialog.default_ext).toLower());
    // A file name with a folder, such as the last choice, opens in its folder.
    const QFileInfo named(Screen(dialog.file_name));
    if (dialog.file_name.find('/') != std::string::npos)
        window.setDirectory(named.absolutePath());
    else
        window.setDirectory(dialog.initial_dir.empty() ? QDir::currentPath()
                                                       : Screen(dialog.initial_dir));
    // A pattern such as "*.tap" stands in the name field, as the original's dialog shows it.
    if (!dialog.file_name.empty()) window.selectFile(named.fileName());
}

namespace {

bool TakeChoice(const QStringList& chosen, FileDialog& dialog) {
    dialog.files.clear();
    for (const QString& name : chosen) dialog.files.push_back(PathFromQt(name));
    dialog.file_name = dialog.files.empty() ? std::string() : dialog.files.front();
    return !dialog.files.empty();
}

bool RunWindow(FileDialog& dialog, DialogKind kind, QWidget* parent) {
    QFileDialog window(parent);
    SetUpFileDialog(window, dialog, kind);
    if (window.exec() != QDialog::Accepted) return false;
    return TakeChoice(window.selectedFiles(), dialog);
}

}  // namespace

QString QtNameFilters(const std::string& filter) {
    const QStringList parts = Screen(filter).split('|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        filters << QtNameFilter(parts[i], parts[i + 1]);
    return filters.join(";;");
}

void InstallFileDialog(FileDialog& dialog, DialogKind kind, QWidget* parent) {
    dialog.run = [kind, parent](FileDialog& settings) {
        if (file_dialog_answer) return file_dialog_answer(kind, settings);
        return RunWindow(settings, kind, parent);
    };
}
