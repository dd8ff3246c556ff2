// SPDX-License-Identifier: GPL-2.0-or-later
#include "file_header.h"

#include <array>
#include <cstdio>

namespace {

// Reads what a file's first bytes say of it and puts that into words for listings and dumps.
// FileTypeOf does the deciding: it yields a type byte only for a full 16-byte header, and the
// other functions build on its answer, so a set code is what lets them index the header bytes
// without a check of their own. Nothing is stored between calls.
constexpr uint8_t kNewApplicationProgram = 0x05;

// The types by their byte; an empty name is reserved.
constexpr std::array<const char*, 11> kTypeNames = {
    "ASCII file",
    "",
    "user relocatable module",
    "BASIC chain",
    "BASIC program",
    "new application program",
    "absolute system extension",
    "relocatable system extension",
    "editor document",
    "LISP",
    "end of file",
};

std::string Hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*Xh", digits, value);
    return text;
}

// Low byte first: 88 0A gives 0A88h, which is 2,696.
uint16_t Word(ByteSpan bytes, size_t at) {
    return static_cast<uint16_t>(bytes[at] | (bytes[at + 1] << 8));
}

std::string BytesAt(ByteSpan bytes, size_t at, size_t count) {
    std::string text;
    for (size_t i = at; i < at + count; ++i) {
        char pair[4];
        std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
        text += (text.empty() ? "" : " ") + std::string(pair);
    }
    return text;
}

}  // namespace

std::string GroupedNumber(uint64_t number) {
    std::string digits = std::to_string(number);
    // Commas go in from the right, so the positions still to come do not shift: "1234567" becomes
    // "1234,567", then "1,234,567". Stopping at three digits keeps "123456" from getting a leading
    // comma.
    for (size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
    return digits;
}

std::string FileType::Text() const {
    if (!size) return name;
    return name + ", " + GroupedNumber(*size) + (*size == 1 ? " byte" : " bytes");
}

FileType FileTypeOf(ByteSpan first_bytes) {
    if (first_bytes.size() < kFileHeaderSize || first_bytes[0] != 0x00 ||
        first_bytes[1] > kLastReservedType) {
        return {std::nullopt, "no header", std::nullopt};
    }
    const uint8_t code = first_bytes[1];
    // Codes 11 to 31 are past the table and code 1 has an empty name in it; both end as "reserved
    // type 01h" and the like, still with a code, unlike a file with no header.
    FileType type{code, code < kTypeNames.size() ? kTypeNames[code] : "", std::nullopt};
    if (type.name.empty()) type.name = "reserved type " + Hex(code, 2);
    if (code == kNewApplicationProgram) type.size = Word(first_bytes, 2);
    return type;
}

std::optional<uint8_t> ProtectionOf(const BlockView& header) {
    if (!header.IsHeader() || header.chunks.empty() || header.chunks[0].data.empty())
        return std::nullopt;
    return header.chunks[0].data[0];
}

std::string ProtectionText(std::optional<uint8_t> byte) {
    if (!byte) return "no protection byte";
    if (*byte == kProtected) return "protected";
    if (*byte == kNotProtected) return "not protected";
    return "protection byte " + Hex(*byte, 2);
}

std::string TypeAndProtection(const FileType& type, std::optional<uint8_t> protection) {
    return type.Text() + ", " + ProtectionText(protection);
}

std::vector<std::string> FileHeaderLines(ByteSpan first_bytes) {
    const FileType type = FileTypeOf(first_bytes);
    if (!type.code) return {"header      none"};
    std::vector<std::string> lines = {
        "header      " + BytesAt(first_bytes, 0, kFileHeaderSize),
        "type        " + BytesAt(first_bytes, 0, 2) + "  " + type.name};
    if (type.size) {
        lines.push_back("program     " + BytesAt(first_bytes, 2, 2) + "  " +
                        GroupedNumber(*type.size) + " bytes after the header, loaded at 0100h");
    }
    return lines;
}
