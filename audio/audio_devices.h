// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>
#include <vector>

// A sink (output) or source (input) of the audio server.
struct AudioDevice {
    std::string name;  // what a stream connects to
    std::string description;
};

// The server's sinks, or its sources, as it lists them; throws PlatformError
// when no server answers.
std::vector<AudioDevice> ListAudioDevices(bool sources);
