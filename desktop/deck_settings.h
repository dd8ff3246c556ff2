// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QPoint>
#include <QString>
#include <optional>

#include "failure.h"

// The deck's choices that outlast a run, kept with QSettings in the user's
// $XDG_CONFIG_HOME/vori/deck.ini (default ~/.config/vori/deck.ini). Each is
// written through at once, since Close ends the deck without unwinding.

// The store file's path.
QString DeckSettingsFile();

// Records "Path", the folder the deck was started from; Failure::kSettingNotKept
// ("Failed to set data for 'Path'") when the store cannot be written.
[[nodiscard]] std::optional<Failure> RecordStartFolder(const QString& folder);
QString StartFolder();

// Whether recordings are read by the original deck's exact decoder rather than the tolerant one.
bool ExactDecoderChosen();
void ChooseExactDecoder(bool exact);

// Whether the tolerant decoder's damaged chunks are mended by their checksum; so unless turned off.
bool RepairChosen();
void ChooseRepair(bool repair);

// The chosen speed's name ("half", "normal" or "max"); empty when none was chosen.
QString ChosenSpeed();
void RememberSpeed(const QString& name);

// The audio server's sink PLAY plays to and source RECORD records from, by the
// server's names (those `vori-tape devices` lists); empty for the server's default.
QString ChosenSink();
void ChooseSink(const QString& name);
QString ChosenSource();
void ChooseSource(const QString& name);

// The folders where the open and the save dialog were last accepted; empty when never.
QString LastOpenFolder();
void RememberOpenFolder(const QString& folder);
QString LastSaveFolder();
void RememberSaveFolder(const QString& folder);

// Where the deck window was last put.
std::optional<QPoint> DeckPlace();
void RememberDeckPlace(QPoint place);
