// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>
#include <variant>
#include <vector>

#include "failure.h"

// A sink (output) or source (input) of the audio server.
struct AudioDevice {
    std::string name;  // what a stream connects to
    std::string description;
};

// The devices a server lists, or why it lists none.
using AudioDevices = std::variant<std::vector<AudioDevice>, Failure>;

// The server's sinks, or its sources, as it lists them; the failure when no
// server answers (Failure::kServerUnreachable) or it lists none (kCantListDevices).
AudioDevices ListAudioDevices(bool sources);
