// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>
#include <vector>

#include "emulator_tape.h"
#include "progress.h"
#include "timing.h"

// A whole cassette side as one emulator tape file: the images' signals one
// after another, a gap between them as between blocks, and a cue point where
// each file's header block starts (its leader), for the emulator to wind to.

struct SideRequest {
    std::vector<std::string> tapes;  // the images, in order (Windows-1252)
    Speed speed = Speed::kNormal;
    std::string output;       // the emulator's tape file written
    std::string temp_folder;  // where it is made before it takes the output's place
    EmulatorTapeFormat format = {};
};

// Every image is read before anything is written; complete only when the file
// was written whole. Lines as PLAY's build tells them, the blocks numbered along the side.
Outcome BuildEmulatorTape(const SideRequest& request, Progress& progress);
