// SPDX-License-Identifier: GPL-2.0-or-later
#include "about_box.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "artwork.h"

namespace {

// One row of text, placed in pixels inside the box; the height is missing because every row shares
// kLineHeight.
struct AboutLine {
    int left, top, width;
    const char* text;
    bool bold;
};

// Top to bottom: two sentences, then the closing line.
constexpr AboutLine kLines[] = {
    {80, 96, 177, "Audio Casette File Manager, ", false},
    {80, 112, 177, "and Tape Emulator for the", false},
    {80, 128, 177, "ENTERPRISE 128k home computer", false},
    {80, 152, 177, "Tape File <-> Image File converter", false},
    {80, 168, 177, "for ENTERPRISE emulators", false},
    {64, 200, 209, "Keep your tapes rolling!", true},
};
constexpr int kLineHeight = 13;

// The label takes the bitmap's own size, so the picture is neither scaled nor cropped. The parent
// owns the label and deletes it.
QLabel* AddPicture(QWidget* parent, const QPixmap& picture, int left, int top) {
    auto* label = new Picture(parent);
    label->setPixmap(picture);
    label->setGeometry(left, top, picture.width(), picture.height());
    return label;
}

}  // namespace

// The deck is kept as a plain pointer and not handed to QDialog as a parent, so destroying it does
// not delete the box. A built-in bitmap that fails to load raises PictureMissing out of this
// constructor.
AboutBox::AboutBox(QWidget* deck) : deck_(deck) {
    setWindowTitle("About VORI");
    setFixedSize(279, 267);
    setFont(FormFont());
    setWindowIcon(BuiltInIcon("MAINICON"));
    AddPicture(this, LoadBuiltInBitmap("MAINICON"), 16, 24)->setObjectName("icon");
    // Only the bevel's bottom line shows.
    auto* bevel = new QFrame(this);
    bevel->setFrameShape(QFrame::HLine);
    bevel->setFrameShadow(QFrame::Sunken);
    // Top is 8 + 209 - 2 = 215: the last two pixel rows of a frame 209 high that starts at 8.
    bevel->setGeometry(56, 8 + 209 - 2, 217, 2);
    AddPicture(this, LoadBuiltInBitmap("LOGO"), 80, 8)->setObjectName("logo");
    for (const AboutLine& line : kLines) {
        auto* label = new QLabel(line.text, this);
        label->setGeometry(line.left, line.top, line.width, kLineHeight);
        QFont font = FormFont();
        font.setBold(line.bold);
        label->setFont(font);
    }
    auto* version = new QLabel(QString("Version ") + VORI_VERSION, this);
    version->setObjectName("version");
    version->setGeometry(16, 238, 177, kLineHeight);
    auto* ok_button = new QPushButton("OK", this);
    ok_button->setObjectName("ok_button");
    ok_button->setGeometry(200, 232, 73, 25);
    ok_button->setDefault(true);
    connect(ok_button, &QPushButton::clicked, this, [this] { OkClicked(); });
    // Without a screen the position is left to the window system. On a 1920 by 1080 screen at the
    // origin the centres are (959, 539) and (139, 133), so the box goes to (820, 406).
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

// Hiding keeps the object, so the same box can be shown again. The deck is enabled first, so it
// can already take input when the box disappears.
void AboutBox::OkClicked() {
    EnableDeck();
    hide();
}

void AboutBox::reject() {
    EnableDeck();
    QDialog::reject();
}

// A box built without a deck has nothing to enable.
void AboutBox::EnableDeck() {
    if (deck_) deck_->setEnabled(true);
}
