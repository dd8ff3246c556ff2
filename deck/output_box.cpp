// SPDX-License-Identifier: GPL-2.0-or-later
#include "output_box.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTextBlock>
#include <QVBoxLayout>
#include <algorithm>

#include "artwork.h"
#include "codepage.h"
#include "level_meter.h"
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
    : QWidget(owner, Qt::Tool | Qt::WindowCloseButtonHint),
      text_(new QPlainTextEdit(this)),
      status_(new QLabel(this)),
      meter_(new LevelMeter(this)) {
    text_->setObjectName("text");
    status_->setObjectName("status");
    meter_->setObjectName("meter");
    setWindowTitle("Output box");
    setMinimumSize(kClientWidth, kClientHeight);
    resize(kClientWidth, kClientHeight);
    setToolTip("VORI's output window");
    setFont(FormFont());
    // A report gives the focus back to the deck; showing the box must not take it.
    setAttribute(Qt::WA_ShowWithoutActivating);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(text_, 1);
    auto* status_row = new QHBoxLayout;
    status_row->setContentsMargins(2, 1, 2, 1);
    status_row->setSpacing(3);
    status_row->addWidget(meter_);
    status_row->addWidget(status_, 1);
    layout->addLayout(status_row);
    // A line too long for the box scrolls sideways instead of running into the next.
    text_->setReadOnly(true);
    text_->setLineWrapMode(QPlainTextEdit::NoWrap);
    text_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    text_->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    text_->setToolTip("Report window");
    text_->setFont(FormFont());
    PaintWhiteOnBlack(text_);
    PaintWhiteOnBlack(this);
    QPalette colours = status_->palette();
    colours.setColor(QPalette::WindowText, Qt::white);
    status_->setPalette(colours);
    status_->setFont(FormFont());
    status_->setToolTip("Where the tape is");
    status_->hide();
    meter_->hide();
    // The newest line stays in view as lines come and as the status line takes room.
    QScrollBar* lines = text_->verticalScrollBar();
    connect(lines, &QScrollBar::rangeChanged, lines,
            [lines](int, int last) { lines->setValue(last); });
}

void OutputBox::ShowStatus(const QString& shown) {
    if (status_->text() != shown) status_->setText(shown);
    status_->setVisible(!shown.isEmpty());
}

void OutputBox::ShowLevel(int peak, bool clipped) {
    meter_->setVisible(peak >= 0);
    if (peak >= 0) meter_->Show(peak, clipped);
}

void OutputBox::AddLine(const std::string& line) { text_->appendPlainText(ScreenQString(line)); }

void OutputBox::Clear() { text_->clear(); }

void OutputBox::RepaintNow() { text_->viewport()->repaint(); }

QStringList OutputBox::Lines() const {
    QStringList lines;
    if (text_->document()->isEmpty()) return lines;
    for (QTextBlock block = text_->document()->begin(); block.isValid(); block = block.next())
        lines << block.text();
    return lines;
}

QPoint DockedPlace(const QRect& deck, const QSize& box_size, const QRect& screen) {
    int left = deck.right() + 1;
    if (left + box_size.width() > screen.right() + 1 &&
        deck.left() - box_size.width() >= screen.left())
        left = deck.left() - box_size.width();
    const int top =
        std::max(screen.top(), std::min(deck.top(), screen.bottom() + 1 - box_size.height()));
    return {left, top};
}
