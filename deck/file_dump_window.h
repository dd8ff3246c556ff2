// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QDialog>
#include <cstdint>

#include "tape_image.h"

class QPlainTextEdit;

// One file of a tape as `vori-tape show --hex` dumps it: the header's fields
// decoded, then its bytes in hex and as text. Read only; it stays open beside
// the tape contents until closed.
class FileDumpWindow : public QDialog {
public:
    explicit FileDumpWindow(QWidget* owner);

    // The file at position (from 1) of the tape.
    void ShowFile(const TapeImage& tape, int32_t position);

    QPlainTextEdit* text;
};
