// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "tape_image.h"

// The blocks inside a tape image's data area. Every block starts with the
// identifier 0x00 0x6A and a kind byte: 0xFF for a header block, which holds
// one chunk (0xFF, the name length, the name), otherwise the chunk count of a
// data block. A chunk is a length byte (0 meaning 256), the data and its checksum,
// low byte first. Every chunk of a data block but the last holds 256 bytes, so
// chunk i is read at kBlockPrefix + kChunkStride * i whatever its neighbours say.

using ByteSpan = std::span<const uint8_t>;

inline constexpr uint8_t kBlockId[2] = {0x00, 0x6A};
inline constexpr uint8_t kHeaderKind = 0xFF;
inline constexpr size_t kBlockPrefix = 3;  // identifier and kind byte
inline constexpr size_t kChunkRoom = 256;
inline constexpr size_t kChunkOverhead = 3;  // length byte and checksum
inline constexpr size_t kChunkStride = kChunkRoom + kChunkOverhead;
inline constexpr size_t kChunksPerBlock = 16;
inline constexpr size_t kBlockDataRoom = kChunkRoom * kChunksPerBlock;
static_assert(kBlockPrefix + kChunksPerBlock * kChunkStride == kBlockRoom);
inline constexpr size_t kMaxNameLength = 253;
// A header block's protection byte, the first of its chunk: what Build writes is not protected.
inline constexpr uint8_t kProtected = 0x00;
inline constexpr uint8_t kNotProtected = 0xFF;

// The 16-bit chunk checksum of one chunk's data (at most kChunkRoom bytes):
// CRC-16 with polynomial 0x1021 and initial value 0, each byte's bits entering
// least significant first.
uint16_t ChunkChecksum(ByteSpan data);

// Blocks a file of the given size takes on a tape, header block included.
size_t BlocksForFile(uint64_t size);
// Appends the header block naming a file (at most kMaxNameLength bytes).
void AppendHeaderBlock(std::vector<uint8_t>& out, const std::string& name,
                       uint8_t protection = kNotProtected);
// Appends a data block carrying up to kBlockDataRoom bytes.
void AppendDataBlock(std::vector<uint8_t>& out, ByteSpan data);

// One chunk as a block's bytes describe it, every part within the data area.
struct ChunkView {
    size_t offset = 0;  // data-area offset of its length byte
    ByteSpan data;
    std::optional<uint16_t> stored;  // the checksum as written; empty when cut off

    bool Good() const { return stored && *stored == ChunkChecksum(data); }
};

// A block read from the data area. Reading stops at the end of the data area:
// cut_short then tells that the block's own bytes say it goes on beyond it.
struct BlockView {
    size_t start = 0;
    bool id_ok = false;
    bool cut_short = false;
    std::optional<uint8_t> kind;
    std::vector<ChunkView> chunks;  // a header block's single chunk, or the data chunks read
    // Header blocks only: the chunk length byte, and the name by its own length byte.
    uint8_t chunk_length = 0;
    std::optional<std::string> name;

    bool IsHeader() const { return kind == kHeaderKind; }
    // Whether the chunk length and the name length agree (chunk length - name length == 2).
    bool TagOk() const;
    // The data-area offset at which the chunks read end.
    size_t End() const;
};

// Reads the block starting at the data-area offset start; never reads outside area.
BlockView ReadBlock(ByteSpan area, int64_t start);

// A chunk mended by its checksum: whole now.
struct RepairedChunk {
    int32_t chunk = 0;  // from 1
    int32_t bits = 0;   // changed
};

// The verdict on a block, whoever judges it (a decoder, the listing, a
// merge): its identifier, whether it is cut short, its chunks and which of
// them (from 1) are bad or were repaired, and bytes left over after its last
// chunk. An empty block holds nothing to check.
struct BlockHealth {
    bool id_ok = true;
    bool cut_short = false;
    // Whose checksum does not match, or, the last, was cut off.
    std::vector<int32_t> bad_chunks = {};
    size_t bytes_after = 0;
    int32_t chunks = 0;   // read
    int32_t checked = 0;  // whose checksum was read and compared
    std::vector<RepairedChunk> repaired = {};

    bool Whole() const { return id_ok && Fits() && bad_chunks.empty(); }
    // The bytes hold the block they describe, no more, no less.
    bool Fits() const { return !cut_short && bytes_after == 0; }
    int32_t GoodChunks() const { return chunks - static_cast<int32_t>(bad_chunks.size()); }
    // The bad chunks whose checksum was there to compare.
    std::span<const int32_t> Mismatched() const {
        return std::span(bad_chunks)
            .first(bad_chunks.size() - static_cast<size_t>(chunks - checked));
    }
};

// The verdict on a block as read; what lies after its chunks is the caller's to judge.
BlockHealth HealthOf(const BlockView& view);
// The verdict on a block's bytes alone.
BlockHealth CheckBlockHealth(ByteSpan block);
