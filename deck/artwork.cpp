// SPDX-License-Identifier: GPL-2.0-or-later
#include "artwork.h"

#include <QFile>
#include <QPainter>

#include "codepage.h"
#include "qt_paths.h"

// Outside any namespace, as the resource initialiser is declared there.
static void InitArtwork() { Q_INIT_RESOURCE(resources); }

namespace {

// The static runs InitArtwork once, on the first call, so the resources are registered before a
// path into them is used. "DECK" gives ":/bitmaps/DECK".
QString BuiltInPath(const std::string& name) {
    static const bool kInitialised = (InitArtwork(), true);
    (void)kInitialised;
    return QString(":/bitmaps/%1").arg(QString::fromStdString(name));
}

}  // namespace

QPixmap LoadBitmapFile(const std::string& path) {
    const QString name = QtPath(path);
    // Checked apart from loading so that a missing file and one that is not a bitmap give
    // different failures.
    if (!QFile::exists(name)) throw PictureMissing(Failure::NoPicture(path));
    QPixmap picture;
    if (!picture.load(name, "BMP")) throw PictureMissing(Failure::NotABitmap(path));
    return picture;
}

QPixmap LoadBuiltInBitmap(const std::string& name) {
    QPixmap picture(BuiltInPath(name), "BMP");
    if (picture.isNull()) throw PictureMissing(Failure::NoBuiltInPicture(name));
    return picture;
}

QIcon BuiltInIcon(const std::string& name) { return QIcon(LoadBuiltInBitmap(name)); }

std::string SkinPath(const std::string& name) { return "Skin/" + name + ".BMP"; }

QFont FormFont() {
    QFont font("Nimbus Sans");
    font.setStyleHint(QFont::SansSerif);
    // Sized in pixels, not points, so text keeps fitting labels whose geometry is fixed in pixels.
    font.setPixelSize(11);
    return font;
}

// QLabel's own painting is not called, which leaves out its disabled look, and with it alignment
// and scaling.
void Picture::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.drawPixmap(0, 0, pixmap());
}
