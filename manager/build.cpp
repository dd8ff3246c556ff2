// SPDX-License-Identifier: GPL-2.0-or-later
#include "build.h"

#include <optional>
#include <string>
#include <vector>

#include "file_io.h"
#include "paths.h"
#include "tape_blocks.h"
#include "tape_edit.h"
#include "tape_image.h"
#include "tape_layout.h"
#include "temp_files.h"

namespace {

// Builds a tape image in stages that each stop at the first problem. Names and sizes are checked
// before any content is read, and the sizes found then govern how much is read later. Packing
// gathers the files in a layout held in memory and writes it to a temporary image in one go. That
// image is then copied to the chosen target and deleted, so the target is touched only after
// packing has succeeded.
struct SourceFile {
    std::string path;
    std::string name;
    uint64_t size = 0;
};

// The files chosen, or what keeps them off a tape.
struct Choice {
    std::vector<SourceFile> files;
    std::optional<Failure> problem;
};

// The name is checked before the disk is touched. The size is filled in through the reference only
// on success; a negative end position counts as an unreadable file.
std::optional<Failure> CheckFile(SourceFile& file) {
    if (auto problem = CheckName(file.name)) return problem;
    FileHandle handle = FileHandle::OpenRead(file.path);
    const int64_t size = handle.SeekToEnd();
    if (size < 0) return Failure::CantReadFile(file.path);
    file.size = static_cast<uint64_t>(size);
    return std::nullopt;
}

// The budget takes in the whole choice before it is asked, so files that pass one by one can still
// be refused together.
std::optional<Failure> CheckBlockCount(const std::vector<SourceFile>& files) {
    BlockBudget budget;
    for (const SourceFile& file : files) budget.Add(file.name, file.size);
    return budget.Refusal();
}

Choice CheckChoice(const std::vector<std::string>& paths) {
    Choice choice;
    for (const std::string& path : paths) {
        SourceFile file{path, BaseName(path)};
        choice.problem = CheckFile(file);
        // Files accepted earlier stay in the list, so a caller must look at problem before using
        // files.
        if (choice.problem) return choice;
        choice.files.push_back(file);
    }
    choice.problem = CheckBlockCount(choice.files);
    return choice;
}

// Reads each file, exactly the size CheckChoice took, so its blocks stay within the table.
std::optional<Failure> AddFile(TapeLayout& layout, Progress& progress, const SourceFile& file) {
    FileHandle handle = FileHandle::OpenRead(file.path);
    progress.Emit(event::FileAdding{file.name});
    std::vector<uint8_t> bytes(static_cast<size_t>(file.size));
    // A refusal by the layout is reported the same way as a failed read.
    if (!handle.ReadExactly(bytes.data(), bytes.size()) || !layout.AddFile(file.name, bytes)) {
        return Failure::CantReadFile(file.path);
    }
    return std::nullopt;
}

// Packs the files into the temporary image; what failed, if anything.
std::optional<Failure> PackInto(Progress& progress, const std::vector<SourceFile>& files,
                                const std::string& temp) {
    TapeLayout layout;  // a new image: zero table, signature, no description
    for (const SourceFile& file : files) {
        if (auto problem = AddFile(layout, progress, file)) return problem;
    }
    if (temp.empty()) return Failure::CantCreateTape().Because(SystemError::Last());
    // The temporary image is named, for a host to tell its folder.
    if (const FileResult written = WriteTapeImage(std::move(layout).Finish(), temp); !written) {
        return Failure::CantCreateTape().Concerning(temp).Because(written.error());
    }
    return std::nullopt;
}

Outcome SaveImage(const std::string& temp, Dialogs& dialogs, Progress& progress) {
    const std::optional<std::string> target = dialogs.AskSave("Untitled.tap");
    // With no target the default FileResult must count as success, because the failure branch
    // below dereferences target.
    const FileResult saved = target ? CopyFileTo(temp, *target) : FileResult();
    // Deleted before the result is looked at, so the temporary image goes whether the copy worked,
    // failed or was declined.
    DeleteFileAt(temp);
    if (!saved) return progress.Fail(Failure::CantSaveTape(*target).Because(saved.error()));
    if (target) {
        progress.Emit(event::BuiltImageSaved{BaseName(*target)});
    } else {
        progress.Emit(event::BuiltImageNotSaved{});
    }
    return progress.End(Outcome::kComplete);
}

}  // namespace

Outcome BuildTapeImage(const std::string& temp_folder, Dialogs& dialogs, Progress& progress) {
    const std::vector<std::string> paths = dialogs.AskOpen(kOpenAnyFiles);
    // Returns before the log is cleared, so cancelling leaves the earlier log in place.
    if (paths.empty()) return Outcome::kNotStarted;
    progress.Emit(event::LogCleared{});
    progress.Emit(event::FilesAdding{});

    const Choice choice = CheckChoice(paths);
    if (choice.problem) return progress.Fail(*choice.problem);
    const std::string temp = TempPath(temp_folder, kTempTapeName);
    if (auto problem = PackInto(progress, choice.files, temp)) {
        // A failed write may have left part of an image behind; an empty path names nothing to
        // delete.
        if (!temp.empty()) DeleteFileAt(temp);
        return progress.Fail(*problem);
    }
    return SaveImage(temp, dialogs, progress);
}
