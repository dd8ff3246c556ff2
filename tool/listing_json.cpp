// SPDX-License-Identifier: GPL-2.0-or-later
#include "listing_json.h"

#include <cstdio>
#include <span>
#include <vector>

#include "codepage.h"

namespace {

// Conversion comes first: JsonString recognises C1 controls by their UTF-8 pair, which single
// Windows-1252 bytes do not have.
std::string Name(const std::string& win1252) { return JsonString(Win1252ToUtf8(win1252)); }

std::string Strings(const std::vector<std::string>& texts) {
    std::string out = "[";
    // The separator goes before every element but the first, so an empty list gives [].
    for (size_t i = 0; i < texts.size(); ++i) out += (i ? ", " : "") + Name(texts[i]);
    return out + "]";
}

// std::to_string would give 1 or 0, which JSON reads as numbers.
std::string Bool(bool value) { return value ? "true" : "false"; }

std::string Block(const BlockCheck& check) {
    std::string out = "{\"number\": " + std::to_string(check.number) +
                      ", \"offset\": " + std::to_string(check.offset) +
                      ", \"length\": " + std::to_string(check.length);
    const BlockView& view = check.view;
    // Headers are tested first, so *view.kind is read as a chunk count only for other blocks; a
    // block with no kind at all is empty. A header without a name gets null.
    if (view.IsHeader()) {
        out += ", \"kind\": \"header\", \"name\": " + (view.name ? Name(*view.name) : "null");
    } else if (view.kind) {
        out += ", \"kind\": \"data\", \"chunks\": " + std::to_string(*view.kind) +
               ", \"bytes\": " + std::to_string(check.data_bytes);
    } else {
        out += ", \"kind\": \"empty\"";
    }
    // These fields follow for all three kinds, so a reader of the JSON finds them whatever the
    // kind.
    return out + ", \"verified\": " + std::to_string(check.health.checked) +
           ", \"bad_chunks\": " + JsonNumbers(check.health.Mismatched()) +
           ", \"problems\": " + Strings(check.problems) +
           ", \"file_damaged\": " + Bool(check.file_damaged) + ", \"ok\": " + Bool(check.Ok()) +
           "}";
}

template <typename T>
std::string NumberOrNull(const std::optional<T>& number) {
    // std::to_string promotes small integers, so a byte of 65 prints as 65 and not as A.
    return number ? std::to_string(*number) : "null";
}

std::string File(const FileCheck& file) {
    return "{\"number\": " + std::to_string(file.number) + ", \"name\": " + Name(file.name) +
           ", \"size\": " + std::to_string(file.size) + ", \"type\": " + Name(file.type.name) +
           ", \"type_code\": " + NumberOrNull(file.type.code) +
           ", \"program_size\": " + NumberOrNull(file.type.size) +
           ", \"protection\": " + Name(ProtectionText(file.protection)) +
           ", \"protection_byte\": " + NumberOrNull(file.protection) +
           ", \"faults\": " + Strings(file.faults) + ", \"ok\": " + Bool(file.faults.empty()) + "}";
}

template <typename T, typename F>
std::string List(const std::vector<T>& items, F item) {
    // An empty list stays on one line; otherwise each item has its own, indented by four spaces,
    // with a comma after all but the last.
    if (items.empty()) return "[]";
    std::string out = "[\n";
    for (size_t i = 0; i < items.size(); ++i) {
        out += "    " + item(items[i]) + (i + 1 < items.size() ? ",\n" : "\n");
    }
    return out + "  ]";
}

}  // namespace

std::string JsonString(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        const auto byte = static_cast<unsigned char>(c);
        // Zero past the end: a 0xC2 as the last byte fails the C1 test and is copied as it is.
        const auto next = i + 1 < text.size() ? static_cast<unsigned char>(text[i + 1]) : 0;
        if (byte == 0xC2 && next >= 0x80 && next <= 0x9F) {
            // A C1 control (U+0080 to U+009F), as Windows-1252's unassigned bytes become.
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", next);
            out += escaped;
            // The pair is one character, so its second byte is skipped.
            ++i;
        } else if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (byte < 0x20 || byte == 0x7F) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04X", byte);
            out += escaped;
        } else {
            // Multi-byte UTF-8 other than the C1 pairs passes through byte by byte.
            out += c;
        }
    }
    return out + "\"";
}

std::string ListingJson(const TapeListing& listing, const std::string& utf8_name) {
    // utf8_name goes to JsonString directly, being UTF-8 already: Name would convert it twice. The
    // tape's own texts go through Name, and an empty description is null.
    return "{\n  \"tape\": " + JsonString(utf8_name) +
           ",\n  \"type\": " + (listing.tape_image ? "\"EP TAPE\"" : "\"UNKNOWN\"") +
           ",\n  \"description\": " +
           (listing.description.empty() ? "null" : Name(listing.description)) +
           ",\n  \"data_area_length\": " + std::to_string(listing.area_length) +
           ",\n  \"blocks\": " + List(listing.blocks, Block) +
           ",\n  \"files\": " + List(listing.files, File) +
           ",\n  \"problems\": " + Strings(listing.problems) +
           ",\n  \"result\": {\"ok\": " + Bool(listing.Ok()) +
           ", \"files\": " + std::to_string(listing.files.size()) +
           ", \"blocks\": " + std::to_string(listing.blocks.size()) +
           ", \"checksums\": " + std::to_string(listing.checksums) +
           ", \"bad_checksums\": " + std::to_string(listing.bad_checksums) +
           ", \"structure_problems\": " + std::to_string(listing.StructureProblems()) + "}\n}\n";
}
