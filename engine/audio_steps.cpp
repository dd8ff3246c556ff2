#include "audio_steps.h"

#include <array>
#include <optional>

#include "decoding.h"
#include "file_io.h"
#include "synthesis.h"
#include "tape_image.h"
#include "temp_files.h"
#include "wave_file.h"

namespace {

constexpr size_t kPieceSamples = 65536;

// The temporary image the decoder's blocks are written into as they are kept.
// It goes when the decoding ends, whatever happened.
class TempImage {
public:
    explicit TempImage(std::string path) : path_(std::move(path)) {}
    ~TempImage() {
        if (created_) {
            file_.Close();
            DeleteFileAt(path_);
        }
    }

    std::optional<Failure> Create(const TapeImage& empty) {
        file_ = FileHandle::Create(path_);
        if (!file_.Valid()) return Failure::OfCode(kCantCreateTape);
        created_ = true;
        return WriteHeader(empty);
    }
    bool Append(std::span<const uint8_t> block) {
        return file_.SeekToEnd() >= 0 && file_.Write(block.data(), block.size());
    }
    // Writes the final table and closes the file.
    std::optional<Failure> Close(const TapeImage& image) {
        if (auto failure = WriteHeader(image)) return failure;
        if (!file_.Close()) return Failure(Failure::kCantWriteTape);
        return std::nullopt;
    }
    const std::string& path() const { return path_; }

private:
    std::optional<Failure> WriteHeader(const TapeImage& image) {
        const TapeHeaderBytes header = image.EncodeHeader();
        if (file_.SeekFromStart(0) == 0 && file_.Write(header.data(), header.size())) {
            return std::nullopt;
        }
        return Failure(Failure::kCantWriteTape);
    }

    std::string path_;
    FileHandle file_;
    bool created_ = false;
};

// Passes the decoder's events on and writes each block kept into the
// temporary image; after a failed write it tells nothing more.
class Gathering : public Progress {
public:
    Gathering(Progress& progress, TempImage& temp) : progress_(progress), temp_(temp) {}

    void Emit(const Event& event) override {
        if (failed_) return;
        progress_.Emit(event);
        const auto* found = std::get_if<event::BlockFound>(&event);
        if (found && found->kept &&
            !temp_.Append(decoder_->Image().Block(decoder_->BlocksKept()))) {
            failed_ = true;
            progress_.Fail(Failure(Failure::kCantWriteTape));
        }
    }

    void Watch(const ExactDecoder& decoder) { decoder_ = &decoder; }
    bool failed() const { return failed_; }

private:
    Progress& progress_;
    TempImage& temp_;
    const ExactDecoder* decoder_ = nullptr;
    bool failed_ = false;
};

Outcome OfferSave(const TempImage& temp, Dialogs& dialogs, Progress& progress) {
    progress.Emit(event::SavingImage{});
    const std::optional<std::string> target = dialogs.AskSave("");
    if (!target) {
        progress.Emit(event::ImageNotSaved{});
    } else if (CopyFileTo(temp.path(), *target)) {
        progress.Emit(event::ImageSaved{*target});
    } else {
        return progress.Fail(Failure(Failure::kCopyNotWritten, *target));
    }
    return progress.End(Outcome::kComplete);
}

}  // namespace

Outcome BuildAudio(const std::string& tape_path, Speed speed, const std::string& wave_path,
                   Progress& progress) {
    const std::optional<TapeImage> tape = OpenTapeImage(tape_path, tape_path, progress);
    if (!tape) return Outcome::kTerminated;
    progress.Emit(event::SpeedSet{speed});
    progress.Emit(event::AudioBuildStarted{});
    if (!SignalFitsWaveFile(*tape, speed)) return progress.Fail(Failure(Failure::kTapeTooLong));
    WaveFileWriter wave(wave_path);
    if (auto failure = wave.Create()) return progress.Fail(*failure);
    progress.Emit(event::WaveHeaderWritten{});
    if (!Synthesize(*tape, speed, wave, progress))
        return progress.Fail(Failure(Failure::kCantWriteWave));
    if (auto failure = wave.Finish()) return progress.Fail(*failure);
    progress.Emit(event::AudioBuilt{});
    return progress.End(Outcome::kComplete);
}

bool PrepareRecording(const std::string& wave_path, Progress& progress) {
    progress.Emit(event::LogCleared{});
    progress.Emit(event::RecordingFileStarted{});
    WaveFileWriter wave(wave_path);
    if (auto failure = wave.Create()) {
        progress.Fail(*failure);
        return false;
    }
    progress.Emit(event::WaveHeaderWritten{});
    progress.Emit(event::AudioBuilt{});
    progress.Emit(event::RecordingFileReady{});
    return true;
}

Outcome DecodeRecording(const std::string& wave_path, const std::string& temp_folder,
                        Dialogs& dialogs, Progress& progress) {
    WaveSampleReader recording;
    if (!recording.Open(wave_path)) return progress.Fail(Failure::OfCode(kCantReadWave));
    TempImage temp(TempPath(temp_folder, kTempTapeName));
    if (auto failure = temp.Create(TapeImage())) return progress.Fail(*failure);
    progress.Emit(event::GatheringStarted{});

    Gathering gathering(progress, temp);
    ExactDecoder decoder(gathering);
    gathering.Watch(decoder);
    std::vector<uint8_t> piece(kPieceSamples);
    for (size_t count = 1; count > 0 && !gathering.failed();) {
        if (!recording.Read(piece, count)) return progress.Fail(Failure::OfCode(kCantReadWave));
        decoder.Push({piece.data(), count});
    }
    if (gathering.failed()) return Outcome::kTerminated;

    progress.Emit(event::GatheringComplete{});
    if (decoder.BlocksKept() == 0) {
        progress.Emit(event::NoTapeData{});
        return progress.End(Outcome::kAborted);
    }
    if (auto failure = temp.Close(decoder.Image())) return progress.Fail(*failure);
    return OfferSave(temp, dialogs, progress);
}
