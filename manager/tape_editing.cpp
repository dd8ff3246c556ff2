// SPDX-License-Identifier: GPL-2.0-or-later
#include "tape_editing.h"

#include <cerrno>
#include <cstring>
#include <functional>

#include "file_io.h"
#include "paths.h"
#include "tape_edit.h"
#include "tape_image.h"
#include "tape_layout.h"

namespace {

// What an edit did, told once it is known to fit.
using Told = std::vector<event::FileEdited>;

// Pairs an edit's result with the events that describe it. RunEdit emits the events only when the
// result holds an image, so a step may fill them in before it knows whether the edit was refused.
struct Edit {
    EditResult result;
    Told told;
};

// The saved event names only the output's base name and follows a successful write. A failed write
// ends the operation with the output's path and the underlying error as its reason.
Outcome Save(const TapeImage& image, const std::string& output, Progress& progress) {
    if (const FileResult written = WriteTapeImage(image, output); !written) {
        return progress.Fail(Failure::CantSaveTape(output).Because(written.error()));
    }
    progress.Emit(event::BuiltImageSaved{BaseName(output)});
    return progress.End(Outcome::kComplete);
}

// Why the tape's bytes outside its blocks stop an edit, if they do.
std::optional<Failure> LosesBytes(const TapeImage& tape, const std::string& name, bool dropped) {
    const uint64_t outside = BytesOutsideBlocks(tape);
    // A tape without a signature is let through whatever the count, and so is one whose caller
    // agreed to drop the bytes.
    if (outside == 0 || dropped || !tape.HasSignature()) return std::nullopt;
    return Failure::BytesOutside(name, outside);
}

// Runs every single-tape edit: lock, open, check for bytes that would be lost, edit in memory,
// tell, save. Callers supply only the step and a callback that turns the opened tape into an Edit.
// Each early return comes before Save, so a refusal at any stage leaves the output unwritten.
Outcome RunEdit(const EditTarget& target, EditStep step,
                const std::function<Edit(const TapeImage&)>& edit, Progress& progress) {
    // Held until the result is in place, so that an edit never writes over another's.
    const EditLock lock(target.path, kEditWaitMs);
    if (!lock.Held()) {
        // This refusal comes before the image is opened, so the log is cleared here. The failure
        // gives the wait in seconds: 10000 ms is told as 10.
        progress.Emit(event::LogCleared{});
        return progress.Fail(Failure::TapeBusy(target.path, kEditWaitMs / 1000));
    }
    const std::optional<TapeImage> tape =
        OpenTapeImage(target.path, target.shown_name, progress, DescriptionAs::kStored);
    // OpenTapeImage was handed progress, so this path adds no failure of its own.
    if (!tape) return Outcome::kTerminated;
    progress.Emit(event::EditStarted{step});
    // Checked before the callback runs, because an edit lays out only the blocks and its result
    // would no longer show that other bytes had been there.
    if (auto loss = LosesBytes(*tape, target.path, target.drop_outside))
        return progress.Fail(*loss);
    const Edit made = edit(*tape);
    if (const auto* refusal = std::get_if<Failure>(&made.result)) return progress.Fail(*refusal);
    // The events go out before the save, so the log reads as opened, edited, saved.
    for (const auto& told : made.told) progress.Emit(told);
    return Save(std::get<TapeImage>(made.result), target.output, progress);
}

// The position of the one file named, or the refusal.
std::variant<int32_t, Failure> FindFile(const TapeImage& tape, const std::string& name) {
    // When several files share the name, this is the first of them. One name yields one position,
    // so front() is valid once the refusal is ruled out.
    auto found = FindFiles(tape, {name});
    if (auto* refusal = std::get_if<Failure>(&found)) return *refusal;
    return std::get<std::vector<int32_t>>(found).front();
}

}  // namespace

uint64_t BytesOutsideBlocks(const TapeImage& image) {
    const int32_t blocks = image.BlockCount();
    // The table holds one entry more than there are blocks, the last being where the final block
    // ends. With entries 10, 110 and 210 the two blocks cover 200 bytes, so a data area of 250 has
    // 50 outside: 10 before and 40 after. With no blocks, the whole area counts as outside.
    const int64_t covered = blocks == 0 ? 0 : image.table[blocks] - image.table[0];
    return image.data.size() - static_cast<uint64_t>(covered);
}

// Works in two passes. The first checks each name, opens each file and measures it; the second
// allocates and reads. Thus no contents are loaded for a set that is refused by name or size. The
// handles stay open between the passes, and handles, sizes and paths share one index.
std::variant<std::vector<NewFile>, Failure> ReadNewFiles(const std::vector<std::string>& paths,
                                                         int32_t blocks_there) {
    std::vector<FileHandle> handles;
    std::vector<size_t> sizes;
    BlockBudget budget(static_cast<uint64_t>(blocks_there));
    for (const std::string& path : paths) {
        if (auto problem = CheckName(BaseName(path))) return *problem;
        handles.push_back(FileHandle::OpenRead(path));
        const int64_t size = handles.back().SeekToEnd();
        // Measuring leaves the handle at the end of the file, so it must go back to the start for
        // the second pass to read from there.
        if (size < 0 || handles.back().SeekFromStart(0) != 0) return Failure::CantReadFile(path);
        sizes.push_back(static_cast<size_t>(size));
        budget.Add(BaseName(path), sizes.back());
    }
    // Asked only after the loop, so that the count in the refusal covers all the files and not
    // just those up to the first that did not fit.
    if (auto refusal = budget.Refusal()) return *refusal;
    std::vector<NewFile> files;
    for (size_t i = 0; i < paths.size(); ++i) {
        NewFile file{BaseName(paths[i]), std::vector<uint8_t>(sizes[i])};
        // Reads the size measured in the first pass, which is also the size the budget was charged
        // for.
        if (!handles[i].ReadExactly(file.bytes.data(), file.bytes.size()))
            return Failure::CantReadFile(paths[i]);
        files.push_back(std::move(file));
    }
    return files;
}

Outcome AddToTape(const EditTarget& target, const std::vector<std::string>& paths,
                  std::optional<int32_t> position, Progress& progress) {
    return RunEdit(
        target, EditStep::kAdding,
        [&](const TapeImage& tape) -> Edit {
            // Files are read inside the callback because the block budget depends on how many
            // blocks the opened tape already has.
            auto files = ReadNewFiles(paths, tape.BlockCount());
            if (auto* refusal = std::get_if<Failure>(&files)) return {*refusal, {}};
            const auto& read = std::get<std::vector<NewFile>>(files);
            Edit edit{AddFiles(tape, read, position), {}};
            // Mirrors where AddFiles puts the files, counting on the tape as it was before the
            // edit. With three files there and no position given, two new files are told as 4 and
            // 5.
            const int32_t first =
                position.value_or(static_cast<int32_t>(TapeFiles(tape).size()) + 1);
            for (size_t i = 0; i < read.size(); ++i) {
                edit.told.push_back(
                    {EditStep::kAdding, read[i].name, {}, first + static_cast<int32_t>(i)});
            }
            return edit;
        },
        progress);
}

Outcome RemoveFromTape(const EditTarget& target, const std::vector<std::string>& names,
                       Progress& progress) {
    return RunEdit(
        target, EditStep::kRemoving,
        [&](const TapeImage& tape) -> Edit {
            // A name given twice stands for two files of that name, so both are removed. A single
            // name that is not on the tape refuses the whole removal.
            auto positions = FindFiles(tape, names);
            if (auto* refusal = std::get_if<Failure>(&positions)) return {*refusal, {}};
            Edit edit{RemoveFiles(tape, std::get<std::vector<int32_t>>(positions)), {}};
            for (const std::string& name : names)
                edit.told.push_back({EditStep::kRemoving, name, {}, 0});
            return edit;
        },
        progress);
}

Outcome RenameOnTape(const EditTarget& target, const std::string& from, const std::string& to,
                     Progress& progress) {
    return RunEdit(
        target, EditStep::kRenaming,
        [&](const TapeImage& tape) -> Edit {
            auto position = FindFile(tape, from);
            if (auto* refusal = std::get_if<Failure>(&position)) return {*refusal, {}};
            // The new name goes to RenameFile unchecked, and its refusal comes back through the
            // Edit's result. If several files are called from, the first is renamed.
            return {RenameFile(tape, std::get<int32_t>(position), to),
                    {{EditStep::kRenaming, from, to, 0}}};
        },
        progress);
}

Outcome MoveOnTape(const EditTarget& target, const std::string& name, int32_t position,
                   Progress& progress) {
    return RunEdit(
        target, EditStep::kMoving,
        [&](const TapeImage& tape) -> Edit {
            auto from = FindFile(tape, name);
            if (auto* refusal = std::get_if<Failure>(&from)) return {*refusal, {}};
            // The position is the file's place on the finished tape: with files A, B, C, moving A
            // to 2 gives B, A, C.
            return {MoveFile(tape, std::get<int32_t>(from), position),
                    {{EditStep::kMoving, name, {}, position}}};
        },
        progress);
}

Outcome DescribeTape(const EditTarget& target, const std::string& text, Progress& progress) {
    return RunEdit(
        target, EditStep::kDescribing,
        [&](const TapeImage& tape) -> Edit {
            // The event carries the new description in the field where the other edits put a file
            // name.
            return {SetDescription(tape, text), {{EditStep::kDescribing, text, {}, 0}}};
        },
        progress);
}

// Loads every input before joining, so all the tapes are in memory at once and the output is
// written only after each has been read and the join accepted. One bad input ends the whole
// operation.
Outcome JoinTapeFiles(const std::vector<std::string>& inputs, const std::string& output,
                      Progress& progress, bool drop_outside) {
    progress.Emit(event::LogCleared{});
    progress.Emit(event::JoinStarted{});
    std::vector<TapeImage> tapes;
    for (const std::string& path : inputs) {
        TapeReadResult read = LoadTapeImage(path, DescriptionAs::kStored);
        auto* tape = std::get_if<TapeImage>(&read);
        if (!tape) {
            const Failure& why = std::get<Failure>(read);
            // Gives the underlying reason when the failure has one, otherwise its full text, so
            // that the message always says why the input was unreadable.
            return progress.Fail(Failure::CantReadFile(path).Because(
                why.reason().empty() ? FailureText(why) : why.reason()));
        }
        if (auto loss = LosesBytes(*tape, path, drop_outside)) return progress.Fail(*loss);
        // Must come before the push_back, which moves the image out from under tape. It is told as
        // each input is read, before JoinTapes has decided whether they all fit.
        progress.Emit(event::TapeJoined{
            BaseName(path), static_cast<int32_t>(TapeFiles(*tape).size()), tape->BlockCount()});
        tapes.push_back(std::move(*tape));
    }
    const EditResult joined = JoinTapes(tapes);
    if (const auto* refusal = std::get_if<Failure>(&joined)) return progress.Fail(*refusal);
    return Save(std::get<TapeImage>(joined), output, progress);
}
