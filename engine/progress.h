// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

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

// Codes with a text of their own; any other value reads "Error occured.".
enum ErrorCode : uint32_t {
    kInvalidTape = 0,
    kCantCreateTape = 1,
    kCantReadTape = 2,
    kCantCreateWave = 3,
    kCantReadWave = 4,
    kCantOpenMci = 5,
};
const char* ErrorText(uint32_t code);

// What ended an operation with "Process TERMINATED".
struct Failure {
    enum Kind {
        kCode,         // ErrorText(code)
        kTapeTooLong,  // the signal does not fit one wave file
        kCantWriteWave,
        kCantWriteTape,
        kCopyNotWritten,      // subject: the path the decoded image was to be saved as
        kCantSaveTape,        // subject: the path the built image was to be saved as
        kCantWriteAll,        // subject: the name of the file extract could not write whole
        kNameTooLong,         // subject: a file name too long for a header block; count: the most
        kCantReadFile,        // subject: the path of a file build could not read
        kTooManyBlocks,       // subject: the first file that does not fit; count: blocks needed
        kCantReadRecording,   // subject: the recording's path and the cause
        kDamagedBlocks,       // subject: the damaged blocks' numbers
        kIncompleteFiles,     // subject: the numbers of the files with a block missing
        kNoAudioServer,       // subject: what was not done ("nothing played")
        kCantOpenDevice,      // subject: the device's text
        kDeviceFailed,        // subject: the device's text, for a run it ended
        kUnknownName,         // subject: a name no file on the tape has
        kNoSuchPosition,      // count: the file position asked; room: the last there is
        kDescriptionTooLong,  // count: the description's length; room: the most
        kNotWindows1252,      // subject: a name or text with a byte that is no character
        kEmptyName,           // a file name of no bytes
    };
    explicit Failure(Kind kind, std::string subject = {}, uint64_t count = 0)
        : kind(kind), subject(std::move(subject)), count(count) {}
    static Failure OfCode(uint32_t code) {
        Failure failure(kCode);
        failure.code = code;
        return failure;
    }

    // The same failure with what fits beside the count asked.
    Failure Within(uint64_t most) && {
        room = most;
        return std::move(*this);
    }
    // The same failure with the system's reason for it.
    Failure Because(std::string why) && {
        reason = std::move(why);
        return std::move(*this);
    }
    // The same failure with the system's reason for an errno value (0: none known).
    Failure BecauseOfErrno(int error) && {
        if (error != 0) reason = std::strerror(error);
        return std::move(*this);
    }

    Kind kind;
    uint32_t code = 0;
    std::string subject;
    uint64_t count = 0;
    uint64_t room = 0;
    std::string reason;  // empty when the system gave none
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
struct BlockDamaged {  // told after the block's BlockFound
    int32_t block;
    BlockHealth health;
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
};
struct Notice {
    ExtractNotice notice;
    // A file that cannot be created: its path and the system's reason, for a
    // host to tell beside the box, whose text stays the system's own.
    std::string path = {};
    std::string reason = {};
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
    event::BlockDamaged, event::ImageBegun, event::FileIncomplete, event::GatheringComplete,
    event::NoTapeData, event::SavingImage, event::ImageNotSaved, event::ImageSaved,
    event::FolderCreating, event::FilesExtracting, event::FileExtracting, event::Notice,
    event::BlockSkipped, event::FilesExtracted, event::FilesAdding, event::FileAdding,
    event::BuiltImageSaved, event::BuiltImageNotSaved, event::EditStarted, event::FileEdited,
    event::JoinStarted, event::TapeJoined, event::MergeStarted, event::CopyRead,
    event::StillDamaged, event::DeviceChanged, event::Failed, event::Ended>;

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
std::string FailureText(const Failure& failure);

// Where an operation tells what it does: the deck's output box, the tool's
// console, a test's record.
class Progress {
public:
    virtual ~Progress() = default;
    virtual void Emit(const Event& event) = 0;
    // Lets the host's queued events run; the synthesis calls it once per data byte.
    virtual void LetEventsRun() {}

    // Emits the failure and gives the outcome it ends with.
    Outcome Fail(Failure failure);
    // Emits the end and gives it back.
    Outcome End(Outcome outcome);
};
