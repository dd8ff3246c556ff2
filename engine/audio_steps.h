// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "dialogs.h"
#include "progress.h"
#include "recording_reader.h"
#include "tape_image.h"
#include "tape_signal.h"
#include "timing.h"
#include "wave_file.h"

// The engine's part of the deck's transport, shared by the deck and the tool.
// Paths are Windows-1252.

// synth's build: the tape image at tape_path as a wave file at wave_path, at
// the speed. Complete only when the audio was built whole. The output box
// names the tape as shown_name, or by its path when that is empty.
Outcome BuildAudio(const std::string& tape_path, Speed speed, const std::string& wave_path,
                   Progress& progress, const std::string& shown_name = {});
// synth's build into another sink (an encoder), in the lines BuildAudio
// writes; aborted where the sink refused the samples.
Outcome SynthesizeInto(const std::string& tape_path, Speed speed, SampleSink& sink,
                       Progress& progress);
// PLAY's signal: the tape image at tape_path at the speed, for the device to
// pull as it plays. Told in the lines BuildAudio writes, at once, since where
// every block lies is known without making a sample; nothing, the failure
// told, when the tape cannot be read or its signal would not fit a wave file.
std::optional<TapeSignal> LoadSignal(const std::string& tape_path, Speed speed, Progress& progress,
                                     const std::string& shown_name = {});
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

// What a decoding heard, kept so that it can be saved again.
struct DecodedRecording {
    TapeImage image;
    std::vector<int32_t> damaged;  // the numbers of the blocks kept damaged
};

// After a recording was saved into wave_path: decodes it into the temporary
// image in temp_folder and offers that for saving. A damaged block is kept as
// heard, and the decoding ends with the damage named. When kept is given it
// receives the blocks decoded, saved or not.
Outcome DecodeRecording(const std::string& wave_path, const std::string& temp_folder,
                        Dialogs& dialogs, Progress& progress, const DecodeOptions& options = {},
                        DecodedRecording* kept = nullptr);

// The tolerant decoding of a recording while it is being made: the samples are
// pushed as they come in, each block is told as soon as it has been heard, in
// the lines DecodeRecording writes, and Finish leaves only the save. Blocks are
// written into the temporary image in temp_folder as they are kept.
class LiveDecoding {
public:
    LiveDecoding(const std::string& temp_folder, double samples_per_second, Progress& progress);
    ~LiveDecoding();
    LiveDecoding(const LiveDecoding&) = delete;
    LiveDecoding& operator=(const LiveDecoding&) = delete;

    // Makes the temporary image and tells the gathering; false, the failure
    // told, when the image cannot be made. Until it has succeeded, pushed
    // samples are dropped.
    bool Start();
    bool started() const;
    // One channel, about -1 to 1.
    void Push(std::span<const float> samples);
    // Unsigned 8-bit samples, as the device records them.
    void PushBytes(std::span<const uint8_t> samples);
    // The recording has ended: closes the last block and offers the image for
    // saving. Without dialogs nothing is offered and the run ends with failure,
    // the recording kept for SaveDecodedRecording.
    Outcome Finish(Dialogs* dialogs, std::optional<Failure> failure = std::nullopt);
    // What has been heard so far.
    DecodedRecording Heard() const;

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

// Offers a decoding's blocks for saving again, as the decoding did at its end.
Outcome SaveDecodedRecording(const DecodedRecording& recording, const std::string& temp_folder,
                             Dialogs& dialogs, Progress& progress);
// A recording's blocks, tolerantly decoded, as an image; nothing, the failure told,
// when it cannot be read.
std::optional<TapeImage> DecodeToImage(const std::string& path, Channel channel,
                                       Progress& progress);
