// SPDX-License-Identifier: GPL-2.0-or-later
#include "file_dump_window.h"

#include <QFontDatabase>
#include <QPlainTextEdit>
#include <QVBoxLayout>

#include "codepage.h"
#include "file_view.h"

FileDumpWindow::FileDumpWindow(QWidget* owner) : QDialog(owner), text(new QPlainTextEdit(this)) {
    resize(640, 400);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->addWidget(text);
    text->setReadOnly(true);
    // Without wrapping, each dump line keeps one row, and the fixed-width font keeps its columns
    // aligned.
    text->setLineWrapMode(QPlainTextEdit::NoWrap);
    text->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
}

// Each call replaces the title and the whole text, so one window serves file after file. The final
// raise brings it forward when it is already open behind another.
void FileDumpWindow::ShowFile(const TapeImage& tape, int32_t position) {
    const FileView file = ViewFile(tape, position);
    setWindowTitle(QString::fromStdString(Win1252ToUtf8(file.name)));
    QStringList lines;
    for (const std::string& line : HexDump(file))
        lines << QString::fromStdString(Win1252ToUtf8(line));
    text->setPlainText(lines.join('\n'));
    show();
    raise();
}
