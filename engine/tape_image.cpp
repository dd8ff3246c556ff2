#include "tape_image.h"

#include <algorithm>
#include <cstring>
#include <limits>

namespace {

constexpr size_t kSignatureOffset = 4 * kTableEntries;
constexpr size_t kDescriptionOffset = kSignatureOffset + kSignatureSize;
constexpr int64_t kLargestArea = std::numeric_limits<int32_t>::max();

struct Translation {
    uint8_t stored;
    uint8_t shown;
};

constexpr Translation kDescriptionTranslations[] = {
    {0x81, 0xFC}, {0x82, 0xE1}, {0x93, 0xF4}, {0x94, 0xF6}, {0x96, 0xFB},
    {0xA0, 0xE1}, {0xA1, 0xCD}, {0xA2, 0xF3}, {0xA3, 0xFA},
};

}  // namespace

void BitByte::Split() {
    int32_t weight = 128;
    for (int32_t& slot : Bit) {
        slot = Value / weight > 0 ? 1 : 0;
        if (slot) Value -= weight;
        weight /= 2;
    }
}

void BitByte::Join() {
    Value = 0;
    for (int i = 0; i < 8; ++i) Value += Bit[i] << i;
}

TapeFormat::TapeFormat() { std::memcpy(Signature, kTapeSignature, kSignatureSize); }

TapeFormat::TapeFormat(Workspace& deck, const std::string& name) : FileName(name) {
    deck.ClearLog();
    deck.Report("Processing file:");
    deck.Report(name);
    FileHandle file = FileHandle::OpenRead(name);
    const int64_t length = file.SeekToEnd();
    TapeHeaderBytes header{};
    if (length < 0 || file.SeekFromStart(0) != 0 || file.Read(header.data(), header.size()) < 0) {
        deck.ReportError(kCantReadTape);
        return;
    }
    DecodeHeader(header);
    int64_t areaStart = 0;
    if (HasSignature()) {
        areaStart = kTapeHeaderSize;
        // A damaged header must never lead a consumer outside the data area.
        if (length < areaStart || length - areaStart > kLargestArea ||
            !TableFitsData(length - areaStart)) {
            deck.ReportError(kInvalidTape);
            return;
        }
        TranslateDescription();
        deck.Report(DescriptionText());
        deck.Report("..File type: EP TAPE");
    } else {
        deck.Report("..File type: UNKNOWN");
        if (length > kLargestArea) {
            deck.ReportError(kInvalidTape);
            return;
        }
        TakeWholeFile(length);
    }
    Data.resize(static_cast<size_t>(length - areaStart));
    if (file.SeekFromStart(areaStart) != areaStart || !file.ReadExactly(Data.data(), Data.size())) {
        Data.clear();
        deck.ReportError(kCantReadTape);
        return;
    }
    DataLength = static_cast<int32_t>(Data.size());
    Loaded = true;
}

bool TapeFormat::HasSignature() const {
    return std::memcmp(Signature, kTapeSignature, kSignatureSize) == 0;
}

bool TapeFormat::TableFitsData(int64_t areaLength) const {
    if (BlockTable[0] < 0 || BlockTable[0] > areaLength) return false;
    const int32_t blocks = BlockCount();
    for (int32_t k = 1; k <= blocks; ++k) {
        if (BlockTable[k] < BlockTable[k - 1] || BlockTable[k] > areaLength) return false;
    }
    return true;
}

void TapeFormat::TakeWholeFile(int64_t length) {
    std::fill(std::begin(BlockTable), std::end(BlockTable), 0);
    BlockTable[1] = static_cast<int32_t>(length);
    std::fill(std::begin(Signature), std::end(Signature), 0);
    std::fill(std::begin(Description), std::end(Description), 0);
}

void TapeFormat::TranslateDescription() {
    for (char& byte : Description) {
        if (byte == 0) return;
        for (const auto& translation : kDescriptionTranslations) {
            if (static_cast<uint8_t>(byte) == translation.stored) {
                byte = static_cast<char>(translation.shown);
                break;
            }
        }
    }
}

int32_t TapeFormat::BlockCount() const {
    int32_t count = 0;
    while (count < kMaxBlocks && BlockTable[count + 1] != 0) ++count;
    return count;
}

std::span<const uint8_t> TapeFormat::Block(int32_t k) const {
    if (k < 1 || k > BlockCount()) return {};
    const int32_t start = BlockTable[k - 1];
    const int32_t end = BlockTable[k];
    const auto held = static_cast<int64_t>(std::min<size_t>(Data.size(), std::max(DataLength, 0)));
    if (start < 0 || end < start || end > held) return {};
    return {Data.data() + start, static_cast<size_t>(end - start)};
}

std::string TapeFormat::DescriptionText() const {
    return std::string(Description, strnlen(Description, kDescriptionSize));
}

TapeHeaderBytes TapeFormat::EncodeHeader() const {
    TapeHeaderBytes bytes{};
    for (size_t i = 0; i < kTableEntries; ++i) {
        const auto entry = static_cast<uint32_t>(BlockTable[i]);
        for (size_t b = 0; b < 4; ++b) bytes[4 * i + b] = static_cast<uint8_t>(entry >> (8 * b));
    }
    std::memcpy(bytes.data() + kSignatureOffset, Signature, kSignatureSize);
    std::memcpy(bytes.data() + kDescriptionOffset, Description, kDescriptionSize);
    return bytes;
}

void TapeFormat::DecodeHeader(const TapeHeaderBytes& bytes) {
    for (size_t i = 0; i < kTableEntries; ++i) {
        uint32_t entry = 0;
        for (size_t b = 0; b < 4; ++b) entry |= uint32_t{bytes[4 * i + b]} << (8 * b);
        BlockTable[i] = static_cast<int32_t>(entry);
    }
    std::memcpy(Signature, bytes.data() + kSignatureOffset, kSignatureSize);
    std::memcpy(Description, bytes.data() + kDescriptionOffset, kDescriptionSize);
}
