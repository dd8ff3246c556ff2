// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <variant>
#include <vector>

#include "failure.h"

// One byte as eight bit slots. Split puts the most significant bit into
// bit[0] and consumes value; Join weighs bit[0] as 1 and bit[7] as 128. The
// two run opposite ways, so both converters put a byte on tape LSB first.
struct BitByte {
    int32_t value = 0;
    int32_t bit[8] = {};

    void Split();
    void Join();
};

// The tape image file: a 512-byte header (block table, signature,
// description) and then the data area, the blocks back to back.
inline constexpr size_t kTableEntries = 32;
inline constexpr int32_t kMaxBlocks = kTableEntries - 1;
inline constexpr size_t kSignatureSize = 32;
inline constexpr size_t kDescriptionSize = 352;
inline constexpr size_t kTapeHeaderSize = 512;
inline constexpr char kTapeSignature[] = "ENTERPRISE 128K TAPE FILE       ";
// The largest block the format holds: 3 bytes and 16 chunks of 256 + 3.
inline constexpr int32_t kBlockRoom = 4147;

static_assert(sizeof(kTapeSignature) - 1 == kSignatureSize);
static_assert(4 * kTableEntries + kSignatureSize + kDescriptionSize == kTapeHeaderSize);

using TapeHeaderBytes = std::array<uint8_t, kTapeHeaderSize>;

// One tape image in memory. An image read by ReadTapeImage has a block table
// known to lie within the data area, in order.
struct TapeImage {
    // A new, empty image: zero table, the signature, no description, no data.
    TapeImage();

    bool HasSignature() const;
    // Blocks listed in the table: entries from 1 up to the first zero, at most 31.
    int32_t BlockCount() const;
    // Block k (from 1) within the data area; empty when k is not listed.
    std::span<const uint8_t> Block(int32_t k) const;
    // The description's text, up to its first zero byte.
    std::string DescriptionText() const;
    // Replaces the description's bytes, up to its first zero, by the ones shown.
    void TranslateDescription();

    // The header as it lies in the file, little-endian.
    TapeHeaderBytes EncodeHeader() const;
    void DecodeHeader(const TapeHeaderBytes& bytes);

    std::array<int32_t, kTableEntries> table{};
    std::array<char, kSignatureSize> signature{};
    std::array<char, kDescriptionSize> description{};
    std::vector<uint8_t> data;  // the data area
};

// The image, or why the file is none: Failure::kCantReadTape (the system's
// reason given), kInvalidTape, or kNotAnImage.
using TapeReadResult = std::variant<TapeImage, Failure>;

// Why a block stays out of an image.
enum class LeftOut {
    kEmpty,      // an empty first block: its zero entry would end the table
    kTableFull,  // the table holds kMaxBlocks
};

// The one rule for keeping a block: appends it to an image laid out from the
// start of its data area (a new image, or one this rule filled), or says why not.
std::optional<LeftOut> AppendBlock(TapeImage& image, std::span<const uint8_t> block);

// How a read image holds its description: translated for showing, or as it
// lies in the file, for an image to be edited and written back.
enum class DescriptionAs { kShown, kStored };

// A file's bytes as a tape image; any other file is taken whole as one block.
TapeReadResult ReadTapeImage(std::span<const uint8_t> file,
                             DescriptionAs description = DescriptionAs::kShown);
// The same, for the file at path (Windows-1252).
TapeReadResult LoadTapeImage(const std::string& path,
                             DescriptionAs description = DescriptionAs::kShown);
// Whether the file at path begins as a tape image, its signature in place.
bool HasTapeSignature(const std::string& path);
// Writes the image, header and data area, in place of path as WriteFileTo
// does; failed, with the old file as it was, when any part fails.
FileResult WriteTapeImage(const TapeImage& image, const std::string& path);

class Progress;

// Reads the image at path for an operation: clears the log and tells the
// file's name (as shown), description (translated) and type; a failure is told too.
std::optional<TapeImage> OpenTapeImage(const std::string& path, const std::string& shown_name,
                                       Progress& progress,
                                       DescriptionAs description = DescriptionAs::kShown);
