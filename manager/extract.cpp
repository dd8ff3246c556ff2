#include "extract.h"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "codepage.h"
#include "file_io.h"
#include "file_names.h"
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
    const std::string name = NameWithoutFolder(chosen);
    if (name.size() <= 4 || !IsPlainName(name.substr(0, name.size() - 4))) return std::nullopt;
    return chosen.substr(0, chosen.size() - 4);
}

// Files go into a real folder beside the image, never through a link standing in its place.
bool IsFolderNotLink(const std::string& path) {
    std::error_code error;
    return std::filesystem::symlink_status(Win1252ToUtf8(path), error).type() ==
           std::filesystem::file_type::directory;
}

class Extraction {
public:
    Extraction(Workspace& deck, const TapeFormat& tape, std::optional<std::string> folder)
        : deck_(deck), tape_(tape), folder_(std::move(folder)) {}

    // False when a file could not be written whole: it is removed and the failure reported.
    bool Run() {
        for (int32_t k = 0; k < tape_.BlockCount(); ++k) {
            if (!ExtractBlock(k)) return false;
        }
        return CloseOutput();
    }

private:
    bool ExtractBlock(int32_t k) {
        const BlockView block = ReadBlock(DataArea(tape_), tape_.BlockTable[k]);
        if (!block.idOk) deck_.MessageBox("Block ID error", "Error");
        const bool written = block.IsHeader() ? OpenFileOf(block) : WriteDataOf(block, k);
        if (block.cutShort) Note(k, "runs past the end of the image, the rest is skipped");
        return written;
    }

    bool OpenFileOf(const BlockView& header) {
        if (!CloseOutput()) return false;
        named_ = true;
        if (!header.name) return true;
        name_ = *header.name;
        if (!header.TagOk()) deck_.MessageBox("Block header tag mismatch", "Warning");
        if (folder_ && IsPlainName(*header.name)) {
            path_ = *folder_ + "/" + *header.name;
            // A new file in place of the old: a link planted here, symbolic or hard,
            // never carries the write outside the folder.
            DeleteFileAt(path_);
            output_ = FileHandle::CreateNoFollow(path_);
        }
        if (!output_.Valid()) deck_.MessageBox("Cannot create image file", "Error");
        deck_.Report("...." + *header.name);
        return true;
    }

    bool WriteDataOf(const BlockView& block, int32_t k) {
        if (!block.kind) return true;
        if (!named_) {
            Note(k, "data before the first header block, not written");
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
        deck_.ReportFailure("..Cannot write all of " + name_);
        return false;
    }

    void Note(int32_t k, const std::string& text) {
        deck_.Report("..Block " + std::to_string(k + 1) + ": " + text);
    }

    Workspace& deck_;
    const TapeFormat& tape_;
    std::optional<std::string> folder_;
    FileHandle output_;
    std::string path_;
    std::string name_;
    bool named_ = false;  // a header block has been met
};

}  // namespace

void ExtractTapeImage(Workspace& deck) {
    if (!deck.dlgOpen.Execute()) return;
    const std::string chosen = deck.dlgOpen.FileName;
    const TapeFormat tape(deck, NameWithoutFolder(chosen));
    if (!tape.Loaded) return;

    std::optional<std::string> folder = TargetFolder(chosen);
    deck.Report("..Creating directory:");
    deck.Report("...." + (folder ? NameWithoutFolder(*folder) : std::string()));
    if (folder) CreateFolder(*folder);
    if (folder && !IsFolderNotLink(*folder)) folder.reset();

    deck.Report("..Extracting files:");
    if (!Extraction(deck, tape, folder).Run()) return;
    deck.Report("..File(s) extracted");
    deck.Report("Process complete");
}
