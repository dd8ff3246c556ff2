// SPDX-License-Identifier: GPL-2.0-or-later
#include <iostream>

#include "commands.h"

// Built without the audio device (VORI_DESKTOP off).
namespace {

int Unavailable(const char* name) {
    std::cerr << "vori-tape " << name << ": this build has no audio device\n";
    return 1;
}

}  // namespace

int RunPlay(const ToolArguments&) { return Unavailable("play"); }
int RunRecord(const ToolArguments&) { return Unavailable("record"); }
int RunDevices(const ToolArguments&) { return Unavailable("devices"); }
