// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QFile>
#include <QString>
#include <string>

#include "codepage.h"

// Paths between Qt and VORI: Qt names files in the system's encoding, VORI
// keeps a path as codepage.h describes.
inline QString QtPath(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(PathToDisk(path)));
}

inline std::string PathFromQt(const QString& path) {
    return PathFromDisk(QFile::encodeName(path).toStdString());
}

// Any text VORI holds (paths included) as a widget shows it.
inline QString ScreenQString(const std::string& text) {
    return QString::fromStdString(ScreenText(text));
}
