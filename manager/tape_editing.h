// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "progress.h"
#include "tape_edit.h"

// The edits of tape_edit.h on an image file: each opens the image (telling
// its name, description and type as every operation does), makes the edit,
// tells what it did and writes the result in place of the output file, beside
// it first and put in place only when complete. A refused edit writes nothing.
// Names and paths are Windows-1252.

// An edit holds the image it reads against other runs' edits until its
// result is in place (EditLock), waiting up to kEditWaitMs for one before it.
// Bytes of the data area outside every block are not laid out again: an edit
// that would lose them is refused unless drop_outside says to.
struct EditTarget {
    std::string path;        // the image read
    std::string shown_name;  // the image as the log names it
    std::string output;      // the file written: path itself for an edit in place
    bool drop_outside = false;
};
inline constexpr int kEditWaitMs = 10000;

// The bytes of the image's data area that lie in no block.
uint64_t BytesOutsideBlocks(const TapeImage& image);

// The files to add, each named after its path less the folder, read whole
// once the names are known to go onto a tape and the sizes to fit beside the
// blocks there; the first that cannot, refuses.
std::variant<std::vector<NewFile>, Failure> ReadNewFiles(const std::vector<std::string>& paths,
                                                         int32_t blocks_there);

// Adds the files, named after their paths less the folder, at the file
// position (from 1; the end when none).
Outcome AddToTape(const EditTarget& target, const std::vector<std::string>& files,
                  std::optional<int32_t> position, Progress& progress);
Outcome RemoveFromTape(const EditTarget& target, const std::vector<std::string>& names,
                       Progress& progress);
Outcome RenameOnTape(const EditTarget& target, const std::string& from, const std::string& to,
                     Progress& progress);
Outcome MoveOnTape(const EditTarget& target, const std::string& name, int32_t position,
                   Progress& progress);
Outcome DescribeTape(const EditTarget& target, const std::string& text, Progress& progress);
// One image holding the files of the inputs, in order, written to output.
Outcome JoinTapeFiles(const std::vector<std::string>& inputs, const std::string& output,
                      Progress& progress, bool drop_outside = false);
