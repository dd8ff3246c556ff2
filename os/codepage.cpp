// SPDX-License-Identifier: GPL-2.0-or-later
#include "codepage.h"

#include <array>
#include <cstdint>

namespace {

// Code points of the bytes 0x80 to 0x9F; every other byte is its own code point.
constexpr std::array<char32_t, 32> kHighTable = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

char32_t CodePointOf(unsigned char byte) {
    return byte >= 0x80 && byte <= 0x9F ? kHighTable[byte - 0x80] : byte;
}

// Inverse of CodePointOf. The table is searched for whatever the direct ranges leave: U+20AC sits
// at index 0 and gives 0x80, while U+0080 is in neither place and gives empty.
std::optional<unsigned char> ByteOf(char32_t cp) {
    if (cp < 0x80 || (cp >= 0xA0 && cp <= 0xFF)) return static_cast<unsigned char>(cp);
    for (unsigned i = 0; i < kHighTable.size(); ++i)
        if (kHighTable[i] == cp) return static_cast<unsigned char>(0x80 + i);
    return std::nullopt;
}

// Three bytes are the longest form written, which is enough because callers pass only
// CodePointOf's results, none above U+2122. U+20AC becomes E2 82 AC.
void AppendUtf8(std::string& out, char32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// Decodes one UTF-8 sequence at text[pos], advancing pos; empty when malformed.
std::optional<char32_t> NextCodePoint(const std::string& text, size_t& pos) {
    const auto lead = static_cast<unsigned char>(text[pos++]);
    if (lead < 0x80) return lead;
    int extra = lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    if (extra < 0 || lead > 0xF4 || pos + extra > text.size()) return std::nullopt;
    // Keeps the lead's payload bits: the mask is 0x1F, 0x0F or 0x07 for one, two or three
    // continuation bytes.
    char32_t cp = lead & (0x3F >> extra);
    for (int i = 0; i < extra; ++i) {
        const auto next = static_cast<unsigned char>(text[pos++]);
        // pos is already past the offending byte here, so a caller that goes on after a failure
        // has to set it again from its own start.
        if ((next & 0xC0) != 0x80) return std::nullopt;
        cp = (cp << 6) | (next & 0x3F);
    }
    // The smallest code point that needs each length, indexed by extra: C0 AF would decode to
    // 0x2F, below 0x80, and is refused.
    static constexpr char32_t kSmallest[] = {0, 0x80, 0x800, 0x10000};
    if (cp < kSmallest[extra]) return std::nullopt;  // overlong form
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
    return cp;
}

// The kept disk bytes from pos on, pos moved past them.
std::string KeptBytes(const std::string& text, size_t& pos) {
    std::string bytes;
    // A kept pair is two bytes long and only its second goes into the result: 81 C4 81 80 yields
    // C4 80.
    for (; pos < text.size() && IsKeptDiskByte(text, pos); pos += 2) bytes += text[pos + 1];
    return bytes;
}

}  // namespace

std::string Win1252ToUtf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) AppendUtf8(out, CodePointOf(static_cast<unsigned char>(c)));
    return out;
}

std::optional<std::string> Utf8ToWin1252(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        const auto cp = NextCodePoint(text, pos);
        if (!cp) return std::nullopt;
        const auto byte = ByteOf(*cp);
        if (!byte) return std::nullopt;
        out += static_cast<char>(*byte);
    }
    return out;
}

std::string PathFromDisk(const std::string& disk) {
    std::string out;
    out.reserve(disk.size());
    for (size_t pos = 0; pos < disk.size();) {
        const size_t start = pos;
        const auto cp = NextCodePoint(disk, pos);
        // kDiskByte itself is always kept, so that it reads back unambiguously.
        const auto byte = cp && *cp != 0x81 ? ByteOf(*cp) : std::nullopt;
        if (byte) {
            out += static_cast<char>(*byte);
            continue;
        }
        if (!cp) pos = start + 1;  // not UTF-8: only the first byte is taken as it is
        // The bytes kept here are 0x80 or above, as IsKeptDiskByte demands, since ASCII always
        // decodes and maps. U+0100, C4 80 on disk, is held as 81 C4 81 80.
        for (size_t i = start; i < pos; ++i) {
            out += kDiskByte;
            out += disk[i];
        }
    }
    return out;
}

std::string PathToDisk(const std::string& path) {
    std::string out;
    out.reserve(path.size());
    for (size_t pos = 0; pos < path.size();) {
        if (IsKeptDiskByte(path, pos)) {
            out += KeptBytes(path, pos);
        } else {
            // A 0x81 with no high byte after it lands here too and is written as U+0081, C2 81.
            AppendUtf8(out, CodePointOf(static_cast<unsigned char>(path[pos++])));
        }
    }
    return out;
}

// pos must stand at the start of a unit, as a front-to-back scan ensures: a kept byte may itself
// be 0x81, so the second half of a pair can look like a marker.
bool IsKeptDiskByte(const std::string& text, size_t pos) {
    return text[pos] == kDiskByte && pos + 1 < text.size() &&
           static_cast<unsigned char>(text[pos + 1]) >= 0x80;
}

std::string ScreenText(const std::string& text) {
    static constexpr char kReplacement[] = "\uFFFD";
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size();) {
        if (!IsKeptDiskByte(text, pos)) {
            AppendUtf8(out, CodePointOf(static_cast<unsigned char>(text[pos++])));
            continue;
        }
        // The whole run is gathered before decoding because one character's bytes are spread over
        // several pairs.
        const std::string bytes = KeptBytes(text, pos);
        for (size_t at = 0; at < bytes.size();) {
            const size_t start = at;
            const auto cp = NextCodePoint(bytes, at);
            // Bytes in a run are 0x80 or above, so a decoded value below 0xA0 is a C1 control.
            if (cp && *cp >= 0xA0) {
                out.append(bytes, start, at - start);
            } else {
                out += kReplacement;
                // Only one byte is given up, so a cut-off E2 82 shows as two replacements.
                at = start + 1;
            }
        }
    }
    return out;
}

std::string EscapeControlBytes(const std::string& text, bool keep_disk_bytes) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (size_t pos = 0; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (keep_disk_bytes && IsKeptDiskByte(text, pos)) {
            // The increment here and the loop's own together step over both bytes of the pair.
            out.append(text, pos++, 2);
            continue;
        }
        const auto byte = static_cast<unsigned char>(c);
        const bool control = byte < 0x20 || byte == 0x7F || byte == 0x81 || byte == 0x8D ||
                             byte == 0x8F || byte == 0x90 || byte == 0x9D;
        if (control) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

// Escaping comes first because it works on Windows-1252 bytes: after ScreenText, U+00C1 would be
// C3 81, and its 81 would be escaped as a control.
std::string TerminalText(const std::string& text) {
    return ScreenText(EscapeControlBytes(text, true));
}
