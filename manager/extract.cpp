#include "extract.h"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "codepage.h"
#include "file_io.h"
#include "paths.h"
#include "tape_blocks.h"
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

class Extraction {
public:
    Extraction(Progress& progress, const TapeImage& tape, std::optional<std::string> folder)
        : progress_(progress), tape_(tape), folder_(std::move(folder)) {}

    // False when a file could not be written whole: it is removed and the failure reported.
    bool Run() {
        for (int32_t k = 0; k < tape_.BlockCount(); ++k) {
            if (!ExtractBlock(k)) return false;
        }
        return CloseOutput();
    }

private:
    bool ExtractBlock(int32_t k) {
        const BlockView block = ReadBlock(tape_.data, tape_.table[k]);
        if (!block.id_ok) progress_.Emit(event::Notice{ExtractNotice::kBlockIdError});
        const bool written = block.IsHeader() ? OpenFileOf(block) : WriteDataOf(block, k);
        if (block.cut_short) Skip(k, BlockSkip::kRunsPastEnd);
        return written;
    }

    bool OpenFileOf(const BlockView& header) {
        if (!CloseOutput()) return false;
        named_ = true;
        if (!header.name) return true;
        name_ = *header.name;
        if (!header.TagOk()) progress_.Emit(event::Notice{ExtractNotice::kTagMismatch});
        if (folder_ && IsPlainName(*header.name)) {
            path_ = *folder_ + "/" + *header.name;
            // A new file in place of the old: a link planted here, symbolic or hard,
            // never carries the write outside the folder.
            DeleteFileAt(path_);
            output_ = FileHandle::CreateNoFollow(path_);
        }
        if (!output_.Valid()) progress_.Emit(event::Notice{ExtractNotice::kCannotCreateFile});
        progress_.Emit(event::FileExtracting{*header.name});
        return true;
    }

    bool WriteDataOf(const BlockView& block, int32_t k) {
        if (!block.kind) return true;
        if (!named_) {
            Skip(k, BlockSkip::kDataBeforeHeader);
            return true;
        }
        if (!output_.Valid()) return true;
        for (const ChunkView& chunk : block.chunks) {
            if (!output_.Write(chunk.data.data(), chunk.data.size())) return FailWrite();
        }
        return true;
    }

    bool CloseOutput() { return !output_.Valid() || output_.Close() || FailWrite(); }

    // A full disk ends the extraction: a part of a file must not pass for the file.
    bool FailWrite() {
        output_ = {};
        DeleteFileAt(path_);
        progress_.Fail(Failure(Failure::kCantWriteAll, name_));
        return false;
    }

    void Skip(int32_t k, BlockSkip reason) { progress_.Emit(event::BlockSkipped{k + 1, reason}); }

    Progress& progress_;
    const TapeImage& tape_;
    std::optional<std::string> folder_;
    FileHandle output_;
    std::string path_;
    std::string name_;
    bool named_ = false;  // a header block has been met
};

}  // namespace

Outcome ExtractTapeImage(Dialogs& dialogs, Progress& progress) {
    const std::vector<std::string> chosen = dialogs.AskOpen(kOpenTape);
    if (chosen.empty()) return Outcome::kNotStarted;
    const std::string& path = chosen.front();
    const std::optional<TapeImage> tape = OpenTapeImage(path, BaseName(path), progress);
    if (!tape) return Outcome::kTerminated;

    std::optional<std::string> folder = TargetFolder(path);
    progress.Emit(event::FolderCreating{folder ? BaseName(*folder) : std::string()});
    if (folder) CreateFolder(*folder);
    if (folder && !IsFolderNotLink(*folder)) folder.reset();

    progress.Emit(event::FilesExtracting{});
    if (!Extraction(progress, *tape, folder).Run()) return Outcome::kTerminated;
    progress.Emit(event::FilesExtracted{});
    return progress.End(Outcome::kComplete);
}
