/*
 * Shows the deck's report lines in a fixed-size tool window, white on black. A line comes in as
 * Windows-1252, is turned into UTF-8 and then a QString, and becomes one block of a read-only text
 * widget. That widget's document is the one store of the lines, so reading them back walks its
 * blocks and clearing it forgets them.
 */
#include "progress_window.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QVBoxLayout>

#include "artwork.h"
#include "codepage.h"

TfrmProgress* frmProgress = nullptr;

namespace {

// White on black in every state, the disabled one included (the About box
// disables the deck and, with it, this box).
void PaintWhiteOnBlack(QWidget* widget) {
    QPalette colours = widget->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        colours.setColor(group, QPalette::Base, Qt::black);
        colours.setColor(group, QPalette::Window, Qt::black);
        colours.setColor(group, QPalette::Text, Qt::white);
    }
    widget->setPalette(colours);
}

}  // namespace

TfrmProgress::TfrmProgress(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::WindowCloseButtonHint), memProgress(new QPlainTextEdit(this)) {
    setWindowTitle("Output box");
    setFixedSize(kClientWidth, kClientHeight);
    setToolTip("VORI's output window");
    setFont(FormFont());
    // A report gives the focus back to the deck; showing the box must not take it.
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(memProgress);
    memProgress->setReadOnly(true);
    // A long line goes on in the next row, as no sideways scroll bar is there to reach it. It
    // stays one block, so Lines() still returns it whole.
    memProgress->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    memProgress->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memProgress->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    memProgress->setToolTip("Report window");
    memProgress->setFont(FormFont());
    PaintWhiteOnBlack(memProgress);
}

void TfrmProgress::AddLine(const std::string& line) {
    memProgress->appendPlainText(QString::fromStdString(Win1252ToUtf8(line)));
}

void TfrmProgress::Clear() { memProgress->clear(); }

// repaint() draws at once, where update() would wait for the event loop.
void TfrmProgress::RepaintNow() { memProgress->viewport()->repaint(); }

QStringList TfrmProgress::Lines() const {
    QStringList lines;
    // An empty document still has one empty block, which the loop would return as a line.
    if (memProgress->document()->isEmpty()) return lines;
    for (QTextBlock block = memProgress->document()->begin(); block.isValid(); block = block.next())
        lines << block.text();
    return lines;
}
