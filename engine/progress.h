// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "failure.h"
#include "tape_blocks.h"
#include "tape_side.h"
#include "timing.h"

// What an operation tells as it goes: typed events, rendered into the output
// box's lines (and message boxes) by Render, in the system's own texts. All
// text is Windows-1252.

// How an operation ended.
enum class Outcome {
    kComplete,    // "Process complete"
    kAborted,     // "Process aborted"
    kTerminated,  // an error, then "Process TERMINATED"
    kNotStarted,  // a dialog was cancelled, or there was nothing to do
};

enum class DeviceState { kPlaying, kRecording, kPaused, kStopped };
enum class ExtractNotice { kBlockIdError, kTagMismatch, kCannotCreateFile };
enum class BlockSkip { kDataBeforeHeader, kRunsPastEnd };
enum class EditStep { kAdding, kRemoving, kRenaming, kMoving, kDescribing };

namespace event {

struct LogCleared {};
struct FileOpened {  // reading a tape image
    std::string name;
};
struct TapeDescribed {
    std::string text;
};
struct FileTypeFound {
    bool tape_image;
};
struct SpeedSet {
    Speed speed;
};
struct AudioBuildStarted {};
struct WaveHeaderWritten {};
struct BlockSynthesized {
    int32_t block;        // from 1
    int64_t end_sample;   // the samples written so far, this block's included
    int64_t samples = 0;  // this block's signal, the gap before it included
    int64_t gap = 0;      // the high level before its leader
};
struct AudioBuilt {};
struct RecordingFileStarted {};
struct RecordingFileReady {};
struct GatheringStarted {};
struct BlockStarted {
    int64_t sample;
};
struct BlockFound {
    int32_t block;  // from 1, every block found
    int64_t end_sample;
    int32_t bytes;      // kept in the block
    int32_t bytes_cut;  // read past the block's room and dropped
    bool kept;          // entered in the image's table
};
struct BlockLeftOut {
    int32_t block;
    LeftOut reason;
};
struct BlockDamaged {  // told after the block's BlockFound and its ChunkRepaired
    int32_t block;
    BlockHealth health;
    // Where each bad chunk begins, in seconds from the recording's start; empty when not known.
    std::vector<double> chunk_starts = {};
};
struct ChunkRepaired {  // told after the block's BlockFound
    int32_t block;
    int32_t chunk;  // from 1
    int32_t bits;   // changed
};
struct ImageBegun {          // a further image of a side, told after the BlockFound that begins it
    int32_t image;           // from 2
    int32_t block;           // its first block, numbered as found
    int32_t split_file = 0;  // the file it begins inside, when it does
};
struct FileIncomplete {
    IncompleteFile what;
};
struct GatheringComplete {};
struct NoTapeData {};
struct SavingImage {};
struct ImageNotSaved {};
struct ImageSaved {
    std::string path;
};
struct FolderCreating {
    std::string name;
};
struct FilesExtracting {};
struct FileExtracting {
    std::string name;
    std::string kind = {};  // its type and protection, told below its name
};
struct Notice {
    ExtractNotice notice;
    // A file that cannot be created: its path and the system's reason, for a
    // host to tell beside the box, whose text stays the system's own.
    std::string path = {};
    std::string reason = {};
};
struct SameNameWritten {  // a second file of one name, written under another
    std::string name;
    std::string path;  // as written
};
struct BlockSkipped {
    int32_t block;
    BlockSkip reason;
};
struct FilesExtracted {};
struct FilesAdding {};
struct FileAdding {
    std::string name;
};
struct BuiltImageSaved {
    std::string name;
};
struct BuiltImageNotSaved {};
struct EditStarted {
    EditStep step;
};
struct FileEdited {  // one file added, removed, renamed or moved, or the description set
    EditStep step;
    std::string name;           // the file's (its old name when renamed), or the description
    std::string new_name = {};  // renamed only
    int32_t position = 0;       // added and moved: where it is now, from 1
};
struct JoinStarted {};
struct TapeJoined {
    std::string name;
    int32_t files;
    int32_t blocks;
};
struct MergeStarted {};
struct CopyRead {
    std::string name;
    int32_t blocks;
    int32_t damaged;
};
struct StillDamaged {  // a block damaged in every copy
    int32_t block;
    BlockHealth health;
};
struct ChunkMerged {  // a chunk damaged in every copy, mended from their evidence together
    int32_t block;
    int32_t chunk;
    std::vector<int32_t> copies;  // those that held it, from 1 in the order read
    int32_t bits_repaired = 0;    // by repair, after the copies were combined
};
struct DeviceChanged {
    DeviceState state;
};
struct Failed {
    Failure failure;
};
struct Ended {
    Outcome outcome;  // kComplete or kAborted; a failure ends with Failed
};

}  // namespace event

using Event = std::variant<
    event::LogCleared, event::FileOpened, event::TapeDescribed, event::FileTypeFound,
    event::SpeedSet, event::AudioBuildStarted, event::WaveHeaderWritten, event::BlockSynthesized,
    event::AudioBuilt, event::RecordingFileStarted, event::RecordingFileReady,
    event::GatheringStarted, event::BlockStarted, event::BlockFound, event::BlockLeftOut,
    event::BlockDamaged, event::ChunkRepaired, event::ImageBegun, event::FileIncomplete,
    event::GatheringComplete, event::NoTapeData, event::SavingImage, event::ImageNotSaved,
    event::ImageSaved, event::FolderCreating, event::FilesExtracting, event::FileExtracting,
    event::Notice, event::SameNameWritten, event::BlockSkipped, event::FilesExtracted,
    event::FilesAdding, event::FileAdding, event::BuiltImageSaved, event::BuiltImageNotSaved,
    event::EditStarted, event::FileEdited, event::JoinStarted, event::TapeJoined,
    event::MergeStarted, event::CopyRead, event::StillDamaged, event::ChunkMerged,
    event::DeviceChanged, event::Failed, event::Ended>;

// An event as the output box shows it.
struct Rendering {
    bool clears = false;             // the box is emptied first
    std::vector<std::string> lines;  // in order; none for an event the box does not show
    bool failure = false;            // lines are the error text and "Process TERMINATED"
    struct Box {
        std::string text;
        std::string caption;
    };
    std::optional<Box> message_box;
};

Rendering Render(const Event& event);

// A time in a recording as the lines tell it: m:ss.mmm, or h:mm:ss.mmm from an hour on.
std::string RecordingTime(double seconds);

// Where an operation tells what it does: the deck's output box, the tool's
// console, a test's record.
class Progress {
public:
    virtual ~Progress() = default;
    virtual void Emit(const Event& event) = 0;

    // Emits the failure and gives the outcome it ends with.
    Outcome Fail(Failure failure);
    // Emits the end and gives it back.
    Outcome End(Outcome outcome);
};
