// SPDX-License-Identifier: GPL-2.0-or-later
#include "audio_devices.h"

#include "pulse_audio.h"

std::vector<AudioDevice> ListAudioDevices(bool sources) {
    PulseContext context("VORI");
    return sources ? context.Sources() : context.Sinks();
}
