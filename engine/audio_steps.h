// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "gathering.h"  // RECORD's decoding
#include "progress.h"
#include "tape_image.h"
#include "timing.h"
#include "wave_file.h"

// The engine's part of the deck's transport, shared by the deck and the tool.
// Paths are Windows-1252.

// PLAY's build: the tape image at tape_path as a wave file at wave_path, at
// the speed. Complete only when the audio was built whole. The output box
// names the tape as shown_name, or by its path when that is empty. When along
// is given it takes every block's samples as they are made, before the wave
// file does (the device plays them meanwhile); once it refuses some, the build
// stops there and ends as aborted, the old wave file left in place.
Outcome BuildAudio(const std::string& tape_path, Speed speed, const std::string& wave_path,
                   Progress& progress, const std::string& shown_name = {},
                   SampleSink* along = nullptr);
// RECORD before the device starts: clears the log and leaves a header-only
// wave file at wave_path. False, the failure told, when it cannot be made.
bool PrepareRecording(const std::string& wave_path, Progress& progress);
