// SPDX-License-Identifier: GPL-2.0-or-later
#include "side_synthesis.h"

#include <optional>

#include "file_io.h"
#include "synthesis.h"
#include "tape_image.h"
#include "tape_signal.h"
#include "temp_files.h"

namespace {

// Builds one emulator tape file from a list of tape images. Every image is opened and checked
// first; then WriteSide synthesizes them in order through one writer into a temporary file, which
// is copied to the output only once it is finished. Two wrappers stand between these steps and the
// caller's progress: OpeningProgress drops repeated log clearings, and SideProgress turns an
// image's own block numbers and positions into ones along the side.
constexpr char kTempSideName[] = "~vedori.side";

// Passes a build's events on, each image's blocks numbered and placed along the side.
class SideProgress : public Progress {
public:
    explicit SideProgress(Progress& progress) : progress_(progress) {}

    // Has to be called before each image is synthesized: the last number told becomes the base for
    // the next image. If the first image ended with block 8, block 1 of the second is told as 9.
    void StartImage(int64_t start_sample) {
        image_start_ = start_sample;
        blocks_before_ = blocks_;
    }
    void Emit(const Event& event) override {
        if (const auto* block = std::get_if<event::BlockSynthesized>(&event)) {
            blocks_ = blocks_before_ + block->block;
            // Only the end position moves with the image: 5000 in an image starting at 200000
            // becomes 205000. The block's length and gap are passed on unchanged.
            progress_.Emit(event::BlockSynthesized{blocks_, image_start_ + block->end_sample,
                                                   block->samples, block->gap});
            return;
        }
        progress_.Emit(event);
    }

private:
    Progress& progress_;
    int64_t image_start_ = 0;
    int32_t blocks_before_ = 0;
    int32_t blocks_ = 0;
};

// Tells each image as a build opens it, the log cleared before the first only.
class OpeningProgress : public Progress {
public:
    explicit OpeningProgress(Progress& progress) : progress_(progress) {}
    void Emit(const Event& event) override {
        // The count rises only on a LogCleared event, as the second test runs just for those.
        if (std::holds_alternative<event::LogCleared>(event) && opened_++ > 0) return;
        progress_.Emit(event);
    }

private:
    Progress& progress_;
    int opened_ = 0;
};

std::optional<std::vector<TapeImage>> OpenImages(const SideRequest& request, Progress& progress) {
    OpeningProgress opening(progress);
    std::vector<TapeImage> images;
    for (const std::string& path : request.tapes) {
        std::optional<TapeImage> tape = OpenTapeImage(path, path, opening);
        if (!tape) return std::nullopt;
        // An image that does not fit ends the build here, before the temporary file is created.
        if (!SignalFitsWaveFile(*tape, request.speed)) {
            progress.Fail(Failure::TapeTooLong());
            return std::nullopt;
        }
        images.push_back(std::move(*tape));
    }
    return images;
}

bool WriteSide(const std::vector<TapeImage>& images, Speed speed, EmulatorTapeWriter& writer,
               Progress& progress) {
    SideProgress side(progress);
    const std::vector<uint8_t> gap(kGapSamples, kHighLevel);
    for (size_t i = 0; i < images.size(); ++i) {
        // No gap goes before the first image or before one without blocks: of three images with an
        // empty middle one, only the third is preceded by a gap.
        if (i > 0 && images[i].BlockCount() > 0 && !writer.Write(gap)) return false;
        TapeSignal signal(images[i], speed);
        // Taken after the gap is written, so cue points and block positions count from the image's
        // own first sample.
        const int64_t start = writer.samples_written();
        for (const FileTiming& file : signal.Files()) {
            // header_block counts from 1, the vector from 0.
            const BlockTiming& header = signal.Blocks()[static_cast<size_t>(file.header_block - 1)];
            writer.AddCuePoint(start + header.leader_sample);
        }
        side.StartImage(start);
        if (!Synthesize(signal, writer, side)) return false;
    }
    return true;
}

}  // namespace

Outcome BuildEmulatorTape(const SideRequest& request, Progress& progress) {
    const std::optional<std::vector<TapeImage>> images = OpenImages(request, progress);
    if (!images) return Outcome::kTerminated;
    progress.Emit(event::SpeedSet{request.speed});
    progress.Emit(event::AudioBuildStarted{});
    const std::string temp = TempPath(request.temp_folder, kTempSideName);
    EmulatorTapeWriter writer(temp, request.format);
    if (!writer.Create()) {
        // The error is fetched before the deletion, which could replace it with its own.
        const SystemError error = SystemError::Last();
        DeleteFileAt(temp);
        return progress.Fail(Failure::CantCreateWave().Because(error));
    }
    // Finish runs only when all images were written; a failure of either leaves the output
    // untouched.
    if (!WriteSide(*images, request.speed, writer, progress) || !writer.Finish()) {
        const SystemError error = SystemError::Last();
        DeleteFileAt(temp);
        return progress.Fail(Failure::CantWriteWave().Because(error));
    }
    const FileResult copied = CopyFileTo(temp, request.output);
    // The temporary file goes whether or not the copy succeeded; the copy's error is kept in its
    // result, so deleting first loses nothing.
    DeleteFileAt(temp);
    if (!copied) return progress.Fail(Failure::CantWriteWave().Because(copied.error()));
    progress.Emit(event::AudioBuilt{});
    return progress.End(Outcome::kComplete);
}
