#include "extract.h"

#include <optional>
#include <string>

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

class Extraction {
public:
    Extraction(Workspace& deck, const TapeFormat& tape, std::optional<std::string> folder)
        : deck_(deck), tape_(tape), folder_(std::move(folder)) {}

    void Run() {
        for (int32_t k = 0; k < tape_.BlockCount(); ++k) ExtractBlock(k);
        CloseOutput();
    }

private:
    void ExtractBlock(int32_t k) {
        const BlockView block = ReadBlock(DataArea(tape_), tape_.BlockTable[k]);
        if (!block.idOk) deck_.MessageBox("Block ID error", "Error");
        if (block.IsHeader()) {
            OpenFileOf(block);
        } else if (block.kind) {
            WriteDataOf(block, k);
        }
        if (block.cutShort) Note(k, "runs past the end of the image, the rest is skipped");
    }

    void OpenFileOf(const BlockView& header) {
        CloseOutput();
        named_ = true;
        if (!header.name) return;
        name_ = *header.name;
        if (!header.TagOk()) deck_.MessageBox("Block header tag mismatch", "Warning");
        if (folder_ && IsPlainName(*header.name)) {
            const std::string path = *folder_ + "/" + *header.name;
            // A new file in place of the old: a link planted here, symbolic or hard,
            // never carries the write outside the folder.
            DeleteFileAt(path);
            output_ = FileHandle::CreateNoFollow(path);
        }
        if (!output_.Valid()) deck_.MessageBox("Cannot create image file", "Error");
        deck_.Report("...." + *header.name);
    }

    void WriteDataOf(const BlockView& block, int32_t k) {
        if (!named_) {
            Note(k, "data before the first header block, not written");
            return;
        }
        if (!output_.Valid()) return;
        for (const ChunkView& chunk : block.chunks) {
            if (!output_.Write(chunk.data.data(), chunk.data.size())) {
                ReportWriteError();
                output_ = {};
                return;
            }
        }
    }

    void CloseOutput() {
        if (output_.Valid() && !output_.Close()) ReportWriteError();
    }

    void ReportWriteError() { deck_.Report("..Cannot write all of " + name_); }

    void Note(int32_t k, const std::string& text) {
        deck_.Report("..Block " + std::to_string(k + 1) + ": " + text);
    }

    Workspace& deck_;
    const TapeFormat& tape_;
    std::optional<std::string> folder_;
    FileHandle output_;
    std::string name_;
    bool named_ = false;  // a header block has been met
};

}  // namespace

void ExtractTapeImage(Workspace& deck) {
    if (!deck.dlgOpen.Execute()) return;
    const std::string chosen = deck.dlgOpen.FileName;
    const TapeFormat tape(deck, NameWithoutFolder(chosen));
    if (!tape.Loaded) return;

    const std::optional<std::string> folder = TargetFolder(chosen);
    deck.Report("..Creating directory:");
    deck.Report("...." + (folder ? NameWithoutFolder(*folder) : std::string()));
    if (folder) CreateFolder(*folder);

    deck.Report("..Extracting files:");
    Extraction(deck, tape, folder).Run();
    deck.Report("..File(s) extracted");
    deck.Report("Process complete");
}
