// SPDX-License-Identifier: GPL-2.0-or-later
#include "audio_steps.h"

#include <array>
#include <optional>

#include "decoding.h"
#include "file_io.h"
#include "recording_reader.h"
#include "synthesis.h"
#include "tape_blocks.h"
#include "tape_image.h"
#include "temp_files.h"
#include "tolerant_decoder.h"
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
        if (!file_.Valid())
            return Failure::CantCreateTape().Concerning(path_).Because(SystemError::Last());
        created_ = true;
        return WriteHeader(empty);
    }
    bool Append(std::span<const uint8_t> block) {
        return file_.SeekToEnd() >= 0 && file_.Write(block.data(), block.size());
    }
    // Writes the final table and closes the file.
    std::optional<Failure> Close(const TapeImage& image) {
        if (auto failure = WriteHeader(image)) return failure;
        if (!file_.Close())
            return Failure::CantWriteTape().Concerning(path_).Because(SystemError::Last());
        return std::nullopt;
    }
    const std::string& path() const { return path_; }

private:
    std::optional<Failure> WriteHeader(const TapeImage& image) {
        const TapeHeaderBytes header = image.EncodeHeader();
        if (file_.SeekFromStart(0) == 0 && file_.Write(header.data(), header.size())) {
            return std::nullopt;
        }
        return Failure::CantWriteTape().Concerning(path_).Because(SystemError::Last());
    }

    std::string path_;
    FileHandle file_;
    bool created_ = false;
};

// Passes the decoder's events on, writes each block kept into the temporary
// image and notes the damaged ones; after a failed write it tells nothing more.
class Gathering : public Progress {
public:
    Gathering(Progress& progress, TempImage& temp) : progress_(progress), temp_(temp) {}

    void Emit(const Event& event) override {
        if (failed_) return;
        progress_.Emit(event);
        if (const auto* damage = std::get_if<event::BlockDamaged>(&event)) {
            damaged_.push_back(damage->block);
        }
        const auto* found = std::get_if<event::BlockFound>(&event);
        if (found && found->kept && !temp_.Append(image_->Block(image_->BlockCount()))) {
            failed_ = true;
            progress_.Fail(
                Failure::CantWriteTape().Concerning(temp_.path()).Because(SystemError::Last()));
        }
    }

    // The decoder's image, which every kept block has just joined when told.
    void Watch(const TapeImage& image) { image_ = &image; }
    bool failed() const { return failed_; }
    const std::vector<int32_t>& damaged() const { return damaged_; }

private:
    Progress& progress_;
    TempImage& temp_;
    const TapeImage* image_ = nullptr;
    bool failed_ = false;
    std::vector<int32_t> damaged_;
};

// What a decoding run gives back: its blocks, or why the recording could not be read.
struct Decoded {
    TapeImage image;
    std::optional<Failure> read_failure;
    std::optional<Failure> incomplete = std::nullopt;  // told once the image is saved
};

// The name of the image's last file when its last block is missing: a file
// ends with a data block that is not full, and the exact decoder never keeps
// the block the recording ends with.
std::optional<std::string> LastFileCut(const TapeImage& image) {
    const int32_t blocks = image.BlockCount();
    if (blocks == 0) return std::nullopt;
    const BlockView last = ReadBlock(image.data, image.table[blocks - 1]);
    size_t bytes = 0;
    for (const ChunkView& chunk : last.chunks) bytes += chunk.data.size();
    if (!last.IsHeader() && bytes < kBlockDataRoom) return std::nullopt;
    for (int32_t k = blocks; k >= 1; --k) {
        const BlockView block = ReadBlock(image.data, image.table[k - 1]);
        if (block.IsHeader()) return block.name.value_or("");
    }
    return std::nullopt;
}

Decoded DecodeExactly(WaveSampleReader& recording, Gathering& gathering) {
    ExactDecoder decoder(gathering);
    gathering.Watch(decoder.Image());
    std::vector<uint8_t> piece(kPieceSamples);
    for (size_t count = 1; count > 0 && !gathering.failed();) {
        if (!recording.Read(piece, count)) return {{}, Failure::CantReadWave()};
        decoder.Push({piece.data(), count});
    }
    Decoded decoded{decoder.Image(), std::nullopt};
    if (auto cut = LastFileCut(decoded.image)) decoded.incomplete = Failure::LastBlockLost(*cut);
    return decoded;
}

Decoded DecodeTolerantly(RecordingReader& recording, Progress& progress, Gathering* gathering) {
    TolerantDecoder decoder(recording.samples_per_second(), progress);
    if (gathering) gathering->Watch(decoder.Image());
    std::vector<float> piece;
    do {
        if (auto failure = recording.Read(piece)) return {{}, std::move(failure)};
        decoder.Push(piece);
    } while (!piece.empty() && !(gathering && gathering->failed()));
    decoder.Finish();
    return {decoder.Image(), std::nullopt};
}

Failure DamageFailure(const std::vector<int32_t>& damaged) {
    std::string blocks;
    for (const int32_t block : damaged)
        blocks += (blocks.empty() ? "" : ", ") + std::to_string(block);
    return Failure::DamagedBlocks(blocks);
}

Outcome OfferSave(const TempImage& temp, const std::vector<int32_t>& damaged, Dialogs& dialogs,
                  Progress& progress, const std::optional<Failure>& incomplete = std::nullopt) {
    progress.Emit(event::SavingImage{});
    const std::optional<std::string> target = dialogs.AskSave("");
    if (!target) {
        progress.Emit(event::ImageNotSaved{});
    } else if (const FileResult copied = CopyFileTo(temp.path(), *target)) {
        progress.Emit(event::ImageSaved{*target});
    } else {
        return progress.Fail(Failure::CopyNotWritten(*target).Because(copied.error()));
    }
    // What was heard is kept, but a damaged tape is not a finished one.
    if (!damaged.empty()) return progress.Fail(DamageFailure(damaged));
    if (incomplete) return progress.Fail(*incomplete);
    return progress.End(Outcome::kComplete);
}

// The end of a gathering, whichever decoder heard the blocks: the image's table
// is written and the image offered for saving; without dialogs, the failure that
// cut the recording short ends the run instead.
Outcome EndGathering(TempImage& temp, const Gathering& gathering, const TapeImage& image,
                     Dialogs* dialogs, const std::optional<Failure>& cut, Progress& progress,
                     const std::optional<Failure>& incomplete = std::nullopt) {
    if (gathering.failed()) return Outcome::kTerminated;
    progress.Emit(event::GatheringComplete{});
    if (image.BlockCount() == 0) {
        progress.Emit(event::NoTapeData{});
        return cut ? progress.Fail(*cut) : progress.End(Outcome::kAborted);
    }
    if (auto failure = temp.Close(image)) return progress.Fail(*failure);
    if (cut || !dialogs) return progress.Fail(cut.value_or(Failure::CantOpenMci()));
    return OfferSave(temp, gathering.damaged(), *dialogs, progress, incomplete);
}

// Decodes into the temporary image and offers it for saving.
template <class Decode>
Outcome Gather(const std::string& temp_folder, Dialogs& dialogs, Progress& progress, Decode decode,
               DecodedRecording* kept) {
    TempImage temp(TempPath(temp_folder, kTempTapeName));
    if (auto failure = temp.Create(TapeImage())) return progress.Fail(*failure);
    progress.Emit(event::GatheringStarted{});
    Gathering gathering(progress, temp);
    const Decoded decoded = decode(gathering);
    if (decoded.read_failure) return progress.Fail(*decoded.read_failure);
    if (kept) *kept = {decoded.image, gathering.damaged()};
    return EndGathering(temp, gathering, decoded.image, &dialogs, std::nullopt, progress,
                        decoded.incomplete);
}

}  // namespace

struct LiveDecoding::Parts {
    Parts(const std::string& temp_folder, double samples_per_second, Progress& progress)
        : progress(progress),
          temp(TempPath(temp_folder, kTempTapeName)),
          gathering(progress, temp),
          decoder(samples_per_second, gathering) {
        gathering.Watch(decoder.Image());
    }

    Progress& progress;
    TempImage temp;
    Gathering gathering;
    TolerantDecoder decoder;
    bool started = false;
    bool finished = false;
    std::vector<float> piece;
};

LiveDecoding::LiveDecoding(const std::string& temp_folder, double samples_per_second,
                           Progress& progress)
    : parts_(std::make_unique<Parts>(temp_folder, samples_per_second, progress)) {}

LiveDecoding::~LiveDecoding() = default;

bool LiveDecoding::Start() {
    if (parts_->started) return true;
    if (auto failure = parts_->temp.Create(TapeImage())) {
        parts_->progress.Fail(*failure);
        parts_->finished = true;
        return false;
    }
    parts_->progress.Emit(event::GatheringStarted{});
    parts_->started = true;
    return true;
}

bool LiveDecoding::started() const { return parts_->started; }

void LiveDecoding::Push(std::span<const float> samples) {
    if (!parts_->started || parts_->finished || parts_->gathering.failed()) return;
    parts_->decoder.Push(samples);
}

void LiveDecoding::PushBytes(std::span<const uint8_t> samples) {
    // As libsndfile reads 8-bit wave files, so that a live decoding hears what a later one would.
    std::vector<float>& piece = parts_->piece;
    piece.resize(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        piece[i] = static_cast<float>(static_cast<int>(samples[i]) - 128) / 128.0f;
    }
    Push(piece);
}

Outcome LiveDecoding::Finish(Dialogs* dialogs, std::optional<Failure> failure) {
    if (!parts_->started || parts_->finished) return Outcome::kTerminated;
    parts_->finished = true;
    if (!parts_->gathering.failed()) parts_->decoder.Finish();
    return EndGathering(parts_->temp, parts_->gathering, parts_->decoder.Image(), dialogs, failure,
                        parts_->progress);
}

DecodedRecording LiveDecoding::Heard() const {
    return {parts_->decoder.Image(), parts_->gathering.damaged()};
}

Outcome SaveDecodedRecording(const DecodedRecording& recording, const std::string& temp_folder,
                             Dialogs& dialogs, Progress& progress) {
    TempImage temp(TempPath(temp_folder, kTempTapeName));
    if (auto failure = temp.Create(recording.image)) return progress.Fail(*failure);
    if (!temp.Append(recording.image.data)) return progress.Fail(Failure::CantWriteTape());
    if (auto failure = temp.Close(recording.image)) return progress.Fail(*failure);
    return OfferSave(temp, recording.damaged, dialogs, progress);
}

namespace {

// The tape at tape_path, read and told as PLAY and synth tell it; nothing, the failure told,
// when it cannot be read or its signal would not fit a wave file.
std::optional<TapeImage> OpenForSignal(const std::string& tape_path, Speed speed,
                                       Progress& progress, const std::string& shown_name) {
    std::optional<TapeImage> tape =
        OpenTapeImage(tape_path, shown_name.empty() ? tape_path : shown_name, progress);
    if (!tape) return std::nullopt;
    progress.Emit(event::SpeedSet{speed});
    progress.Emit(event::AudioBuildStarted{});
    if (SignalFitsWaveFile(*tape, speed)) return tape;
    progress.Fail(Failure::TapeTooLong());
    return std::nullopt;
}

}  // namespace

Outcome BuildAudio(const std::string& tape_path, Speed speed, const std::string& wave_path,
                   Progress& progress, const std::string& shown_name) {
    std::optional<TapeImage> tape = OpenForSignal(tape_path, speed, progress, shown_name);
    if (!tape) return Outcome::kTerminated;
    TapeSignal signal(std::move(*tape), speed);
    WaveFileWriter wave(wave_path);
    // The length goes first: a pipe takes the header once, before the samples.
    if (auto failure = wave.Create(signal.LengthInSamples())) return progress.Fail(*failure);
    progress.Emit(event::WaveHeaderWritten{});
    if (!Synthesize(signal, wave, progress)) {
        return progress.Fail(wave.WriteFailure());
    }
    if (auto failure = wave.Finish()) return progress.Fail(*failure);
    progress.Emit(event::AudioBuilt{});
    return progress.End(Outcome::kComplete);
}

Outcome SynthesizeInto(const std::string& tape_path, Speed speed, SampleSink& sink,
                       Progress& progress) {
    std::optional<TapeImage> tape = OpenForSignal(tape_path, speed, progress, {});
    if (!tape) return Outcome::kTerminated;
    TapeSignal signal(std::move(*tape), speed);
    progress.Emit(event::WaveHeaderWritten{});
    // A sink that refuses tells its own cause; the run stops there.
    if (!Synthesize(signal, sink, progress)) return progress.End(Outcome::kAborted);
    progress.Emit(event::AudioBuilt{});
    return progress.End(Outcome::kComplete);
}

std::optional<TapeSignal> LoadSignal(const std::string& tape_path, Speed speed, Progress& progress,
                                     const std::string& shown_name) {
    std::optional<TapeImage> tape = OpenForSignal(tape_path, speed, progress, shown_name);
    if (!tape) return std::nullopt;
    TapeSignal signal(std::move(*tape), speed);
    // The lines a build of the wave file writes, so the output box reads as it always has.
    progress.Emit(event::WaveHeaderWritten{});
    TellBlocks(signal, progress);
    progress.Emit(event::AudioBuilt{});
    progress.End(Outcome::kComplete);
    return signal;
}

bool PrepareRecording(const std::string& wave_path, Progress& progress) {
    progress.Emit(event::LogCleared{});
    progress.Emit(event::RecordingFileStarted{});
    WaveFileWriter wave(wave_path);
    // The header-only wave the recording is later saved into.
    std::optional<Failure> failure = wave.Create();
    if (!failure) failure = wave.Finish();
    if (failure) {
        progress.Fail(*failure);
        return false;
    }
    progress.Emit(event::WaveHeaderWritten{});
    progress.Emit(event::AudioBuilt{});
    progress.Emit(event::RecordingFileReady{});
    return true;
}

Outcome DecodeRecording(const std::string& wave_path, const std::string& temp_folder,
                        Dialogs& dialogs, Progress& progress, const DecodeOptions& options,
                        DecodedRecording* kept) {
    if (options.exact) {
        WaveSampleReader recording;
        if (!recording.Open(wave_path)) return progress.Fail(Failure::CantReadWave());
        return Gather(
            temp_folder, dialogs, progress,
            [&](Gathering& gathering) { return DecodeExactly(recording, gathering); }, kept);
    }
    RecordingReader recording;
    if (auto failure = recording.Open(wave_path, options.channel)) {
        return progress.Fail(std::move(*failure));
    }
    // The same decoding as a live one, fed from the file.
    LiveDecoding live(temp_folder, recording.samples_per_second(), progress);
    if (!live.Start()) return Outcome::kTerminated;
    std::vector<float> piece;
    do {
        if (auto failure = recording.Read(piece)) return progress.Fail(std::move(*failure));
        live.Push(piece);
    } while (!piece.empty());
    const Outcome outcome = live.Finish(&dialogs);
    if (kept) *kept = live.Heard();
    return outcome;
}

std::optional<TapeImage> DecodeToImage(const std::string& path, Channel channel,
                                       Progress& progress) {
    RecordingReader recording;
    if (auto failure = recording.Open(path, channel)) {
        progress.Fail(std::move(*failure));
        return std::nullopt;
    }
    Decoded decoded = DecodeTolerantly(recording, progress, nullptr);
    if (decoded.read_failure) {
        progress.Fail(*decoded.read_failure);
        return std::nullopt;
    }
    return std::move(decoded.image);
}
