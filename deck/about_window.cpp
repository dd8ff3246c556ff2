/*
 * Builds a fixed-size dialog from built-in bitmaps, a table of text rows and an OK button, then
 * centres it on the primary screen. The constructor does all the drawing set-up, and its child
 * widgets belong to the dialog. OK and reject are separate ways out that share one duty: each
 * enables the window in the global frmMain before the dialog goes away.
 */
#include "about_window.h"

#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

#include "artwork.h"
#include "main_window.h"

// Null until code elsewhere stores a dialog here; the constructor does not register itself.
TfrmAbout* frmAbout = nullptr;

namespace {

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

// Returns the base QLabel type, though the object is a TImage and paints as one.
QLabel* Picture(QWidget* parent, const QPixmap& picture, int left, int top) {
    auto* label = new TImage(parent);
    label->setPixmap(picture);
    label->setGeometry(left, top, picture.width(), picture.height());
    return label;
}

// The main window is reached through its global, which may be null, and then nothing is done.
void EnableDeck() {
    if (frmMain) frmMain->setEnabled(true);
}

}  // namespace

// The owner becomes the Qt parent: it deletes this dialog with itself, and the dialog stays a
// separate window.
TfrmAbout::TfrmAbout(QWidget* owner) : QDialog(owner) {
    setWindowTitle("About VORI");
    setFixedSize(279, 267);
    setFont(FormFont());
    setWindowIcon(BuiltInIcon("MAINICON"));
    icnAbout = Picture(this, LoadBuiltInBitmap("MAINICON"), 16, 24);
    // Only the bevel's bottom line shows.
    auto* bvlAbout = new QFrame(this);
    bvlAbout->setFrameShape(QFrame::HLine);
    bvlAbout->setFrameShadow(QFrame::Sunken);
    // Two pixels high at top 215, so the line ends where a frame from 8 to 217 would.
    bvlAbout->setGeometry(56, 8 + 209 - 2, 217, 2);
    imgAbout = Picture(this, LoadBuiltInBitmap("LOGO"), 80, 8);
    for (const AboutLine& line : kLines) {
        auto* label = new QLabel(line.text, this);
        label->setGeometry(line.left, line.top, line.width, kLineHeight);
        QFont font = FormFont();
        font.setBold(line.bold);
        label->setFont(font);
    }
    btnOK = new QPushButton("OK", this);
    btnOK->setGeometry(200, 232, 73, 25);
    btnOK->setDefault(true);
    connect(btnOK, &QPushButton::clicked, this, [this] { btnOKClick(); });
    // Both centres are relative to their own rectangles, so their difference is the top left
    // corner that puts one over the other.
    if (const QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->geometry().center() - rect().center());
}

void TfrmAbout::btnOKClick() {
    EnableDeck();
    hide();
}

// Enabling comes before the base call, which hides the dialog and sets its result to Rejected.
void TfrmAbout::reject() {
    EnableDeck();
    QDialog::reject();
}
