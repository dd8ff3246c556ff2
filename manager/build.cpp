#include "build.h"

#include <optional>
#include <string>
#include <vector>

#include "file_io.h"
#include "file_names.h"
#include "tape_blocks.h"
#include "tape_image.h"

namespace {

constexpr const char* kTempImageName = "~vedori.tap";

struct SourceFile {
    std::string path;
    std::string name;
    uint64_t size = 0;
};

// The files chosen, or what keeps them off a tape.
struct Choice {
    std::vector<SourceFile> files;
    std::string problem;
};

std::optional<std::vector<std::string>> ChooseFiles(FileDialog& dialog) {
    dialog.AllowMultiSelect = true;
    dialog.FilterIndex = 2;
    dialog.FileName = "*.*";
    const bool chosen = dialog.Execute();
    dialog.AllowMultiSelect = false;
    dialog.FilterIndex = 1;
    dialog.FileName = "*.tap";
    if (!chosen) return std::nullopt;
    return dialog.Files;
}

std::string CheckFile(SourceFile& file) {
    if (file.name.size() > kMaxNameLength) {
        return "Name longer than " + std::to_string(kMaxNameLength) + " bytes: " + file.name;
    }
    FileHandle handle = FileHandle::OpenRead(file.path);
    const int64_t size = handle.SeekToEnd();
    if (size < 0) return "Can't read file: " + file.path;
    file.size = static_cast<uint64_t>(size);
    return {};
}

std::string CheckBlockCount(const std::vector<SourceFile>& files) {
    uint64_t needed = 0;
    std::string firstOver;
    for (const SourceFile& file : files) {
        needed += BlocksForFile(file.size);
        if (needed > static_cast<uint64_t>(kMaxBlocks) && firstOver.empty()) firstOver = file.name;
    }
    if (firstOver.empty()) return {};
    return "Too many blocks: the files need " + std::to_string(needed) + ", a tape holds " +
           std::to_string(kMaxBlocks) + "; " + firstOver + " is the first that does not fit";
}

Choice CheckChoice(const std::vector<std::string>& paths) {
    Choice choice;
    for (const std::string& path : paths) {
        SourceFile file{path, NameWithoutFolder(path)};
        choice.problem = CheckFile(file);
        if (!choice.problem.empty()) return choice;
        choice.files.push_back(file);
    }
    choice.problem = CheckBlockCount(choice.files);
    return choice;
}

// Lays the files out as blocks in memory, noting each block's start in the table.
class Packer {
public:
    // Reads exactly the size CheckChoice took, so the blocks stay within the table.
    std::string Add(Workspace& deck, const SourceFile& file) {
        FileHandle handle = FileHandle::OpenRead(file.path);
        deck.Report(".." + file.name);
        StartBlock();
        AppendHeaderBlock(area_, file.name, crc_);
        std::vector<uint8_t> piece;
        for (uint64_t left = file.size;; left -= piece.size()) {
            piece.resize(static_cast<size_t>(std::min<uint64_t>(left, kBlockDataRoom)));
            if (!handle.ReadExactly(piece.data(), piece.size())) {
                return "Can't read file: " + file.path;
            }
            StartBlock();
            AppendDataBlock(area_, piece, crc_);
            if (piece.size() < kBlockDataRoom) return {};
        }
    }

    // Writes the image; false when any part of it could not be written.
    bool WriteTo(const std::string& path) {
        image_.BlockTable[next_] = static_cast<int32_t>(area_.size());
        const TapeHeaderBytes header = image_.EncodeHeader();
        FileHandle file = FileHandle::Create(path);
        return file.Write(header.data(), header.size()) && file.Write(area_.data(), area_.size()) &&
               file.Close();
    }

private:
    void StartBlock() { image_.BlockTable[next_++] = static_cast<int32_t>(area_.size()); }

    TapeFormat image_;  // the empty image: zero table, signature, no description
    std::vector<uint8_t> area_;
    size_t next_ = 0;
    CCRC crc_;
};

// Packs the files into the temporary image; the failure text if any.
std::string PackInto(Workspace& deck, const std::vector<SourceFile>& files,
                     const std::string& temp) {
    Packer packer;
    for (const SourceFile& file : files) {
        const std::string problem = packer.Add(deck, file);
        if (!problem.empty()) return problem;
    }
    if (temp.empty() || !packer.WriteTo(temp)) return ErrorText(kCantCreateTape);
    return {};
}

void SaveImage(Workspace& deck, const std::string& temp) {
    deck.RepaintMain();
    deck.dlgSave.FileName = "Untitled.tap";
    const bool chosen = deck.dlgSave.Execute();
    const bool saved = chosen && CopyFileTo(temp, deck.dlgSave.FileName);
    DeleteFileAt(temp);
    if (chosen && !saved) {
        deck.ReportFailure("Can't save TAPE: " + deck.dlgSave.FileName);
        return;
    }
    deck.Report(saved ? "File: " + NameWithoutFolder(deck.dlgSave.FileName) + " saved"
                      : "File not saved");
    deck.Report("Process complete");
}

}  // namespace

void BuildTapeImage(Workspace& deck) {
    const auto paths = ChooseFiles(deck.dlgOpen);
    if (!paths) return;
    deck.ClearLog();
    deck.Report("Adding files:");
    deck.Report("(File type: ANY)");

    const Choice choice = CheckChoice(*paths);
    if (!choice.problem.empty()) {
        deck.ReportFailure(choice.problem);
        return;
    }
    deck.LocateTempDir();
    const std::string temp = deck.TempPath(kTempImageName);
    const std::string problem = PackInto(deck, choice.files, temp);
    if (!problem.empty()) {
        if (!temp.empty()) DeleteFileAt(temp);
        deck.ReportFailure(problem);
        return;
    }
    SaveImage(deck, temp);
}
