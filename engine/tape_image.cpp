// SPDX-License-Identifier: GPL-2.0-or-later
#include "tape_image.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "file_io.h"
#include "progress.h"

namespace {

// Holds a tape image in memory and carries it between its file and the rest of the engine. Table
// entry k is the end of block k and the start of block k + 1, so two neighbouring entries locate a
// block and a zero entry ends the list. LoadTapeImage judges a file by its header and size before
// reading it whole, then passes the bytes to ReadTapeImage, which checks the table before
// returning an image. OpenTapeImage wraps this with progress events, while AppendBlock and
// WriteTapeImage serve the way back to a file.
constexpr size_t kSignatureOffset = 4 * kTableEntries;
constexpr size_t kDescriptionOffset = kSignatureOffset + kSignatureSize;
// Offsets in the table are 32-bit.
constexpr int64_t kLargestArea = std::numeric_limits<int32_t>::max();
// An image holds 31 blocks of at most kBlockRoom bytes; twice that leaves room
// for bytes outside them. A larger file with the signature is no image, and is
// refused before it is read whole.
constexpr int64_t kLargestImageArea = 2 * int64_t{kMaxBlocks} * kBlockRoom;

// A description byte as the file has it and the byte that replaces it; bytes without an entry stay
// as they are.
struct Translation {
    uint8_t stored;
    uint8_t shown;
};

constexpr Translation kDescriptionTranslations[] = {
    {0x81, 0xFC}, {0x82, 0xE1}, {0x93, 0xF4}, {0x94, 0xF6}, {0x96, 0xFB},
    {0xA0, 0xE1}, {0xA1, 0xCD}, {0xA2, 0xF3}, {0xA3, 0xFA},
};

// A file shorter than the header is padded with zeros, so the signature can be tested before the
// length is.
TapeHeaderBytes HeaderOf(std::span<const uint8_t> file) {
    TapeHeaderBytes header{};
    std::copy_n(file.begin(), std::min(file.size(), header.size()), header.begin());
    return header;
}

// Entries may repeat (an empty block) but not fall, and none may pass the area. For an area of
// 100, the table 0, 40, 90, 0 holds two blocks; 0, 40, 30 is refused. As entry 0 is not negative,
// no later one can be either.
bool TableFitsData(const TapeImage& image, int64_t area_length) {
    if (image.table[0] < 0 || image.table[0] > area_length) return false;
    const int32_t blocks = image.BlockCount();
    for (int32_t k = 1; k <= blocks; ++k) {
        if (image.table[k] < image.table[k - 1] || image.table[k] > area_length) return false;
    }
    return true;
}

}  // namespace

void BitByte::Split() {
    int32_t weight = 128;
    // Expects value in 0 to 255 and leaves it at 0. For 5, slots 5 and 7 are set.
    for (int32_t& slot : bit) {
        slot = value / weight > 0 ? 1 : 0;
        if (slot) value -= weight;
        weight /= 2;
    }
}

void BitByte::Join() {
    value = 0;
    // Slots 5 and 7, as Split leaves them for 5, give 32 + 128 = 160: the byte with its bits
    // reversed.
    for (int i = 0; i < 8; ++i) value += bit[i] << i;
}

// Copies exactly kSignatureSize bytes, leaving out the literal's closing zero.
TapeImage::TapeImage() { std::memcpy(signature.data(), kTapeSignature, kSignatureSize); }

bool TapeImage::HasSignature() const {
    return std::memcmp(signature.data(), kTapeSignature, kSignatureSize) == 0;
}

int32_t TapeImage::BlockCount() const {
    int32_t count = 0;
    while (count < kMaxBlocks && table[count + 1] != 0) ++count;
    return count;
}

std::optional<LeftOut> AppendBlock(TapeImage& image, std::span<const uint8_t> block) {
    // Later empty blocks are kept: they repeat the previous end offset, which is not zero once
    // there is data.
    if (block.empty() && image.data.empty()) return LeftOut::kEmpty;
    const int32_t count = image.BlockCount();
    if (count == kMaxBlocks) return LeftOut::kTableFull;
    image.data.insert(image.data.end(), block.begin(), block.end());
    // Only the end is stored. The block's start is the entry before, so data must end where the
    // last listed block ends when this is called.
    image.table[static_cast<size_t>(count) + 1] = static_cast<int32_t>(image.data.size());
    return std::nullopt;
}

std::span<const uint8_t> TapeImage::Block(int32_t k) const {
    if (k < 1 || k > BlockCount()) return {};
    const int32_t start = table[k - 1];
    const int32_t end = table[k];
    // Checked again here because table and data are open to change and DecodeHeader fills the
    // table unchecked.
    if (start < 0 || end < start || static_cast<size_t>(end) > data.size()) return {};
    return {data.data() + start, static_cast<size_t>(end - start)};
}

std::string TapeImage::DescriptionText() const {
    // A description may fill its whole field without a zero byte, so the search is bounded.
    return std::string(description.data(), strnlen(description.data(), kDescriptionSize));
}

// No replacement byte is itself a stored code, so running this twice changes nothing more. It
// cannot be undone, since two stored codes become 0xE1; an image to be written back needs
// DescriptionAs::kStored.
void TapeImage::TranslateDescription() {
    for (char& byte : description) {
        if (byte == 0) return;
        for (const auto& translation : kDescriptionTranslations) {
            if (static_cast<uint8_t>(byte) == translation.stored) {
                byte = static_cast<char>(translation.shown);
                break;
            }
        }
    }
}

TapeHeaderBytes TapeImage::EncodeHeader() const {
    TapeHeaderBytes bytes{};
    for (size_t i = 0; i < kTableEntries; ++i) {
        // Shifting an unsigned value fixes the byte order whatever the machine's own.
        const auto entry = static_cast<uint32_t>(table[i]);
        for (size_t b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<uint8_t>(entry >> (8 * b));
    }
    std::memcpy(bytes.data() + kSignatureOffset, signature.data(), kSignatureSize);
    std::memcpy(bytes.data() + kDescriptionOffset, description.data(), kDescriptionSize);
    return bytes;
}

void TapeImage::DecodeHeader(const TapeHeaderBytes& bytes) {
    for (size_t i = 0; i < kTableEntries; ++i) {
        uint32_t entry = 0;
        for (size_t b = 0; b < 4; ++b) entry |= uint32_t{bytes[4 * i + b]} << (8 * b);
        table[i] = static_cast<int32_t>(entry);
    }
    std::memcpy(signature.data(), bytes.data() + kSignatureOffset, kSignatureSize);
    std::memcpy(description.data(), bytes.data() + kDescriptionOffset, kDescriptionSize);
}

TapeReadResult ReadTapeImage(std::span<const uint8_t> file, DescriptionAs description) {
    const auto length = static_cast<int64_t>(file.size());
    TapeImage image;
    image.DecodeHeader(HeaderOf(file));
    if (!image.HasSignature()) {
        if (length > kLargestArea) return Failure::NotAnImage();
        // DecodeHeader has filled the image with the file's first bytes, so it starts afresh. The
        // zeroed signature keeps HasSignature false for the caller, and an empty file ends up with
        // no blocks.
        image = TapeImage();
        image.table[1] = static_cast<int32_t>(length);
        image.signature.fill(0);
        image.data.assign(file.begin(), file.end());
        return image;
    }
    // A damaged header must never lead a consumer outside the data area.
    const int64_t area = length - int64_t{kTapeHeaderSize};
    // The area is negative when a file has the signature but ends before the header does.
    if (area < 0 || area > kLargestImageArea || !TableFitsData(image, area))
        return Failure::InvalidTape();
    if (description == DescriptionAs::kShown) image.TranslateDescription();
    image.data.assign(file.begin() + kTapeHeaderSize, file.end());
    return image;
}

TapeReadResult LoadTapeImage(const std::string& path, DescriptionAs description) {
    FileHandle file = FileHandle::OpenRead(path);
    const int64_t length = file.SeekToEnd();
    std::vector<uint8_t> bytes(kTapeHeaderSize);
    // A failed seek or length query becomes -1 like a failed read. A short read is no failure: the
    // buffer's remaining zeros stand in for the header's rest.
    const int64_t header_read =
        length < 0 || file.SeekFromStart(0) != 0 ? -1 : file.Read(bytes.data(), bytes.size());
    if (header_read < 0) return Failure::CantReadTape().Because(SystemError::Last());
    // A file too large for the table is judged by its header alone, not read whole.
    TapeImage probe;
    probe.DecodeHeader(HeaderOf(bytes));
    const int64_t area = probe.HasSignature() ? length - int64_t{kTapeHeaderSize} : length;
    // This limit, 257114 bytes, applies only with the signature; other files may be as large as a
    // table entry can express.
    if (probe.HasSignature() && area > kLargestImageArea) return Failure::InvalidTape();
    if (area > kLargestArea) return Failure::NotAnImage();
    // This can also shrink the buffer, for a file shorter than a header. The file is then read
    // again from its start.
    bytes.resize(static_cast<size_t>(length));
    if (file.SeekFromStart(0) != 0 || !file.ReadExactly(bytes.data(), bytes.size())) {
        return Failure::CantReadTape().Because(SystemError::Last());
    }
    return ReadTapeImage(bytes, description);
}

bool HasTapeSignature(const std::string& path) {
    FileHandle file = FileHandle::OpenRead(path);
    std::vector<uint8_t> bytes(kTapeHeaderSize);
    if (file.Read(bytes.data(), bytes.size()) < 0) return false;
    TapeImage probe;
    probe.DecodeHeader(HeaderOf(bytes));
    return probe.HasSignature();
}

FileResult WriteTapeImage(const TapeImage& image, const std::string& path) {
    const TapeHeaderBytes header = image.EncodeHeader();
    return WriteFileTo(path, [&](FileHandle& file) {
        return file.Write(header.data(), header.size()) &&
               file.Write(image.data.data(), image.data.size());
    });
}

std::optional<TapeImage> OpenTapeImage(const std::string& path, const std::string& shown_name,
                                       Progress& progress, DescriptionAs description) {
    progress.Emit(event::LogCleared{});
    progress.Emit(event::FileOpened{shown_name});
    TapeReadResult read = LoadTapeImage(path, description);
    if (auto* image = std::get_if<TapeImage>(&read)) {
        // The description is translated in a separate image, so one opened as kStored is returned
        // with its own bytes intact.
        TapeImage shown;
        shown.description = image->description;
        if (description == DescriptionAs::kStored) shown.TranslateDescription();
        if (image->HasSignature()) progress.Emit(event::TapeDescribed{shown.DescriptionText()});
        progress.Emit(event::FileTypeFound{image->HasSignature()});
        return std::move(*image);
    }
    Failure& failure = std::get<Failure>(read);
    // A file refused as no image has a known type, which is told before the failure; other
    // failures leave the type untold.
    if (failure.kind() == Failure::kNotAnImage) progress.Emit(event::FileTypeFound{false});
    progress.Fail(std::move(failure));
    return std::nullopt;
}
