// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QFont>
#include <QIcon>
#include <QLabel>
#include <QPixmap>
#include <stdexcept>
#include <string>

#include "failure.h"

// The deck's pictures: skin files in the "Skin" folder, relative to the
// current folder, or the bitmaps built into the program.

// A picture the deck cannot be drawn without: raised while the deck is built,
// it ends start-up in the standard error box, with the failure's text.
class PictureMissing : public std::runtime_error {
public:
    explicit PictureMissing(const Failure& failure) : std::runtime_error(FailureText(failure)) {}
};

// A Windows bitmap file; raises PictureMissing when it cannot be read as one.
QPixmap LoadBitmapFile(const std::string& path);
// A built-in bitmap by its resource name ("DECK", "PLAY", "DISABLED", ...);
// raises PictureMissing when the program was built without it.
QPixmap LoadBuiltInBitmap(const std::string& name);
// "MAINICON" or "TAPEICON".
QIcon BuiltInIcon(const std::string& name);
// The path of a skin file: "Skin/" + name + ".BMP".
std::string SkinPath(const std::string& name);

// The forms' font, the original's "MS Sans Serif" at 11 pixels.
QFont FormFont();

// A picture control that shows its picture as it is, enabled or not (a
// disabled QLabel would grey it out: the deck has looks of its own for that).
class Picture : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void paintEvent(QPaintEvent* event) override;
};
