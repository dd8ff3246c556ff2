// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "progress.h"
#include "tape_image.h"

// Edits of a tape image value: add, remove, rename and move files, set the
// description, join tapes. The result is laid out exactly as Build lays out a
// new image (TapeLayout); every block an edit does not touch stays byte for
// byte as it was, damaged ones included, and the signature and description
// stay unless the edit is about them. An edit that does not fit the format is
// refused and the image given stays as it was. Edit an image read with
// DescriptionAs::kStored, so that its description is written back as it was.
// Positions count the files from 1, as `list` numbers them.

// A file on a tape: a header block and the data blocks after it, up to the
// next header block. Blocks before the first header block belong to no file.
struct TapeFile {
    std::optional<std::string> name;  // empty when the header block is cut off in its name
    int32_t first_block = 0;          // its header block, from 1
    int32_t blocks = 0;               // its header block included
};

std::vector<TapeFile> TapeFiles(const TapeImage& image);

// A file to go on a tape: its name (Windows-1252, no folder) and its bytes.
struct NewFile {
    std::string name;
    std::vector<uint8_t> bytes;
};

// The image edited, or why the edit was refused.
using EditResult = std::variant<TapeImage, Failure>;

// Adds the files in order, the first at position (the end when none), the rest after it.
EditResult AddFiles(const TapeImage& image, const std::vector<NewFile>& files,
                    std::optional<int32_t> position = std::nullopt);
EditResult RemoveFiles(const TapeImage& image, const std::vector<int32_t>& positions);
// Rewrites the file's header block under the new name, its protection byte
// kept and its checksum computed anew.
EditResult RenameFile(const TapeImage& image, int32_t position, const std::string& name);
// Moves the file so that it is the to-th file of the tape.
EditResult MoveFile(const TapeImage& image, int32_t from, int32_t to);
// The description as stored (Windows-1252, at most kDescriptionSize bytes, no zero byte).
EditResult SetDescription(const TapeImage& image, const std::string& text);
// One image holding every block of the tapes, in order, under the first tape's
// signature and description.
EditResult JoinTapes(const std::vector<TapeImage>& tapes);

// The positions of the files named, in the order named: each name is the first
// file of that name not already taken. A name not on the tape is refused.
std::variant<std::vector<int32_t>, Failure> FindFiles(const TapeImage& image,
                                                      const std::vector<std::string>& names);
// Why a name cannot go into a header block, if it cannot: empty, longer than
// kMaxNameLength, or holding a byte that is no Windows-1252 character.
std::optional<Failure> CheckName(const std::string& name);
