// SPDX-License-Identifier: GPL-2.0-or-later
#include "progress.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

// Turns each event into what the output box shows: lines, a message box, an order to clear, or
// nothing. Render hands the event to the one lambda that takes its type, and the helpers above it
// build the texts that depend on a state, a count or a list. Nothing is kept between events, so a
// line depends on its own event alone. Progress::Fail and Progress::End send the closing event of
// a run and return the outcome that goes with it, so that the two agree.
template <class... Handlers>
struct Overloaded : Handlers... {
    using Handlers::operator()...;
};
// Lets Overloaded be built from a braced list of lambdas: their types have no names to write, so
// they are deduced here.
template <class... Handlers>
Overloaded(Handlers...) -> Overloaded<Handlers...>;

using Lines = std::vector<std::string>;

// Fills the lines only. Clearing, failure and the message box stay at their defaults, so a handler
// that needs one of those sets it on the Rendering itself.
Rendering Shown(Lines lines) {
    Rendering shown;
    shown.lines = std::move(lines);
    return shown;
}

// The switches of these helpers have no default label, so a compiler can warn when a new
// enumerator is left out. The last case breaks to the final return, which also gives a value
// outside the enumerators a text.
const char* SpeedLine(Speed speed) {
    switch (speed) {
        case Speed::kHalf:
            return "..Speed: HALF";
        case Speed::kMax:
            return "..Speed: MAX";
        case Speed::kNormal:
            break;
    }
    return "..Speed: NORMAL";
}

const char* DeviceLine(DeviceState state) {
    switch (state) {
        case DeviceState::kPlaying:
            return "<<PLAYING...>>";
        case DeviceState::kRecording:
            return "<<RECORDING...>>";
        case DeviceState::kPaused:
            return "<<PAUSED>>";
        case DeviceState::kStopped:
            break;
    }
    return "<<STOPPED>>";
}

// Gives the box's text, then its caption. The path and reason an event::Notice may carry are not
// put in the box; a host that wants them takes them from the event.
Rendering::Box NoticeBox(ExtractNotice notice) {
    switch (notice) {
        case ExtractNotice::kBlockIdError:
            return {"Block ID error", "Error"};
        case ExtractNotice::kTagMismatch:
            return {"Block header tag mismatch", "Warning"};
        case ExtractNotice::kCannotCreateFile:
            break;
    }
    return {"Cannot create image file", "Error"};
}

std::string BlockLine(int32_t block, const char* text) {
    return "..Block " + std::to_string(block) + ": " + text;
}

// The chunks are told where they lie when their starts are known.
std::string DamageLine(int32_t block, const BlockHealth& health, const char* said,
                       const std::vector<double>& starts = {}) {
    // The faults are gathered first and joined afterwards, so that commas fall only between those
    // present, whichever they are.
    std::vector<std::string> parts;
    if (!health.id_ok) parts.push_back("no identifier");
    // Times are told only when there is one start for each bad chunk. With none, or a different
    // number, the chunks are named by number alone, and starts[i] is never read past its end.
    const bool timed = starts.size() == health.bad_chunks.size();
    for (size_t i = 0; i < health.bad_chunks.size(); ++i) {
        parts.push_back("chunk " + std::to_string(health.bad_chunks[i]) +
                        (timed ? " at " + RecordingTime(starts[i]) : ""));
    }
    if (health.cut_short) parts.push_back("cut short");
    if (health.bytes_after > 0) {
        parts.push_back(std::to_string(health.bytes_after) + " bytes after its chunks");
    }
    std::string line = "....Block " + std::to_string(block) + said;
    // For block 5 with said " damaged: ", chunk 3 bad from 12.345 seconds and the block cut short,
    // this gives "....Block 5 damaged: chunk 3 at 0:12.345, cut short".
    for (size_t i = 0; i < parts.size(); ++i) line += (i ? ", " : "") + parts[i];
    return line;
}

// Each gap names the block that is lacking and how it came to lack: not heard amid the recording,
// or perhaps outside it because the recording starts or ends inside the tape.
std::string IncompleteLine(const IncompleteFile& file) {
    const std::string named = "....File " + std::to_string(file.file);
    switch (file.gap) {
        case FileGap::kStartsInside:
            return named + " has no header block: the recording may start inside the tape";
        case FileGap::kNoHeader:
            return named + " has no header block: it was not heard";
        case FileGap::kNoLastBlock:
            return named + " has no last block: it was not heard";
        case FileGap::kEndsInside:
            break;
    }
    return named + " has no last block: the recording may end inside the tape";
}

const char* EditLine(EditStep step) {
    switch (step) {
        case EditStep::kAdding:
            return "..Adding files:";
        case EditStep::kRemoving:
            return "..Removing files:";
        case EditStep::kRenaming:
            return "..Renaming file:";
        case EditStep::kMoving:
            return "..Moving file:";
        case EditStep::kDescribing:
            break;
    }
    return "..Setting description:";
}

// What follows the name depends on the step: a position for a file added or moved, the new name
// for one renamed, and nothing for one removed. An empty description is told as "(none)", so that
// the line is not left with dots alone.
std::string EditedLine(const event::FileEdited& e) {
    const std::string at = " at position " + std::to_string(e.position);
    switch (e.step) {
        case EditStep::kAdding:
        case EditStep::kMoving:
            return "...." + e.name + at;
        case EditStep::kRenaming:
            return "...." + e.name + " to " + e.new_name;
        case EditStep::kDescribing:
            return "...." + (e.name.empty() ? std::string("(none)") : e.name);
        case EditStep::kRemoving:
            break;
    }
    return "...." + e.name;
}

// Only 1 takes the singular; 0 is told with the plural, as in "0 files".
std::string Count(int32_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

// "1 and 2", "1, 2 and 3".
std::string Enumerated(const std::vector<int32_t>& numbers) {
    std::string list;
    for (size_t i = 0; i < numbers.size(); ++i) {
        // The separator goes before each number but the first, and the last one gets " and ". A
        // single number therefore stands alone, and an empty list gives an empty text.
        if (i > 0) list += i + 1 == numbers.size() ? " and " : ", ";
        list += std::to_string(numbers[i]);
    }
    return list;
}

std::string MergedLine(const event::ChunkMerged& e) {
    std::string line = "....Block " + std::to_string(e.block) + " chunk " +
                       std::to_string(e.chunk) + " merged from copies " + Enumerated(e.copies);
    // The repair is told only when bits were changed after the copies were combined. Block 4,
    // chunk 2, copies 1 and 3 and one bit give "....Block 4 chunk 2 merged from copies 1 and 3 and
    // repaired: 1 bit".
    if (e.bits_repaired > 0) line += " and repaired: " + Count(e.bits_repaired, "bit", "bits");
    return line;
}

}  // namespace

std::string RecordingTime(double seconds) {
    // Rounded to whole milliseconds once, before the parts are split off, so that a carry reaches
    // the minutes: 59.9996 seconds becomes 1:00.000 and not 0:60.000. A negative time is told as
    // zero.
    const auto ms = static_cast<int64_t>(std::llround(std::max(seconds, 0.0) * 1000));
    const int64_t minutes = ms / 60000, hours = minutes / 60;
    char text[32];
    // 3725.5 seconds are 3,725,500 ms, so 62 minutes and 1 hour, told as "1:02:05.500". Below an
    // hour the minutes lead and are not padded.
    if (hours > 0) {
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%03lld", static_cast<long long>(hours),
                      static_cast<long long>(minutes % 60), static_cast<long long>(ms / 1000 % 60),
                      static_cast<long long>(ms % 1000));
    } else {
        std::snprintf(text, sizeof text, "%lld:%02lld.%03lld", static_cast<long long>(minutes),
                      static_cast<long long>(ms / 1000 % 60), static_cast<long long>(ms % 1000));
    }
    return text;
}

Rendering Render(const Event& event) {
    using namespace event;
    // There is no catch-all handler, so an event type added to the variant does not compile until
    // it has a lambda here, even one that shows nothing.
    return std::visit(
        Overloaded{
            [](const LogCleared&) {
                Rendering shown;
                shown.clears = true;
                return shown;
            },
            [](const FileOpened& e) {
                return Shown({"Processing file:", e.name});
            },
            [](const TapeDescribed& e) { return e.text.empty() ? Rendering{} : Shown({e.text}); },
            [](const FileTypeFound& e) {
                return Shown({e.tape_image ? "..File type: EP TAPE" : "..File type: UNKNOWN"});
            },
            [](const SpeedSet& e) { return Shown({SpeedLine(e.speed)}); },
            [](const AudioBuildStarted&) { return Shown({"..Building audio..."}); },
            [](const WaveHeaderWritten&) { return Shown({"....RIFF header written"}); },
            [](const BlockSynthesized& e) {
                return Shown({"....Block " + std::to_string(e.block) + " written"});
            },
            [](const AudioBuilt&) { return Shown({"..Audio built"}); },
            [](const RecordingFileStarted&) {
                return Shown(
                    {"Generating file:", "TEMP", "..File type: TEMP", "..Buiding audio..."});
            },
            [](const RecordingFileReady&) { return Shown({"Generating complete"}); },
            [](const GatheringStarted&) {
                return Shown(
                    {"Processing file:", "TEMP", "File type: TEMP", "..Gathering TAPE data"});
            },
            [](const BlockStarted&) { return Rendering{}; },
            [](const BlockFound& e) {
                const std::string n = std::to_string(e.block);
                Lines lines = {"...." + n + ". block found"};
                // A block that overran its room is still told as found; a second line then gives
                // the number of bytes dropped.
                if (e.bytes_cut > 0) {
                    lines.push_back("....Block " + n + " too long: " + std::to_string(e.bytes_cut) +
                                    " bytes cut");
                }
                return Shown(std::move(lines));
            },
            [](const BlockLeftOut& e) {
                return Shown(
                    {"....Block " + std::to_string(e.block) + " left out: " +
                     (e.reason == LeftOut::kEmpty ? "empty" : "the table holds 31 blocks")});
            },
            [](const BlockDamaged& e) {
                return Shown({DamageLine(e.block, e.health, " damaged: ", e.chunk_starts)});
            },
            [](const ChunkRepaired& e) {
                return Shown({"....Block " + std::to_string(e.block) + " chunk " +
                              std::to_string(e.chunk) +
                              " repaired: " + Count(e.bits, "bit", "bits")});
            },
            [](const ImageBegun& e) {
                std::string line = "....Image " + std::to_string(e.image) + " begins at block " +
                                   std::to_string(e.block);
                // Zero means the image begins between files. Otherwise the file lies across this
                // image and the one before it: image 2 beginning inside file 7 adds "file 7 is
                // split across images 1 and 2".
                if (e.split_file > 0) {
                    line += ": file " + std::to_string(e.split_file) + " is split across images " +
                            std::to_string(e.image - 1) + " and " + std::to_string(e.image);
                }
                return Shown({line});
            },
            [](const FileIncomplete& e) { return Shown({IncompleteLine(e.what)}); },
            [](const GatheringComplete&) { return Shown({"..Gathering complete"}); },
            [](const NoTapeData&) { return Shown({"..No TAPE data found"}); },
            [](const SavingImage&) { return Shown({"..Saving TEMP file"}); },
            [](const ImageNotSaved&) { return Shown({"..File not saved"}); },
            [](const ImageSaved& e) { return Shown({"..File: " + e.path + " saved"}); },
            [](const FolderCreating& e) {
                return Shown({"..Creating directory:", "...." + e.name});
            },
            [](const FilesExtracting&) { return Shown({"..Extracting files:"}); },
            [](const FileExtracting& e) {
                // The kind gets a line of its own, two dots deeper than the name, and is left out
                // when empty.
                return e.kind.empty() ? Shown({"...." + e.name})
                                      : Shown({"...." + e.name, "......" + e.kind});
            },
            [](const SameNameWritten& e) {
                // Keeps what follows the last slash. Without a slash find_last_of gives npos, and
                // npos + 1 wraps to 0, so the whole path is shown.
                return Shown({"......written as " + e.path.substr(e.path.find_last_of('/') + 1)});
            },
            [](const Notice& e) {
                Rendering shown;
                shown.message_box = NoticeBox(e.notice);
                return shown;
            },
            [](const BlockSkipped& e) {
                return Shown({BlockLine(
                    e.block, e.reason == BlockSkip::kDataBeforeHeader
                                 ? "data before the first header block, not written"
                                 : "runs past the end of the image, the rest is skipped")});
            },
            [](const FilesExtracted&) { return Shown({"..File(s) extracted"}); },
            [](const FilesAdding&) {
                return Shown({"Adding files:", "(File type: ANY)"});
            },
            [](const FileAdding& e) { return Shown({".." + e.name}); },
            [](const BuiltImageSaved& e) { return Shown({"File: " + e.name + " saved"}); },
            [](const BuiltImageNotSaved&) { return Shown({"File not saved"}); },
            [](const EditStarted& e) { return Shown({EditLine(e.step)}); },
            [](const FileEdited& e) { return Shown({EditedLine(e)}); },
            [](const JoinStarted&) { return Shown({"Joining tapes:"}); },
            [](const TapeJoined& e) {
                return Shown({".." + e.name + ": " + Count(e.files, "file", "files") + ", " +
                              Count(e.blocks, "block", "blocks")});
            },
            [](const MergeStarted&) { return Shown({"Merging copies:"}); },
            [](const CopyRead& e) {
                return Shown({".." + e.name + ": " + std::to_string(e.blocks) + " blocks, " +
                              std::to_string(e.damaged) + " damaged"});
            },
            [](const StillDamaged& e) {
                // The event carries no chunk starts, so the chunks are named without times.
                return Shown({DamageLine(e.block, e.health, " damaged in every copy: ")});
            },
            [](const ChunkMerged& e) { return Shown({MergedLine(e)}); },
            [](const DeviceChanged& e) { return Shown({DeviceLine(e.state)}); },
            [](const Failed& e) {
                // The failure's own text must come first: ProgressLog::Emit takes the front line
                // as the error.
                Rendering shown = Shown({FailureText(e.failure), "Process TERMINATED"});
                shown.failure = true;
                return shown;
            },
            [](const Ended& e) {
                // Every outcome but kAborted reads as complete here, so a failed run must close
                // with Failed instead.
                return Shown(
                    {e.outcome == Outcome::kAborted ? "Process aborted" : "Process complete"});
            },
        },
        event);
}

// Emits no Ended, since Failed already closes the run with its own last line. A caller can return
// the result directly.
Outcome Progress::Fail(Failure failure) {
    Emit(event::Failed{std::move(failure)});
    return Outcome::kTerminated;
}

// Gives back the outcome unchanged, so that a run can end with a single return statement.
Outcome Progress::End(Outcome outcome) {
    Emit(event::Ended{outcome});
    return outcome;
}
