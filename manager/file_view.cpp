// SPDX-License-Identifier: GPL-2.0-or-later
#include "file_view.h"

#include <algorithm>
#include <cstdio>

#include "codepage.h"
#include "file_header.h"
#include "tape_blocks.h"
#include "tape_listing.h"

namespace {

// Gathers one file's bytes from the data blocks of a checked tape and renders them as text lines.
// The tape check supplies the name, protection, faults and block positions, so damage is described
// but does not keep bytes out. The dump works from the gathered view alone and needs no tape.
constexpr size_t kBytesPerLine = 16;

std::string DumpLine(ByteSpan bytes, size_t at) {
    char part[24];
    std::snprintf(part, sizeof part, "%08zX ", at);
    std::string hex = part, text;
    for (size_t i = 0; i < kBytesPerLine; ++i) {
        if (i % 8 == 0) hex += ' ';
        // Past the end, three spaces stand in for two digits and a space, so the text column of a
        // short last line still lines up.
        if (at + i >= bytes.size()) {
            hex += "   ";
            continue;
        }
        const uint8_t byte = bytes[at + i];
        std::snprintf(part, sizeof part, "%02X ", byte);
        hex += part;
        text += byte >= 0x20 && byte < 0x7F ? static_cast<char>(byte) : '.';
    }
    return hex + " |" + text + "|";
}

}  // namespace

FileView ViewFile(const TapeImage& tape, int32_t position) {
    const TapeListing listing = CheckTape(tape);
    FileView view;
    // Testing for below 1 first keeps a negative position from becoming a huge size_t. An
    // out-of-range position gives an empty view.
    if (position < 1 || static_cast<size_t>(position) > listing.files.size()) return view;
    const FileCheck& file = listing.files[static_cast<size_t>(position - 1)];
    view.name = file.name;
    view.protection = file.protection;
    view.faults = file.faults;
    // Counting from 1 steps over the header block: with header_block 4 and data_blocks 2, blocks 5
    // and 6 are read.
    for (size_t k = 1; k <= file.data_blocks; ++k) {
        for (const ChunkView& chunk : listing.blocks[file.header_block + k].view.chunks)
            view.bytes.insert(view.bytes.end(), chunk.data.begin(), chunk.data.end());
    }
    return view;
}

std::string DamageText(const FileView& file) {
    std::string text;
    for (const std::string& fault : file.faults) text += (text.empty() ? "" : ", ") + fault;
    return text;
}

std::vector<std::string> HexDump(const FileView& file) {
    std::vector<std::string> lines = {
        "name        " + EscapeControlBytes(file.name),
        "size        " + GroupedNumber(file.bytes.size()) +
            (file.bytes.size() == 1 ? " byte" : " bytes"),
        "protection  " + ProtectionText(file.protection),
    };
    if (!file.faults.empty()) lines.push_back("damaged     " + DamageText(file));
    for (const std::string& line : FileHeaderLines(file.bytes)) lines.push_back(line);
    lines.emplace_back();
    // A file of 40 bytes gives lines at offsets 0, 16 and 32, the last with 8 bytes; an empty file
    // gives none.
    for (size_t at = 0; at < file.bytes.size(); at += kBytesPerLine)
        lines.push_back(DumpLine(file.bytes, at));
    return lines;
}
