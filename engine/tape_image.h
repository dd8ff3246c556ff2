#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "file_io.h"
#include "workspace.h"

// One byte as eight bit slots. Split puts the most significant bit into
// Bit[0] and consumes Value; Join weighs Bit[0] as 1 and Bit[7] as 128. The
// two run opposite ways, so both converters put a byte on tape LSB first.
struct BitByte {
    int32_t Value = 0;
    int32_t Bit[8] = {};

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

// One tape image in memory. After the reading constructor, Loaded tells
// whether the image can be used; a loaded image's block table is known to
// lie within the data area, in order.
class TapeFormat {
public:
    // A new, empty image: zero table, the signature, no description, no data.
    TapeFormat();
    // Reads the image (or any other file, whole, as one block), reporting
    // its name, description and type through the deck.
    TapeFormat(Workspace& deck, const std::string& name);

    // Replaces the description's bytes, up to its first zero, by the ones shown.
    void TranslateDescription();
    // Blocks listed in the table: entries from 1 up to the first zero, at most 31.
    int32_t BlockCount() const;
    // Block k (from 1) within the data area; empty when k is not listed.
    std::span<const uint8_t> Block(int32_t k) const;
    // The description's text, up to its first zero byte.
    std::string DescriptionText() const;

    // The header as it lies in the file, little-endian.
    TapeHeaderBytes EncodeHeader() const;
    void DecodeHeader(const TapeHeaderBytes& bytes);

    BitByte Bits;
    std::string FileName;
    bool Loaded = false;
    int32_t BlockTable[kTableEntries] = {};
    char Signature[kSignatureSize] = {};
    char Description[kDescriptionSize] = {};
    FileHandle Handle;
    std::vector<uint8_t> Data;
    int32_t DataLength = 0;

private:
    bool HasSignature() const;
    bool TableFitsData(int64_t areaLength) const;
    void TakeWholeFile(int64_t length);
};
