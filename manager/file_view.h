// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tape_image.h"

// One file of a tape as `vori-tape show` and the deck's View... show it: its
// bytes as the tape holds them (damaged chunks included, as extract writes
// them) and, for the hex dump, its header's fields decoded above the bytes.
struct FileView {
    std::string name;
    std::optional<uint8_t> protection;
    std::vector<uint8_t> bytes;
    std::vector<std::string> faults;  // where it is damaged, as `list` names them
};

// The file at position (from 1, as FindFiles gives it).
FileView ViewFile(const TapeImage& tape, int32_t position);

// Where it is damaged: "block 5 chunk 2, last data block missing"; empty when it is not.
std::string DamageText(const FileView& file);

// The dump's lines: name, size, protection byte and the header's fields, a blank
// line, then 16 bytes a line: offset, the bytes in hex, and as text ("." for
// what is not printable ASCII). Windows-1252.
std::vector<std::string> HexDump(const FileView& file);
