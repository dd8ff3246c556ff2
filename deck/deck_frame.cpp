// SPDX-License-Identifier: GPL-2.0-or-later
#include "deck_frame.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QSizeGrip>
#include <algorithm>

#include "deck_window.h"
#include "output_box.h"

// A prefix test, so variants such as "wayland-egl" count too.
bool CompositorPlacesWindows() { return QGuiApplication::platformName().startsWith("wayland"); }

DeckFrame::DeckFrame(DeckWindow* deck, OutputBox* box)
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint),
      deck_(deck),
      box_(box),
      grip_(new QSizeGrip(this)) {
    setWindowTitle(deck->windowTitle());
    setPalette(deck->palette());
    setAutoFillBackground(true);
    // Read before the reparenting below, because setParent hides a widget. Asking relative to the
    // parent gives the box's own state even while that parent is hidden.
    const bool box_shown = box->isVisibleTo(box->parentWidget());
    deck->setParent(this, Qt::Widget);
    box->setParent(this, Qt::Widget);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(deck, 0, Qt::AlignTop);
    // With stretch 1 against the deck's 0, the box takes all the extra width when the window
    // grows.
    layout->addWidget(box, 1);
    box->setVisible(box_shown);
    // Installed after the visibility is restored, so FitToBox is called directly below for the
    // first layout.
    box->installEventFilter(this);
    grip_->resize(grip_->sizeHint());
    FitToBox();
}

// The box is shown and hidden by the deck's log and menu: the window follows.
bool DeckFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == box_ && (event->type() == QEvent::Show || event->type() == QEvent::Hide))
        FitToBox();
    return QWidget::eventFilter(watched, event);
}

void DeckFrame::FitToBox() {
    // Asked relative to this frame, so the answer also holds before the frame itself is on screen.
    const bool box_shown = box_->isVisibleTo(this);
    grip_->setVisible(box_shown);
    if (!box_shown) return setFixedSize(DeckWindow::kWidth, DeckWindow::kHeight);
    // The box comes back as large as it was.
    setMinimumSize(DeckWindow::kWidth + OutputBox::kClientWidth, DeckWindow::kHeight);
    // Lifts the maximum that setFixedSize left behind; otherwise the window could not grow past
    // the deck's size.
    setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    resize(DeckWindow::kWidth + std::max(box_->width(), OutputBox::kClientWidth),
           std::max(height(), DeckWindow::kHeight));
}

// The grip was created before the deck and box were moved in here, so they stack above it; raising
// it keeps it reachable in the corner.
void DeckFrame::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    grip_->move(width() - grip_->width(), height() - grip_->height());
    grip_->raise();
}

// The deck decides: when its close() returns false the event is ignored and the frame stays open
// around it.
void DeckFrame::closeEvent(QCloseEvent* event) {
    if (deck_->close())
        event->accept();
    else
        event->ignore();
}
