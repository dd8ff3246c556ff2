// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tape_blocks.h"

// The 16-byte header that every file saved by the Enterprise's operating
// system starts with: 00 and the file's type, then fields of that type (for a
// new application program, its size, low byte first). A file whose first bytes
// are none of these has no header.
inline constexpr size_t kFileHeaderSize = 16;
inline constexpr uint8_t kLastReservedType = 31;

struct FileType {
    std::optional<uint8_t> code;   // the type byte; nothing when the file has no header
    std::string name;              // "new application program", ..., or "no header"
    std::optional<uint16_t> size;  // a new application program's size, from the header

    // The name, and the size where the header gives one: "new application program, 2,696 bytes".
    std::string Text() const;
};

// What a file's first bytes (at least kFileHeaderSize of them, for a header) say it is.
FileType FileTypeOf(ByteSpan first_bytes);

// A header block's protection byte; nothing when the block is cut short before it.
std::optional<uint8_t> ProtectionOf(const BlockView& header);
// "protected", "not protected", any other value as "protection byte 5Ah", or "no protection byte".
std::string ProtectionText(std::optional<uint8_t> byte);

// What a file is, as the listing, the extraction and the deck show it:
// "new application program, 2,696 bytes, not protected".
std::string TypeAndProtection(const FileType& type, std::optional<uint8_t> protection);

// The header's fields, decoded, one line each: what `show --hex` prints above the dump.
std::vector<std::string> FileHeaderLines(ByteSpan first_bytes);

// A number with its thousands grouped: 2,696.
std::string GroupedNumber(uint64_t number);
