// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "block_sink.h"
#include "dialogs.h"
#include "level_trace.h"
#include "progress.h"
#include "recording_reader.h"
#include "tape_image.h"
#include "tape_side.h"

// A recording decoded into tape images and offered for saving, as RECORD and
// `vori-tape decode` do. Paths are Windows-1252.

struct DecodeOptions {
    // The original deck's decoder, on the bytes after the first 44 as 8-bit samples
    // at Normal speed; else the tolerant one, on any recording.
    bool exact = false;
    Channel channel = Channel::kAuto;  // for the tolerant decoder
    // A damaged chunk is mended by its checksum where the decoder's doubt
    // points at a bit or two (chunk_repair.h); the exact decoder gives no doubt.
    bool repair = true;
};
inline constexpr DecodeOptions kExactDecoding{true, Channel::kAuto, false};

// What a decoding heard, kept so that it can be saved again.
struct DecodedRecording {
    std::vector<TapeImage> images;    // a whole side: NAME.tap, NAME-2.tap, ... when saved
    std::vector<int32_t> damaged;     // the numbers of the blocks kept damaged
    std::vector<int32_t> repaired;    // the numbers of the blocks whole once repaired
    std::vector<int32_t> incomplete;  // the numbers of the files told incomplete
    // Every block heard, in the order heard, with the decoder's evidence: what a report tells.
    std::vector<HeardBlock> blocks;
    LevelTrace levels;  // of the samples the decoder heard
};

class TempImages;

// The sink a decoder hands its blocks to: keeps them in a cassette side's
// images (TapeSide), tells each block's lines, and, when given temporary
// images, writes each block there as it is kept. After a failed write it
// tells nothing more. Whether files are checked for what is missing is the
// caller's: the exact decoder's run does not tell it. When it repairs, a
// damaged chunk of a block that carries its leans is mended before the block
// is kept, and the block's damage tells what is left.
class Gathering final : public BlockSink {
public:
    explicit Gathering(Progress& progress, TempImages* temp = nullptr, bool check_files = true,
                       bool repair = true);

    void Started(int64_t sample) override;
    void Heard(HeardBlock block) override;
    // The blocks have ended: tells the file the end leaves incomplete.
    void End();

    const TapeSide& Side() const { return side_; }
    bool failed() const { return failed_; }
    DecodedRecording Heard() const {
        return {side_.Images(), damaged_, repaired_, incomplete_, heard_, {}};
    }

private:
    void Tell(const IncompleteFile& file);
    void TellDamage(const HeardBlock& block);

    Progress& progress_;
    TempImages* temp_;
    bool check_files_;
    bool repair_;
    TapeSide side_;
    bool failed_ = false;
    std::vector<int32_t> damaged_;
    std::vector<int32_t> repaired_;
    std::vector<int32_t> incomplete_;
    std::vector<HeardBlock> heard_;
};

// Block or chunk numbers as the lines name them: "2, 5, 6".
std::string NumberList(const std::vector<int32_t>& numbers);

// The end of a run that saved what it heard: complete, unless the blocks
// (numbers) damaged or the files incomplete are named, which ends it as failed.
Outcome EndSaved(const std::vector<int32_t>& damaged, const std::vector<int32_t>& incomplete,
                 Progress& progress);

// After a recording was saved into wave_path: decodes it into the temporary
// images in temp_folder and offers them for saving. A damaged block is kept as
// heard, and the decoding ends with the damage named. When kept is given it
// receives the blocks decoded, saved or not.
Outcome DecodeRecording(const std::string& wave_path, const std::string& temp_folder,
                        Dialogs& dialogs, Progress& progress, const DecodeOptions& options = {},
                        DecodedRecording* kept = nullptr);

// The tolerant decoding of a recording while it is being made: the samples are
// pushed as they come in, each block is told as soon as it has been heard, in
// the lines DecodeRecording writes, and Finish leaves only the save. Blocks are
// written into the temporary images in temp_folder as they are kept.
class LiveDecoding {
public:
    LiveDecoding(const std::string& temp_folder, double samples_per_second, Progress& progress,
                 bool repair = true);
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
    // The recording has ended: closes the last block and offers the images for
    // saving. Without dialogs nothing is offered and the run ends with failure,
    // the recording kept for SaveDecodedRecording.
    Outcome Finish(Dialogs* dialogs, std::optional<Failure> failure = std::nullopt);
    // What has been heard so far.
    DecodedRecording Heard() const;

private:
    struct Parts;
    std::unique_ptr<Parts> parts_;
};

// Offers a decoding's images for saving again, as the decoding did at its end:
// the save dialog asks once, for the first image's path; the others go beside it.
Outcome SaveDecodedRecording(const DecodedRecording& recording, const std::string& temp_folder,
                             Dialogs& dialogs, Progress& progress);
// A recording's blocks, tolerantly decoded, as a side's images; nothing, the
// failure told, when it cannot be read.
std::optional<std::vector<TapeImage>> DecodeToSide(const std::string& path, Channel channel,
                                                   Progress& progress, bool repair = true);
// The same decoding, with every block as heard.
std::optional<DecodedRecording> HearRecording(const std::string& path, Channel channel,
                                              Progress& progress, bool repair = true);
