// SPDX-License-Identifier: GPL-2.0-or-later
#include "gathering.h"

#include <cerrno>

#include "chunk_repair.h"
#include "decoding.h"
#include "file_io.h"
#include "temp_files.h"
#include "tolerant_decoder.h"
#include "wave_file.h"

namespace {

// Turns a recording into tape images and sees them through to saving. A decoder hands each block
// to a Gathering, which mends it if asked, keeps it on a TapeSide, has TempImages bring the files
// on disk in line and reports to Progress. EndGathering then writes the final tables and offers
// the images for saving. The tolerant path runs through LiveDecoding, whose order is Start, Push,
// Finish; the exact path has a loop of its own, and HearRecording gathers in memory without files.
constexpr size_t kPieceSamples = 65536;

std::optional<Failure> CantWrite(const std::string& path) {
    return Failure::CantWriteTape().Concerning(path).Because(SystemError::Last());
}

// As libsndfile reads 8-bit wave files, so that a live decoding hears what a later one would.
std::span<const float> SamplesOfBytes(std::span<const uint8_t> bytes, std::vector<float>& into) {
    // The span returned looks into this buffer, so it holds only until the buffer is next filled.
    // Byte 0 becomes -1.0, 128 becomes 0.0 and 255 becomes 127/128.
    into.resize(bytes.size());
    for (size_t i = 0; i < bytes.size(); ++i) {
        into[i] = static_cast<float>(static_cast<int>(bytes[i]) - 128) / 128.0f;
    }
    return into;
}

// Mends what of the block's damage its leans let repair, in its bytes; its
// damage then tells what is left and what was mended.
void Repair(HeardBlock& block) {
    // A repair needs eight leans for each byte, one per bit; with fewer the offsets below would
    // run past the end, so the block stays as it was heard.
    if (!block.damage || block.leans.size() < 8 * block.bytes.size()) return;
    const BlockView view = ReadBlock(block.bytes, 0);
    std::vector<RepairedChunk> repaired;
    for (const int32_t n : block.damage->bad_chunks) {
        // Chunk numbers count from 1, and a damaged block may name one that its bytes no longer
        // reach.
        if (static_cast<size_t>(n) > view.chunks.size()) continue;
        const ChunkView& chunk = view.chunks[static_cast<size_t>(n - 1)];
        if (!chunk.stored) continue;
        // A chunk takes three bytes more than its data. With 100 data bytes at offset 10 the span
        // is 103 bytes from byte 10, and its leans are the 824 from lean 80.
        const size_t size = 1 + chunk.data.size() + 2;
        const auto leans = std::span<const float>(block.leans).subspan(8 * chunk.offset, 8 * size);
        // The repair works on the block's own bytes through the span. Only a positive bit count is
        // listed as a repair.
        const auto bits = RepairChunk(std::span(block.bytes).subspan(chunk.offset, size), leans);
        if (bits && *bits > 0) repaired.push_back({n, *bits});
    }
    if (repaired.empty()) return;
    // The health is worked out afresh from the mended bytes, and the old one is replaced only now
    // because the loop above walks its list of bad chunks.
    BlockHealth health = CheckBlockHealth(block.bytes);
    health.repaired = std::move(repaired);
    block.damage = std::move(health);
}

// Where each bad chunk begins in the recording, when the decoder timed the bytes.
std::vector<double> ChunkStarts(const HeardBlock& block) {
    // The result has one time for each bad chunk or is empty: a single chunk without a time drops
    // the whole list, so times and chunk numbers never get out of step. The block must have its
    // damage set.
    const BlockView view = ReadBlock(block.bytes, 0);
    std::vector<double> starts;
    for (const int32_t n : block.damage->bad_chunks) {
        const auto at = static_cast<size_t>(n - 1);
        if (at >= view.chunks.size() || view.chunks[at].offset >= block.byte_times.size())
            return {};
        starts.push_back(block.byte_times[view.chunks[at].offset]);
    }
    return starts;
}

}  // namespace

std::string NumberList(const std::vector<int32_t>& numbers) {
    std::string list;
    for (const int32_t number : numbers)
        list += (list.empty() ? "" : ", ") + std::to_string(number);
    return list;
}

// The temporary images a decoding's blocks are written into as they are kept,
// side by side as the images are saved (~vedori.tap, ~vedori-2.tap, ...). They
// go when the decoding ends, whatever happened.
class TempImages {
public:
    explicit TempImages(const std::string& folder) : first_(TempPath(folder, kTempTapeName)) {}
    ~TempImages() {
        // Each file is closed before it is deleted, since Windows may refuse to delete an open
        // one. Entry i holds image i + 1.
        for (size_t i = 0; i < files_.size(); ++i) {
            files_[i].Close();
            DeleteFileAt(Path(i + 1));
        }
    }
    TempImages(const TempImages&) = delete;
    TempImages& operator=(const TempImages&) = delete;

    // The first image, header only, before any block is heard.
    std::optional<Failure> Begin() { return Rewrite(1, TapeImage()); }
    // Brings the files in line with the side after one block was kept.
    std::optional<Failure> Follow(const TapeSide& side, const TapeSide::Kept& kept,
                                  ByteSpan block) {
        // The side holds nothing new for a block that was left out, so the files already match it.
        if (kept.left_out) return std::nullopt;
        const auto& images = side.Images();
        // Blocks that moved to a new image have left the one before it, whose file must shrink.
        // For image 3 with blocks moved, image 2 is rewritten from images[1], then image 3 from
        // images[2].
        if (kept.moved > 0) {
            if (auto failure = Rewrite(kept.image - 1, images[static_cast<size_t>(kept.image - 2)]))
                return failure;
        }
        // The side already holds the new block, so a whole rewrite includes it; appending as well
        // would store it twice.
        if (static_cast<size_t>(kept.image) > files_.size() || kept.moved > 0)
            return Rewrite(kept.image, images[static_cast<size_t>(kept.image - 1)]);
        // The usual case only appends the block's bytes. The table at the front of the file falls
        // behind until Close writes the final one.
        FileHandle& file = files_[static_cast<size_t>(kept.image - 1)];
        if (file.SeekToEnd() >= 0 && file.Write(block.data(), block.size())) return std::nullopt;
        return CantWrite(Path(static_cast<size_t>(kept.image)));
    }
    // Writes each image's final table and closes the files.
    std::optional<Failure> Close(const std::vector<TapeImage>& images) {
        // The header is written over the one at the start, leaving the data after it alone. A
        // failed close counts as a failed write, as buffered bytes may reach the disk only then.
        for (size_t i = 0; i < images.size() && i < files_.size(); ++i) {
            const TapeHeaderBytes header = images[i].EncodeHeader();
            if (files_[i].SeekFromStart(0) != 0 || !files_[i].Write(header.data(), header.size()) ||
                !files_[i].Close())
                return CantWrite(Path(i + 1));
        }
        return std::nullopt;
    }
    std::string Path(size_t image) const {
        return SideImagePath(first_, static_cast<int32_t>(image));
    }

private:
    // Image (from 1) written anew, whole.
    std::optional<Failure> Rewrite(int32_t image, const TapeImage& content) {
        // The list grows by one entry at most, so images must first be written in order: 1, then
        // 2, then 3. An existing file is closed before its path is created again.
        const auto at = static_cast<size_t>(image - 1);
        if (at == files_.size()) files_.emplace_back();
        files_[at].Close();
        files_[at] = FileHandle::Create(Path(at + 1));
        if (!files_[at].Valid())
            return Failure::CantCreateTape().Concerning(Path(at + 1)).Because(SystemError::Last());
        const TapeHeaderBytes header = content.EncodeHeader();
        if (files_[at].Write(header.data(), header.size()) &&
            files_[at].Write(content.data.data(), content.data.size()))
            return std::nullopt;
        return CantWrite(Path(at + 1));
    }

    std::string first_;
    std::vector<FileHandle> files_;
};

// temp may be null, and then blocks are kept in memory only; otherwise it must outlive the
// gathering. Without check_files, gaps in files are neither reported nor counted.
Gathering::Gathering(Progress& progress, TempImages* temp, bool check_files, bool repair)
    : progress_(progress), temp_(temp), check_files_(check_files), repair_(repair) {}

void Gathering::Started(int64_t sample) {
    if (!failed_) progress_.Emit(event::BlockStarted{sample});
}

// Repair comes before Keep, so that the side and the temporary file both get the mended bytes. The
// block is moved into heard_ last, because the events before that still read it. After a failed
// write all later blocks are ignored.
void Gathering::Heard(HeardBlock block) {
    if (failed_) return;
    if (repair_) Repair(block);
    const int32_t n = block.number;
    const TapeSide::Kept kept = side_.Keep(block.bytes);
    progress_.Emit(event::BlockFound{n, block.end_sample, static_cast<int32_t>(block.bytes.size()),
                                     block.bytes_cut, !kept.left_out});
    if (temp_) {
        // The failure is told here, once; failed_ lets EndGathering stop without telling it again.
        if (auto failure = temp_->Follow(side_, kept, block.bytes)) {
            failed_ = true;
            progress_.Fail(*failure);
            return;
        }
    }
    if (kept.image_begun) {
        // The new image begins with the first block moved into it: when block 40 brings 3 earlier
        // ones along, that is block 37. The file's number is given only when the file is split
        // between images, otherwise 0.
        progress_.Emit(event::ImageBegun{kept.image, n - kept.moved, kept.split ? kept.file : 0});
    }
    if (kept.left_out) progress_.Emit(event::BlockLeftOut{n, *kept.left_out});
    if (block.damage) TellDamage(block);
    if (kept.gap) Tell(*kept.gap);
    heard_.push_back(std::move(block));
}

// Repaired chunks are counted apart: a block whole once repaired is not damaged.
void Gathering::TellDamage(const HeardBlock& block) {
    const BlockHealth& health = *block.damage;
    for (const RepairedChunk& chunk : health.repaired) {
        progress_.Emit(event::ChunkRepaired{block.number, chunk.chunk, chunk.bits});
    }
    if (!health.repaired.empty()) repaired_.push_back(block.number);
    // The repaired chunks have been told by now, so a block with nothing else wrong appears in
    // repaired_ but not in damaged_. One that is partly mended appears in both.
    if (health.Whole()) return;
    damaged_.push_back(block.number);
    progress_.Emit(event::BlockDamaged{block.number, health, ChunkStarts(block)});
}

// What was heard is kept, but a damaged or incomplete tape is not a finished one.
Outcome EndSaved(const std::vector<int32_t>& damaged, const std::vector<int32_t>& incomplete,
                 Progress& progress) {
    // Damaged blocks take precedence: with both lists filled, only the damage is told as the
    // failure.
    if (!damaged.empty()) return progress.Fail(Failure::DamagedBlocks(NumberList(damaged)));
    if (!incomplete.empty()) return progress.Fail(Failure::IncompleteFiles(NumberList(incomplete)));
    return progress.End(Outcome::kComplete);
}

void Gathering::End() {
    // The side is ended even after a failure, but the gap it finds in the last file is then not
    // told.
    if (const auto gap = side_.End(); gap && !failed_) Tell(*gap);
}

void Gathering::Tell(const IncompleteFile& file) {
    // The number is stored as well as told, because the stored list later decides whether the run
    // ends as complete.
    if (!check_files_) return;
    incomplete_.push_back(file.file);
    progress_.Emit(event::FileIncomplete{file});
}

namespace {

// The name of the side's last file when its last block is missing: a file
// ends with a data block that is not full, and the exact decoder never keeps
// the block the recording ends with.
std::optional<std::string> LastFileCut(const std::vector<TapeImage>& images) {
    // No blocks means no last file, and so nothing lost.
    if (images.empty() || images.back().BlockCount() == 0) return std::nullopt;
    const TapeImage& image = images.back();
    const int32_t blocks = image.BlockCount();
    const BlockView last = ReadBlock(image.data, image.table[static_cast<size_t>(blocks - 1)]);
    size_t bytes = 0;
    for (const ChunkView& chunk : last.chunks) bytes += chunk.data.size();
    // A data block with room to spare closes its file properly. A header, or a data block filled
    // to kBlockDataRoom, means that more should have followed.
    if (!last.IsHeader() && bytes < kBlockDataRoom) return std::nullopt;
    // The search for the file's header goes backwards and on into earlier images, since a file may
    // begin in one image and end in the next. A header without a readable name gives an empty
    // name, which still counts as a cut file; no header at all gives nothing.
    for (auto at = images.rbegin(); at != images.rend(); ++at) {
        for (int32_t k = at->BlockCount(); k >= 1; --k) {
            const BlockView block = ReadBlock(at->data, at->table[static_cast<size_t>(k - 1)]);
            if (block.IsHeader()) return block.name.value_or("");
        }
    }
    return std::nullopt;
}

// The save dialog asks once, for the first image; the others go beside it. A
// damaged tape is told first, then one that lost a block.
Outcome OfferSave(const TempImages& temp, const DecodedRecording& recording, Dialogs& dialogs,
                  Progress& progress, const std::optional<Failure>& lost = std::nullopt) {
    progress.Emit(event::SavingImage{});
    const std::optional<std::string> target = dialogs.AskSave("");
    // The run ends by the same rules whether the images were saved or the dialog was declined. A
    // lost last block is told only when no block is damaged.
    const auto end = [&] {
        if (lost && recording.damaged.empty()) return progress.Fail(*lost);
        return EndSaved(recording.damaged, recording.incomplete, progress);
    };
    if (!target) {
        progress.Emit(event::ImageNotSaved{});
        return end();
    }
    for (size_t image = 1; image <= recording.images.size(); ++image) {
        const std::string path = SideImagePath(*target, static_cast<int32_t>(image));
        // The first copy that fails ends the run; images copied before it stay where they were
        // saved.
        if (const FileResult copied = CopyFileTo(temp.Path(image), path); !copied)
            return progress.Fail(Failure::CopyNotWritten(path).Because(copied.error()));
        progress.Emit(event::ImageSaved{path});
    }
    return end();
}

// The end of a gathering, whichever decoder heard the blocks: each image's
// table is written and the images offered for saving; without dialogs, the
// failure that cut the recording short ends the run instead.
Outcome EndGathering(TempImages& temp, Gathering& gathering, Dialogs* dialogs,
                     const std::optional<Failure>& cut, Progress& progress,
                     const std::optional<Failure>& lost = std::nullopt) {
    // Progress has already been told of this failure, so only the outcome is passed on.
    if (gathering.failed()) return Outcome::kTerminated;
    progress.Emit(event::GatheringComplete{});
    // With no blocks there is nothing to save: the run ends with the failure that cut it short, or
    // as aborted if there was none.
    if (gathering.Side().Blocks() == 0) {
        progress.Emit(event::NoTapeData{});
        return cut ? progress.Fail(*cut) : progress.End(Outcome::kAborted);
    }
    // This must come before Heard() is read below, so that a gap in the last file counts towards
    // the outcome.
    gathering.End();
    if (auto failure = temp.Close(gathering.Side().Images())) return progress.Fail(*failure);
    // A cut ends the run even when there are dialogs. With neither a cut nor dialogs the failure
    // is kCantOpenMci. Either way the images are not offered.
    if (cut || !dialogs) return progress.Fail(cut.value_or(Failure::CantOpenMci()));
    return OfferSave(temp, gathering.Heard(), *dialogs, progress, lost);
}

Outcome DecodeExactly(const std::string& wave_path, const std::string& temp_folder,
                      Dialogs& dialogs, Progress& progress, DecodedRecording* kept) {
    WaveSampleReader recording;
    if (!recording.Open(wave_path)) return progress.Fail(Failure::CantReadWave());
    // Declared before the gathering, which keeps a pointer to it. Its destructor removes the
    // temporary files on each way out of this function.
    TempImages temp(temp_folder);
    if (auto failure = temp.Begin()) return progress.Fail(*failure);
    progress.Emit(event::GatheringStarted{});
    // File checks are off here, so of incomplete files only the last one, found by LastFileCut,
    // can affect how the run ends.
    Gathering gathering(progress, &temp, false);
    ExactDecoder decoder(gathering);
    LevelTrace levels(kSamplesPerSecond);
    std::vector<uint8_t> piece(kPieceSamples);
    std::vector<float> heard;
    // The count starts at 1 just to enter the loop; each read then sets it, and 0 marks the end of
    // the recording. A failed temporary file stops the reading early.
    for (size_t count = 1; count > 0 && !gathering.failed();) {
        if (!recording.Read(piece, count)) return progress.Fail(Failure::CantReadWave());
        decoder.Push({piece.data(), count});
        levels.Push(SamplesOfBytes({piece.data(), count}, heard));
    }
    // Filled before the save dialog, so the caller has the recording even if saving is declined or
    // fails. A read error returns earlier and leaves it untouched.
    if (kept) {
        *kept = gathering.Heard();
        kept->levels = std::move(levels);
    }
    std::optional<Failure> lost;
    if (auto cut = LastFileCut(gathering.Side().Images())) lost = Failure::LastBlockLost(*cut);
    return EndGathering(temp, gathering, &dialogs, std::nullopt, progress, lost);
}

}  // namespace

// The order of the members matters: the gathering points to temp and the decoder refers to the
// gathering, so each must be built after, and destroyed before, what it uses.
struct LiveDecoding::Parts {
    Parts(const std::string& temp_folder, double samples_per_second, Progress& progress,
          bool repair)
        : progress(progress),
          temp(temp_folder),
          gathering(progress, &temp, true, repair),
          decoder(samples_per_second, gathering),
          levels(samples_per_second) {}

    Progress& progress;
    TempImages temp;
    Gathering gathering;
    TolerantDecoder decoder;
    LevelTrace levels;
    bool started = false;
    bool finished = false;
    // Scratch space for PushBytes, kept between calls so that it need not be allocated each time.
    std::vector<float> piece;
};

LiveDecoding::LiveDecoding(const std::string& temp_folder, double samples_per_second,
                           Progress& progress, bool repair)
    : parts_(std::make_unique<Parts>(temp_folder, samples_per_second, progress, repair)) {}

// Defaulted here and not in the class, because unique_ptr can delete Parts only where its
// definition is known.
LiveDecoding::~LiveDecoding() = default;

bool LiveDecoding::Start() {
    // A repeated call changes nothing, so the first image is not begun again over blocks already
    // heard.
    if (parts_->started) return true;
    if (auto failure = parts_->temp.Begin()) {
        parts_->progress.Fail(*failure);
        // Marked as finished because the failure has been told; a later Finish then returns
        // kTerminated without telling another.
        parts_->finished = true;
        return false;
    }
    parts_->progress.Emit(event::GatheringStarted{});
    parts_->started = true;
    return true;
}

bool LiveDecoding::started() const { return parts_->started; }

void LiveDecoding::Push(std::span<const float> samples) {
    // Samples that come before Start, after Finish or after a failed write are dropped, from the
    // level trace as well as from the decoder.
    if (!parts_->started || parts_->finished || parts_->gathering.failed()) return;
    parts_->decoder.Push(samples);
    parts_->levels.Push(samples);
}

void LiveDecoding::PushBytes(std::span<const uint8_t> samples) {
    Push(SamplesOfBytes(samples, parts_->piece));
}

// Ends the decoding once; a second call, or one without a successful Start, gives kTerminated and
// tells nothing.
Outcome LiveDecoding::Finish(Dialogs* dialogs, std::optional<Failure> failure) {
    if (!parts_->started || parts_->finished) return Outcome::kTerminated;
    parts_->finished = true;
    // The decoder is finished before the blocks are counted and the side is ended, so that a block
    // it completes only now is still kept.
    if (!parts_->gathering.failed()) parts_->decoder.Finish();
    return EndGathering(parts_->temp, parts_->gathering, dialogs, failure, parts_->progress);
}

// Gives a copy and leaves the decoding as it is. Gaps in the last file are included only once
// Finish has run.
DecodedRecording LiveDecoding::Heard() const {
    DecodedRecording heard = parts_->gathering.Heard();
    heard.levels = parts_->levels;
    return heard;
}

Outcome SaveDecodedRecording(const DecodedRecording& recording, const std::string& temp_folder,
                             Dialogs& dialogs, Progress& progress) {
    TempImages temp(temp_folder);
    if (auto failure = temp.Begin()) return progress.Fail(*failure);
    // The blocks are kept again on a fresh side, which drives the temporary files just as a live
    // decoding does. OfferSave copies as many images as the recording has, so the blocks must
    // divide here as they did there.
    TapeSide side;
    for (const TapeImage& image : recording.images) {
        for (int32_t k = 1; k <= image.BlockCount(); ++k) {
            const ByteSpan block = image.Block(k);
            // Keep runs before Follow's body, and the side is passed by reference, so Follow sees
            // it with the block already in place.
            if (auto failure = temp.Follow(side, side.Keep(block), block))
                return progress.Fail(*failure);
        }
    }
    if (auto failure = temp.Close(side.Images())) return progress.Fail(*failure);
    return OfferSave(temp, recording, dialogs, progress);
}

Outcome DecodeRecording(const std::string& wave_path, const std::string& temp_folder,
                        Dialogs& dialogs, Progress& progress, const DecodeOptions& options,
                        DecodedRecording* kept) {
    // The exact decoder takes neither the channel nor the repair option.
    if (options.exact) return DecodeExactly(wave_path, temp_folder, dialogs, progress, kept);
    RecordingReader recording;
    if (auto failure = recording.Open(wave_path, options.channel)) {
        return progress.Fail(std::move(*failure));
    }
    // The same decoding as a live one, fed from the file.
    LiveDecoding live(temp_folder, recording.samples_per_second(), progress, options.repair);
    // Start has already told its failure, so only the outcome is returned.
    if (!live.Start()) return Outcome::kTerminated;
    std::vector<float> piece;
    do {
        // A read error ends the run without Finish: the blocks heard so far are not offered, and
        // the temporary images go with live.
        if (auto failure = recording.Read(piece)) return progress.Fail(std::move(*failure));
        live.Push(piece);
    } while (!piece.empty());
    const Outcome outcome = live.Finish(&dialogs);
    // Taken after Finish, so that the last block and any gap in the last file are in it, and
    // whatever the outcome was.
    if (kept) *kept = live.Heard();
    return outcome;
}

std::optional<std::vector<TapeImage>> DecodeToSide(const std::string& path, Channel channel,
                                                   Progress& progress, bool repair) {
    std::optional<DecodedRecording> recording = HearRecording(path, channel, progress, repair);
    // HearRecording has already told the cause to progress.
    if (!recording) return std::nullopt;
    return std::move(recording->images);
}

// Only hears: without temporary images, file checks or a level trace. A failure is told to
// progress, but success is not ended there, which leaves the end of the operation to the caller.
std::optional<DecodedRecording> HearRecording(const std::string& path, Channel channel,
                                              Progress& progress, bool repair) {
    RecordingReader recording;
    if (auto failure = recording.Open(path, channel)) {
        progress.Fail(std::move(*failure));
        return std::nullopt;
    }
    Gathering gathering(progress, nullptr, false, repair);
    TolerantDecoder decoder(recording.samples_per_second(), gathering);
    std::vector<float> piece;
    do {
        if (auto failure = recording.Read(piece)) {
            progress.Fail(std::move(*failure));
            return std::nullopt;
        }
        decoder.Push(piece);
    } while (!piece.empty());
    // Must come before the result is taken, or a block still being decoded at the end of the
    // recording would be missing.
    decoder.Finish();
    return gathering.Heard();
}
