#pragma once

#include <optional>
#include <string>

#include "dialogs.h"
#include "progress.h"
#include "recording_reader.h"
#include "tape_image.h"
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
struct DecodeOptions {
    // The original deck's decoder, on the bytes after the first 44 as 8-bit samples
    // at Normal speed; else the tolerant one, on any recording.
    bool exact = false;
    Channel channel = Channel::kAuto;  // for the tolerant decoder
};
inline constexpr DecodeOptions kExactDecoding{true, Channel::kAuto};

// After a recording was saved into wave_path: decodes it into the temporary
// image in temp_folder and offers that for saving. A damaged block is kept as
// heard, and the decoding ends with the damage named.
Outcome DecodeRecording(const std::string& wave_path, const std::string& temp_folder,
                        Dialogs& dialogs, Progress& progress, const DecodeOptions& options = {});
// A recording's blocks, tolerantly decoded, as an image; nothing, the failure told,
// when it cannot be read.
std::optional<TapeImage> DecodeToImage(const std::string& path, Channel channel,
                                       Progress& progress);
