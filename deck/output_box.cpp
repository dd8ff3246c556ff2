#include "output_box.h"

#include <QPlainTextEdit>
#include <QTextBlock>
#include <QVBoxLayout>

#include "artwork.h"
#include "codepage.h"
#include "qt_paths.h"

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

OutputBox::OutputBox(QWidget* owner)
    : QWidget(owner, Qt::Tool | Qt::WindowCloseButtonHint), text(new QPlainTextEdit(this)) {
    setWindowTitle("Output box");
    setFixedSize(kClientWidth, kClientHeight);
    setToolTip("VORI's output window");
    setFont(FormFont());
    // A report gives the focus back to the deck; showing the box must not take it.
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(text);
    text->setReadOnly(true);
    text->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    text->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    text->setToolTip("Report window");
    text->setFont(FormFont());
    PaintWhiteOnBlack(text);
}

void OutputBox::AddLine(const std::string& line) {
    text->appendPlainText(ScreenQString(line));
}

void OutputBox::Clear() { text->clear(); }

void OutputBox::RepaintNow() { text->viewport()->repaint(); }

QStringList OutputBox::Lines() const {
    QStringList lines;
    if (text->document()->isEmpty()) return lines;
    for (QTextBlock block = text->document()->begin(); block.isValid(); block = block.next())
        lines << block.text();
    return lines;
}
