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
#include "tape_signal.h"
#include "timing.h"
#include "wave_file.h"

class SoundFileWriter;

// The engine's part of the deck's transport, shared by the deck and the tool.
// Paths are Windows-1252.

// synth's build: the tape image at tape_path as a wave file at wave_path, at
// the speed. Complete only when the audio was built whole. The output box
// names the tape as shown_name, or by its path when that is empty.
Outcome BuildAudio(const std::string& tape_path, Speed speed, const std::string& wave_path,
                   Progress& progress, const std::string& shown_name = {});
// synth's build into an encoder, in the lines BuildAudio writes, the
// encoded file then copied to target (Windows-1252) as BuildAudio's wave
// replaces its file; with no target it stays where the encoder wrote it.
Outcome SynthesizeInto(const std::string& tape_path, Speed speed, SoundFileWriter& encoder,
                       const std::string& target, Progress& progress);
// PLAY's signal: the tape image at tape_path at the speed, for the device to
// pull as it plays. Told in the lines BuildAudio writes, at once, since where
// every block lies is known without making a sample; nothing, the failure
// told, when the tape cannot be read or its signal would not fit a wave file.
std::optional<TapeSignal> LoadSignal(const std::string& tape_path, Speed speed, Progress& progress,
                                     const std::string& shown_name = {});
// RECORD before the device starts: clears the log and leaves a header-only
// wave file at wave_path. False, the failure told, when it cannot be made.
bool PrepareRecording(const std::string& wave_path, Progress& progress);
