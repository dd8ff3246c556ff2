// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "block_sink.h"
#include "gathering.h"

// What a decoding heard, block by block: where each block lies in the
// recording, what it is, how the tape sounded there and which chunks came
// through damaged or repaired. The figures are the tolerant decoder's; the
// exact one measures nothing.

enum class BlockVerdict { kWhole, kRepaired, kDamaged };

// Where one chunk (from 1) of a block lies in the recording, in seconds.
struct ChunkSpan {
    int32_t chunk = 0;
    double start = 0;
    double end = 0;
    bool repaired = false;  // else damaged
};

struct BlockReport {
    int32_t number = 0;  // from 1, every block heard
    bool header = false;
    // Windows-1252: a header block's own name, else the last header's heard before it.
    std::optional<std::string> name;
    std::optional<BlockMeasures> measures;
    std::vector<int32_t> damaged_chunks;   // from 1
    std::vector<int32_t> repaired_chunks;  // from 1
    BlockVerdict verdict = BlockVerdict::kWhole;
    // The damaged and repaired chunks' places, when the decoder timed the bytes.
    std::vector<ChunkSpan> chunk_spans;

    // "header of NAME" or "data of NAME" (UTF-8, control bytes as \xHH); a block
    // before any header is "data".
    std::string Kind() const;
};

struct RecordingReport {
    std::vector<BlockReport> blocks;
};

RecordingReport ReportRecording(const DecodedRecording& recording);
// Which block heard (index into recording.blocks) each block of one of its
// images (by block number - 1) is; none for a block the decoding did not hear.
std::vector<std::optional<size_t>> HeardBlocksOf(const DecodedRecording& recording,
                                                 const TapeImage& image);

// The report's columns, as the table and the deck head them.
enum ReportColumn {
    kReportBlock,
    kReportStart,
    kReportEnd,
    kReportKind,
    kReportSpeed,
    kReportPeak,
    kReportMean,
    kReportSnr,
    kReportOutside,
    kReportChunks,
    kReportColumns
};
extern const std::array<const char*, kReportColumns> kReportHeadings;
// One block's cells, UTF-8; "-" for a figure not measured.
std::array<std::string, kReportColumns> ReportCells(const BlockReport& block);
// The report as a table of aligned columns under their headings, one line per block.
std::string ReportTable(const RecordingReport& report);

// A label track as audio editors import it: start, end and text, tab-separated,
// seconds with 6 decimals; a label per block timed, each followed by one per
// damaged or repaired chunk of it timed.
std::string LabelTrack(const RecordingReport& report);

// Seconds as m:ss, for an axis (m:ss.mmm is RecordingTime's, as the lines write it).
std::string ClockMinutes(double seconds);
// A number with a fixed count of decimals, whatever the locale.
std::string Fixed(double value, int decimals);
