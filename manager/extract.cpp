// SPDX-License-Identifier: GPL-2.0-or-later
#include "extract.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <system_error>

#include "codepage.h"
#include "file_io.h"
#include "paths.h"
#include "tape_blocks.h"
#include "tape_edit.h"
#include "tape_image.h"

namespace {

bool IsPlainName(const std::string& name) {
    return !name.empty() && name != "." && name != ".." &&
           name.find_first_of(std::string("/\\:\0", 4)) == std::string::npos;
}

// The chosen path less its last 4 characters, when that cut leaves a folder
// beside the image; a shorter name would cut into (or name) its parent folders.
std::optional<std::string> TargetFolder(const std::string& chosen) {
    const std::string name = BaseName(chosen);
    if (name.size() <= 4 || !IsPlainName(name.substr(0, name.size() - 4))) return std::nullopt;
    return chosen.substr(0, chosen.size() - 4);
}

// Files go into a real folder beside the image, never through a link standing in its place.
bool IsFolderNotLink(const std::string& path) {
    std::error_code error;
    return std::filesystem::symlink_status(PathToDisk(path), error).type() ==
           std::filesystem::file_type::directory;
}

// A folder the user named may be reached through a link.
bool IsFolder(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_directory(PathToDisk(path), error);
}

bool IsLink(const std::string& path) {
    std::error_code error;
    return std::filesystem::is_symlink(std::filesystem::symlink_status(PathToDisk(path), error));
}

std::string Why(int error) { return std::strerror(error ? error : EIO); }

// A file's name on disk when its name came before on this tape: NAME~2, NAME~3, ...
std::string FreeName(const std::string& name, const std::set<std::string>& taken) {
    if (!taken.contains(name)) return name;
    for (int n = 2;; ++n) {
        std::string other = name + "~" + std::to_string(n);
        if (!taken.contains(other)) return other;
    }
}

// A chunk whose checksum fails, or is cut off, is not what was recorded.
bool ChunkFails(const ChunkView& chunk) {
    return !chunk.stored || *chunk.stored != ChunkChecksum(chunk.data);
}

class Extraction {
public:
    // Writes the files at the positions chosen (from 1), or all when none, never over the image.
    Extraction(Progress& progress, const TapeImage& tape, const std::string& image_path,
               std::optional<std::string> folder, std::vector<int32_t> chosen)
        : progress_(progress),
          tape_(tape),
          image_path_(image_path),
          folder_(std::move(folder)),
          chosen_(std::move(chosen)) {}

    // False when a file could not be written whole: the old one stays and the failure is reported.
    bool Run() {
        for (int32_t k = 0; k < tape_.BlockCount(); ++k) {
            if (!ExtractBlock(k)) return false;
        }
        return CloseOutput();
    }

    int32_t not_written() const { return not_written_; }
    // The files written with chunks that fail their checksum, as named on disk.
    const std::string& damaged() const { return damaged_; }

private:
    bool ExtractBlock(int32_t k) {
        const BlockView block = ReadBlock(tape_.data, tape_.table[k]);
        if (block.IsHeader()) ++file_;
        if (!Chosen()) return block.IsHeader() ? CloseOutput() : true;
        if (!block.id_ok) progress_.Emit(event::Notice{ExtractNotice::kBlockIdError});
        const bool written = block.IsHeader() ? OpenFileOf(block) : WriteDataOf(block, k);
        if (output_.Valid() &&
            (block.cut_short || std::any_of(block.chunks.begin(), block.chunks.end(), ChunkFails)))
            NoteDamage();
        if (block.cut_short) Skip(k, BlockSkip::kRunsPastEnd);
        return written;
    }

    // Whether the blocks of the current file (or those before any) are written.
    bool Chosen() const {
        return chosen_.empty() || std::find(chosen_.begin(), chosen_.end(), file_) != chosen_.end();
    }

    bool OpenFileOf(const BlockView& header) {
        if (!CloseOutput()) return false;
        named_ = true;
        damage_noted_ = false;
        if (!header.name) return true;
        name_ = FreeName(*header.name, taken_);
        if (!header.TagOk()) progress_.Emit(event::Notice{ExtractNotice::kTagMismatch});
        path_ = folder_.value_or("") + "/" + name_;
        const std::string why =
            IsPlainName(*header.name) ? Create() : "not a name for a file in the folder";
        if (!output_.Valid()) {
            ++not_written_;
            // Without a folder the file has no path: the folder is told once, by the host.
            progress_.Emit(event::Notice{ExtractNotice::kCannotCreateFile,
                                         folder_ ? path_ : std::string(), why});
        }
        progress_.Emit(event::FileExtracting{*header.name});
        if (!output_.Valid()) return true;
        taken_.insert(name_);
        if (name_ != *header.name) progress_.Emit(event::SameNameWritten{*header.name, path_});
        return true;
    }

    // The new file beside the old, which is held until replaced: a file open
    // elsewhere, a folder, a device or the image itself in its place is not
    // written over. Why it cannot be created; empty when it is.
    std::string Create() {
        if (!folder_) return "no folder to write into";
        if (IsSpecialFile(path_)) return Why(EEXIST);
        if (IsSameFile(path_, image_path_)) return "it is the tape image being extracted";
        const long longest = pathconf(PathToDisk(*folder_).c_str(), _PC_NAME_MAX);
        if (longest > 0 && PathToDisk(name_).size() > static_cast<size_t>(longest))
            return Why(ENAMETOOLONG);
        old_ = FileHandle::OpenRead(path_);
        if (old_.Valid() || !AnythingAt(path_)) output_ = CreateBeside(path_, written_);
        if (output_.Valid()) return {};
        const int error = errno;
        old_.Close();
        return Why(error);
    }

    bool WriteDataOf(const BlockView& block, int32_t k) {
        if (!block.kind) return true;
        if (!named_) {
            Skip(k, BlockSkip::kDataBeforeHeader);
            return true;
        }
        if (!output_.Valid()) return true;
        for (const ChunkView& chunk : block.chunks) {
            if (!output_.Write(chunk.data.data(), chunk.data.size()))
                return FailWrite(SystemError::Last());
        }
        return true;
    }

    void NoteDamage() {
        if (damage_noted_) return;
        damage_noted_ = true;
        damaged_ += (damaged_.empty() ? "" : ", ") + name_;
    }

    bool CloseOutput() {
        if (!output_.Valid()) return true;
        const FileResult replaced = ReplaceWith(output_, written_, path_);
        old_.Close();
        return replaced || FailWrite(replaced.error());
    }

    // A full disk ends the extraction: a part of a file must not pass for the file.
    bool FailWrite(SystemError why) {
        output_ = {};
        old_.Close();
        DeleteFileAt(written_);
        progress_.Fail(Failure::CantWriteAll(name_).Because(why));
        return false;
    }

    void Skip(int32_t k, BlockSkip reason) {
        if (chosen_.empty()) progress_.Emit(event::BlockSkipped{k + 1, reason});
    }

    Progress& progress_;
    const TapeImage& tape_;
    const std::string& image_path_;
    std::optional<std::string> folder_;
    std::vector<int32_t> chosen_;
    FileHandle output_;  // the new file, beside its target
    FileHandle old_;     // the file it replaces, held meanwhile
    std::string written_;
    std::string path_;
    std::string name_;             // the current file's name on disk
    std::set<std::string> taken_;  // names written by this extraction
    std::string damaged_;
    int32_t file_ = 0;  // the current file's position; 0 before the first header block
    int32_t not_written_ = 0;
    bool named_ = false;  // a header block has been met
    bool damage_noted_ = false;
};

// Why the folder to extract into is not there to write into; empty when it is.
std::string WhyNoFolder(const std::optional<std::string>& folder, bool named, int made_error) {
    if (!folder) return "the image's name leaves none for a folder beside it";
    if (named ? IsFolder(*folder) : IsFolderNotLink(*folder)) return {};
    if (!named && IsLink(*folder)) return "a link stands in its place";
    return Why(made_error == EEXIST ? ENOTDIR : made_error);
}

}  // namespace

ExtractReport ExtractFiles(const ExtractRequest& request, Progress& progress) {
    ExtractReport report;
    const std::optional<TapeImage> tape = OpenTapeImage(request.path, request.shown_name, progress);
    report.outcome = Outcome::kTerminated;
    if (!tape) return report;
    std::vector<int32_t> chosen;
    if (!request.names.empty()) {
        auto found = FindFiles(*tape, request.names);
        if (auto* refusal = std::get_if<Failure>(&found)) {
            progress.Fail(*refusal);
            return report;
        }
        chosen = std::get<std::vector<int32_t>>(found);
    }

    std::optional<std::string> folder =
        request.folder ? request.folder : TargetFolder(request.path);
    progress.Emit(event::FolderCreating{folder ? BaseName(*folder) : std::string()});
    const int made_error = folder && !CreateFolder(*folder) ? errno : 0;
    // Without the folder every file fails, as the deck has always told it.
    report.folder = folder.value_or(request.path);
    report.no_folder = WhyNoFolder(folder, request.folder.has_value(), made_error);
    if (!report.no_folder.empty()) folder.reset();

    progress.Emit(event::FilesExtracting{});
    Extraction extraction(progress, *tape, request.path, folder, chosen);
    const bool written = extraction.Run();
    report.not_written = extraction.not_written();
    report.damaged = extraction.damaged();
    if (!written) return report;
    progress.Emit(event::FilesExtracted{});
    report.outcome = progress.End(Outcome::kComplete);
    return report;
}

Outcome ExtractTapeImage(Dialogs& dialogs, Progress& progress) {
    const std::vector<std::string> chosen = dialogs.AskOpen(kOpenTape);
    if (chosen.empty()) return Outcome::kNotStarted;
    const std::string& path = chosen.front();
    return ExtractFiles({path, BaseName(path)}, progress).outcome;
}
