#pragma once

#include <string>

#include "workspace.h"

// The engine's part of the deck's transport, shared by the deck and the tool.
// Each builds one Conversion, gives it its one call and destroys it.

// The temporary wave file's name in TempDir, for playing and recording alike.
inline constexpr char kTempWaveName[] = "~vedori.wav";

// RECORD before the device starts: clears the log, reports, leaves a
// header-only TempDir + "~vedori.wav" and attaches it to the player. False,
// the failure reported, when the file cannot be created.
bool PrepareRecording(Workspace& deck);
// PLAY's build: synthesizes the tape image at tapePath at the ticked speed.
// True only when the audio was built whole and attached to the player.
bool BuildAudio(Workspace& deck, const std::string& tapePath);
// After a recording was saved into WavePath: decodes it and offers the image.
void DecodeRecording(Workspace& deck);
