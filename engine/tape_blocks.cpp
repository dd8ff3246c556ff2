// SPDX-License-Identifier: GPL-2.0-or-later
#include "tape_blocks.h"

#include <algorithm>
#include <array>

// CRC-16 by 0x1021 fed each byte from its least significant bit is the
// reflected CRC by 0x8408, reflected back.
uint16_t ChunkChecksum(ByteSpan data) {
    // Built once, on the first call. Entry i is the register after eight shifts starting from i,
    // so each data byte costs one lookup instead of eight steps.
    static const std::array<uint16_t, 256> table = [] {
        std::array<uint16_t, 256> t{};
        for (uint32_t i = 0; i < t.size(); ++i) {
            uint32_t c = i;
            for (int bit = 0; bit < 8; ++bit) c = c & 1 ? (c >> 1) ^ 0x8408 : c >> 1;
            t[i] = static_cast<uint16_t>(c);
        }
        return t;
    }();
    uint32_t crc = 0;
    // Bytes past kChunkRoom do not enter the checksum, and empty data gives 0.
    for (const uint8_t byte : data.first(std::min(data.size(), kChunkRoom)))
        crc = (crc >> 8) ^ table[(crc ^ byte) & 0xFF];
    // Bit 0 changes places with bit 15, bit 1 with bit 14 and so on: 0x0001 becomes 0x8000.
    uint32_t reflected = 0;
    for (int bit = 0; bit < 16; ++bit) reflected |= ((crc >> bit) & 1) << (15 - bit);
    return static_cast<uint16_t>(reflected);
}

// The 2 is the header block and the block after the last full one. 4095 bytes take 2 blocks; 4096
// take 3, because a completely full data block does not end a file.
size_t BlocksForFile(uint64_t size) { return static_cast<size_t>(size / kBlockDataRoom) + 2; }

namespace {

// data must hold 1 to kChunkRoom bytes: an empty chunk would get length byte 0, which reads back
// as 256. Both callers keep to this.
void AppendChunk(std::vector<uint8_t>& out, ByteSpan data) {
    const uint16_t checksum = ChunkChecksum(data);
    out.push_back(static_cast<uint8_t>(data.size()));  // 256 wraps to 0, as the format wants
    out.insert(out.end(), data.begin(), data.end());
    out.push_back(static_cast<uint8_t>(checksum & 0xFF));
    out.push_back(static_cast<uint8_t>(checksum >> 8));
}

}  // namespace

void AppendHeaderBlock(std::vector<uint8_t>& out, const std::string& name, uint8_t protection) {
    // Cut to 253, the name and the two bytes before it make at most 255, so a header's length byte
    // never wraps to 0.
    const size_t length = std::min(name.size(), kMaxNameLength);
    std::vector<uint8_t> chunk = {protection, static_cast<uint8_t>(length)};
    chunk.insert(chunk.end(), name.begin(), name.begin() + static_cast<ptrdiff_t>(length));
    out.insert(out.end(), std::begin(kBlockId), std::end(kBlockId));
    out.push_back(kHeaderKind);
    AppendChunk(out, chunk);
}

void AppendDataBlock(std::vector<uint8_t>& out, ByteSpan data) {
    // Bytes beyond the room are dropped without notice, so the caller splits a longer file itself.
    data = data.first(std::min(data.size(), kBlockDataRoom));
    out.insert(out.end(), std::begin(kBlockId), std::end(kBlockId));
    // Rounded up: 257 bytes make 2 chunks, of 256 and 1. The room limits this to 16, so it cannot
    // be mistaken for kHeaderKind; empty data gives 0 and no chunks.
    out.push_back(static_cast<uint8_t>((data.size() + kChunkRoom - 1) / kChunkRoom));
    for (size_t at = 0; at < data.size(); at += kChunkRoom) {
        AppendChunk(out, data.subspan(at, std::min(kChunkRoom, data.size() - at)));
    }
}

bool BlockView::TagOk() const {
    // The 2 counts the protection and name length bytes: a 3-letter name needs a chunk length of
    // 5. The subtraction is signed because a damaged name length can exceed the chunk's.
    return name && static_cast<int>(chunk_length) - static_cast<int>(name->size()) == 2;
}

size_t BlockView::End() const {
    if (chunks.empty()) return start + kBlockPrefix;
    const ChunkView& last = chunks.back();
    // With a cut-off checksum this can lie past the area, so it is a true end only when cut_short
    // is false.
    return last.offset + 1 + last.data.size() + 2;
}

namespace {

// Bounds-checked reads of the data area at absolute offsets.
class AreaReader {
public:
    explicit AreaReader(ByteSpan area) : area_(area) {}

    std::optional<uint8_t> Byte(size_t at) const {
        if (at >= area_.size()) return std::nullopt;
        return area_[at];
    }
    std::optional<ByteSpan> Run(size_t at, size_t count) const {
        // The first test keeps the subtraction from going below zero, and subtracting instead of
        // adding at and count keeps a huge count from overflowing.
        if (at > area_.size() || count > area_.size() - at) return std::nullopt;
        return area_.subspan(at, count);
    }
    std::optional<uint16_t> Word(size_t at) const {
        const auto low = Byte(at), high = Byte(at + 1);
        if (!low || !high) return std::nullopt;
        return static_cast<uint16_t>(*low | (*high << 8));
    }

private:
    ByteSpan area_;
};

// The chunk whose length byte is at offset at; empty when its data runs past the area.
std::optional<ChunkView> ReadChunk(const AreaReader& reader, size_t at) {
    const auto length = reader.Byte(at);
    if (!length) return std::nullopt;
    const size_t size = *length == 0 ? kChunkRoom : *length;
    const auto data = reader.Run(at + 1, size);
    if (!data) return std::nullopt;
    // A chunk whose data is complete is returned even if its checksum is cut off; stored is then
    // empty.
    return ChunkView{at, *data, reader.Word(at + 1 + size)};
}

void ReadHeader(const AreaReader& reader, BlockView& block) {
    const auto chunk_length = reader.Byte(block.start + 3);
    const auto name_length = reader.Byte(block.start + 5);
    const auto name = name_length ? reader.Run(block.start + 6, *name_length) : std::nullopt;
    const auto chunk = ReadChunk(reader, block.start + 3);
    // The name is read by its own length, independently of the chunk, so either can be missing
    // alone. Whatever was read is still kept below.
    if (!chunk_length || !name || !chunk || !chunk->stored) block.cut_short = true;
    if (chunk_length) block.chunk_length = *chunk_length;
    if (name) block.name = std::string(name->begin(), name->end());
    if (chunk) block.chunks.push_back(*chunk);
}

void ReadData(const AreaReader& reader, BlockView& block) {
    for (size_t i = 0; i < *block.kind; ++i) {
        const auto chunk = ReadChunk(reader, block.start + kBlockPrefix + kChunkStride * i);
        if (!chunk) {
            block.cut_short = true;
            return;
        }
        // Added before the checksum test, so a chunk without its checksum still counts as read. It
        // can only be the last, which BlockHealth::Mismatched relies on when it drops the tail of
        // bad_chunks.
        block.chunks.push_back(*chunk);
        if (!chunk->stored) {
            block.cut_short = true;
            return;
        }
    }
}

}  // namespace

BlockView ReadBlock(ByteSpan area, int64_t start) {
    BlockView block;
    // The sign is tested first, as a negative start would turn into a huge unsigned one. A start
    // equal to the area's size passes and ends as cut short for want of a kind byte.
    if (start < 0 || static_cast<uint64_t>(start) > area.size()) {
        block.start = area.size();
        block.cut_short = true;
        return block;
    }
    block.start = static_cast<size_t>(start);
    const AreaReader reader(area);
    block.id_ok =
        reader.Byte(block.start) == kBlockId[0] && reader.Byte(block.start + 1) == kBlockId[1];
    block.kind = reader.Byte(block.start + 2);
    if (!block.kind) {
        block.cut_short = true;
    } else if (block.IsHeader()) {
        ReadHeader(reader, block);
    } else {
        ReadData(reader, block);
    }
    return block;
}

BlockHealth HealthOf(const BlockView& view) {
    BlockHealth health{view.id_ok, view.cut_short};
    health.chunks = static_cast<int32_t>(view.chunks.size());
    for (size_t i = 0; i < view.chunks.size(); ++i) {
        health.checked += view.chunks[i].stored.has_value();
        if (!view.chunks[i].Good()) health.bad_chunks.push_back(static_cast<int32_t>(i + 1));
    }
    return health;
}

BlockHealth CheckBlockHealth(ByteSpan block) {
    // The default verdict is whole, with no chunks counted.
    if (block.empty()) return {};
    const BlockView view = ReadBlock(block, 0);
    BlockHealth health = HealthOf(view);
    if (!view.cut_short && view.End() < block.size())
        health.bytes_after = block.size() - view.End();
    return health;
}
