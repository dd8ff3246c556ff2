#include <string>

#include "conversion.h"

namespace {

constexpr char kTempTapeName[] = "~vedori.tap";
constexpr int kStartDrop = 6;         // a fall of at least this between two samples starts a block
constexpr size_t kLeaderSkip = 5000;  // samples passed over once a block has started
constexpr int32_t kTrailerBeforeEnd = 4;  // leader periods between the data and the end period

// Periods, in samples between two rising crossings, and what they read as.
struct PeriodWindow {
    int32_t shortest;
    int32_t longest;
    bool Holds(int32_t period) const { return period >= shortest && period <= longest; }
};

constexpr PeriodWindow kBit1Window{14, 17};
constexpr PeriodWindow kLeaderWindow{18, 21};
constexpr PeriodWindow kBit0OrEndWindow{22, 26};
constexpr PeriodWindow kSyncWindow{28, 32};

bool IsRisingCrossing(std::span<const uint8_t> samples, size_t j) {
    return j > 0 && samples[j - 1] < kMidLevel && samples[j] >= kMidLevel;
}

// The first rising crossing at or after from; the end when there is none.
size_t NextRisingCrossing(std::span<const uint8_t> samples, size_t from) {
    size_t j = from;
    while (j < samples.size() && !IsRisingCrossing(samples, j)) ++j;
    return j;
}

enum class ScanState { Idle, InLeader, InData, InTrailer };

// Follows every block through leader, sync, data and trailer, and appends
// each finished block to the temporary image behind the tape's Handle.
class BlockScanner {
public:
    BlockScanner(TapeFormat& tape, Workspace& deck) : tape_(tape), deck_(deck) {}

    // False when a finished block could not be written; that has been reported.
    bool Run(std::span<const uint8_t> samples) {
        int previous = kMidLevel;
        int32_t period = 0;  // samples since the last rising crossing
        size_t j = 0;
        while (j < samples.size()) {
            if (state_ != ScanState::Idle) {
                // Only a rising crossing changes anything outside Idle.
                const size_t crossing = NextRisingCrossing(samples, j);
                period += static_cast<int32_t>(crossing - j);
                j = crossing;
                if (j >= samples.size()) break;
            } else if (samples[j] - previous <= -kStartDrop) {
                StartBlock();
                j += kLeaderSkip;
                if (j >= samples.size()) break;
            }
            if (IsRisingCrossing(samples, j)) {
                if (!AtCrossing(period)) return false;
                period = 0;
            }
            ++period;
            previous = samples[j++];
        }
        tape_.Data = {};  // a block still open is dropped
        return true;
    }

    // Blocks entered in the image's table.
    int32_t BlocksKept() const { return kept_; }

private:
    void StartBlock() {
        tape_.Data.assign(kBlockRoom, 0);
        tape_.DataLength = 0;
        cut_ = 0;
        state_ = ScanState::InLeader;
    }

    bool AtCrossing(int32_t period) {
        if (kLeaderWindow.Holds(period)) {
            if (state_ == ScanState::InData) {
                state_ = ScanState::InTrailer;
                trailer_ = 1;
            } else if (state_ == ScanState::InTrailer) {
                ++trailer_;
            }
        } else if (kBit1Window.Holds(period) && state_ == ScanState::InData) {
            TakeBit(1);
        } else if (kBit0OrEndWindow.Holds(period) && state_ == ScanState::InData) {
            TakeBit(0);
        } else if (kBit0OrEndWindow.Holds(period) && state_ == ScanState::InTrailer &&
                   trailer_ == kTrailerBeforeEnd) {
            return FinishBlock();
        } else if (kSyncWindow.Holds(period) && state_ == ScanState::InLeader) {
            state_ = ScanState::InData;
        }
        return true;
    }

    // Bits left over at the end of one block count towards the next block's first byte.
    void TakeBit(int32_t bit) {
        tape_.Bits.Bit[bits_++] = bit;
        if (bits_ < 8) return;
        bits_ = 0;
        tape_.Bits.Join();
        if (static_cast<size_t>(tape_.DataLength) < tape_.Data.size()) {
            tape_.Data[static_cast<size_t>(tape_.DataLength++)] =
                static_cast<uint8_t>(tape_.Bits.Value);
        } else {
            ++cut_;
        }
    }

    bool FinishBlock() {
        const std::string n = std::to_string(++found_);
        state_ = ScanState::Idle;
        deck_.Report("...." + n + ". block found");
        if (cut_ > 0) {
            deck_.Report("....Block " + n + " too long: " + std::to_string(cut_) + " bytes cut");
        }
        const bool written = KeepBlock(n);
        tape_.Data = {};
        return written;
    }

    // An empty block at the start would read as the table's end and hide
    // every block after it; a block past the table's room has no entry.
    bool KeepBlock(const std::string& n) {
        if (tape_.DataLength == 0 && tape_.BlockTable[kept_] == 0) {
            deck_.Report("....Block " + n + " left out: empty");
            return true;
        }
        if (kept_ == kMaxBlocks) {
            deck_.Report("....Block " + n + " left out: the table holds 31 blocks");
            return true;
        }
        tape_.BlockTable[kept_ + 1] = tape_.BlockTable[kept_] + tape_.DataLength;
        ++kept_;
        if (tape_.Handle.SeekToEnd() >= 0 &&
            tape_.Handle.Write(tape_.Data.data(), static_cast<size_t>(tape_.DataLength))) {
            return true;
        }
        deck_.ReportFailure("Can't write TAPE");
        return false;
    }

    TapeFormat& tape_;
    Workspace& deck_;
    ScanState state_ = ScanState::Idle;
    int32_t bits_ = 0;
    int32_t trailer_ = 0;
    int32_t found_ = 0;
    int32_t kept_ = 0;
    int32_t cut_ = 0;
};

}  // namespace

void Conversion::WaveToTape() {
    if (!Valid || !CreateTempTape()) return;
    deck_.Report("Processing file:");
    deck_.Report("TEMP");
    deck_.Report("File type: TEMP");
    deck_.Report("..Gathering TAPE data");
    DataLength = 0;
    BlockScanner scanner(*this, deck_);
    if (scanner.Run({Samples.data(), static_cast<size_t>(SampleCount)})) {
        deck_.Report("..Gathering complete");
        SaveOrAbort(scanner.BlocksKept());
    }
    EndDecoding();
}

void Conversion::SaveOrAbort(int32_t blocks) {
    if (blocks == 0) {
        deck_.Report("..No TAPE data found");
        deck_.Report("Process aborted");
    } else if (CloseTempTape()) {
        OfferSave();
    }
}

bool Conversion::CreateTempTape() {
    FileName = deck_.TempPath(kTempTapeName);
    Handle = FileHandle::Create(FileName);
    if (!Handle.Valid()) {
        deck_.ReportError(kCantCreateTape);
        return false;
    }
    const TapeHeaderBytes header = EncodeHeader();
    if (Handle.Write(header.data(), header.size())) return true;
    deck_.ReportFailure("Can't write TAPE");
    EndDecoding();
    return false;
}

bool Conversion::CloseTempTape() {
    const TapeHeaderBytes header = EncodeHeader();
    if (Handle.SeekFromStart(0) == 0 && Handle.Write(header.data(), header.size()) &&
        Handle.Close()) {
        return true;
    }
    deck_.ReportFailure("Can't write TAPE");
    return false;
}

void Conversion::OfferSave() {
    deck_.Report("..Saving TEMP file");
    deck_.RepaintMain();
    if (!deck_.dlgSave.Execute()) {
        deck_.Report("..File not saved");
    } else if (CopyFileTo(FileName, deck_.dlgSave.FileName)) {
        deck_.Report("..File: " + deck_.dlgSave.FileName + " saved");
    } else {
        deck_.ReportFailure("..File: " + deck_.dlgSave.FileName + " could not be written");
        return;
    }
    deck_.Report("Process complete");
}

void Conversion::EndDecoding() {
    Handle.Close();
    DeleteFileAt(FileName);
    Samples = {};
    SampleCount = 0;
}
