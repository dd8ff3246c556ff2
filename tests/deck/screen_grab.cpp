// SPDX-License-Identifier: GPL-2.0-or-later
// Photographs the whole X screen into a PNG file and checks one pixel's colour.
// Usage: screen_grab OUTPUT X Y RRGGBB; ends with 0 when the pixel has the colour.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: screen_grab OUTPUT X Y RRGGBB\n");
        return 2;
    }
    QGuiApplication application(argc, argv);
    const QImage screen = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
    if (screen.isNull() || !screen.save(argv[1], "PNG")) {
        std::fprintf(stderr, "cannot photograph the screen into %s\n", argv[1]);
        return 1;
    }
    const QColor expected(QString("#") + argv[4]);
    const QColor found = screen.pixelColor(std::atoi(argv[2]), std::atoi(argv[3]));
    std::printf("pixel (%s, %s): %s\n", argv[2], argv[3], qPrintable(found.name()));
    return found == expected ? 0 : 1;
}
