// SPDX-License-Identifier: GPL-2.0-or-later
#include "audio_devices.h"

#include "pulse_audio.h"

// Opens a connection just for this listing; it is closed again on return, once the device list has
// been built.
AudioDevices ListAudioDevices(bool sources) {
    auto connected = PulseContext::Connect("VORI");
    if (auto* failure = std::get_if<Failure>(&connected)) return std::move(*failure);
    PulseContext& context = *std::get<std::unique_ptr<PulseContext>>(connected);
    return sources ? context.Sources() : context.Sinks();
}
