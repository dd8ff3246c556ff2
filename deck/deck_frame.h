// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QWidget>

class DeckWindow;
class OutputBox;

// True where only the compositor places windows (Wayland): a program can
// neither move its windows nor put one beside another.
bool CompositorPlacesWindows();

// One borderless window holding the deck and, to its right, the output box, so
// the box stays beside the deck wherever the compositor puts the window. The
// window is as wide as the deck while the box is hidden; a grip in its corner
// enlarges the box. Closing it closes the deck, which may refuse.
class DeckFrame : public QWidget {
public:
    DeckFrame(DeckWindow* deck, OutputBox* box);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void FitToBox();

    DeckWindow* deck_;
    OutputBox* box_;
    QWidget* grip_;
};
