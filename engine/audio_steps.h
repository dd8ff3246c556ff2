#pragma once

#include <string>

#include "dialogs.h"
#include "progress.h"
#include "timing.h"

// The engine's part of the deck's transport, shared by the deck and the tool.
// Paths are Windows-1252.

// PLAY's build: the tape image at tape_path as a wave file at wave_path, at
// the speed. Complete only when the audio was built whole.
Outcome BuildAudio(const std::string& tape_path, Speed speed, const std::string& wave_path,
                   Progress& progress);
// RECORD before the device starts: clears the log and leaves a header-only
// wave file at wave_path. False, the failure told, when it cannot be made.
bool PrepareRecording(const std::string& wave_path, Progress& progress);
// After a recording was saved into wave_path: decodes it into the temporary
// image in temp_folder and offers that for saving.
Outcome DecodeRecording(const std::string& wave_path, const std::string& temp_folder,
                        Dialogs& dialogs, Progress& progress);
