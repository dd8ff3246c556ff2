// SPDX-License-Identifier: GPL-2.0-or-later
#include "recording_report.h"

#include <algorithm>
#include <charconv>
#include <cmath>

#include "codepage.h"
#include "tape_blocks.h"

namespace {

// The byte's time, or past the last byte timed, one byte's length after it.
std::optional<double> ByteTime(const std::vector<double>& times, size_t byte) {
    if (byte < times.size()) return times[byte];
    // Only the position just past the last timed byte is extrapolated, and a spacing needs two
    // times. Times of 1.0, 1.1 and 1.2 put byte 3 at 1.3; byte 4 has no time.
    if (times.size() < 2 || byte != times.size()) return std::nullopt;
    const double per_byte = (times.back() - times.front()) / static_cast<double>(times.size() - 1);
    return times.back() + per_byte;
}

// Gives no span when the chunk's number, counted from 1, is outside the block as read, or when
// either of its ends has no time.
std::optional<ChunkSpan> SpanOf(const HeardBlock& heard, const BlockView& view, int32_t chunk,
                                bool repaired) {
    if (chunk < 1 || static_cast<size_t>(chunk) > view.chunks.size()) return std::nullopt;
    const ChunkView& at = view.chunks[static_cast<size_t>(chunk) - 1];
    // The end is exclusive and clipped to the bytes heard, so a block that breaks off inside its
    // last chunk still gives a span.
    const size_t end = std::min(at.offset + kChunkOverhead + at.data.size(), heard.bytes.size());
    const auto start_time = ByteTime(heard.byte_times, at.offset);
    const auto end_time = ByteTime(heard.byte_times, end);
    if (!start_time || !end_time) return std::nullopt;
    return ChunkSpan{chunk, *start_time, *end_time, repaired};
}

BlockReport ReportBlock(const HeardBlock& heard, const std::optional<std::string>& last_name) {
    const BlockView view = ReadBlock(heard.bytes, 0);
    BlockReport block;
    block.number = heard.number;
    block.header = view.IsHeader();
    // A header block takes its own name even when that is missing, rather than falling back on the
    // header before it.
    block.name = block.header ? view.name : last_name;
    block.measures = heard.measures;
    // Without damage information the verdict stays whole and both chunk lists stay empty.
    if (const auto& health = heard.damage) {
        block.damaged_chunks = health->bad_chunks;
        for (const RepairedChunk& chunk : health->repaired)
            block.repaired_chunks.push_back(chunk.chunk);
        // Damage outranks repair: a block with one chunk repaired and another still bad counts as
        // damaged.
        block.verdict = !health->Whole()                ? BlockVerdict::kDamaged
                        : block.repaired_chunks.empty() ? BlockVerdict::kWhole
                                                        : BlockVerdict::kRepaired;
    }
    for (const bool repaired : {false, true}) {
        for (const int32_t chunk : repaired ? block.repaired_chunks : block.damaged_chunks) {
            if (auto span = SpanOf(heard, view, chunk, repaired))
                block.chunk_spans.push_back(*span);
        }
    }
    // The two passes above put damaged chunks before repaired ones; sorting by number restores
    // their order in the block.
    std::sort(block.chunk_spans.begin(), block.chunk_spans.end(),
              [](const ChunkSpan& a, const ChunkSpan& b) { return a.chunk < b.chunk; });
    return block;
}

std::string ChunksCell(const BlockReport& block) {
    std::string text;
    if (!block.damaged_chunks.empty()) text = "damaged " + NumberList(block.damaged_chunks);
    if (!block.repaired_chunks.empty())
        text += (text.empty() ? "" : "; ") + ("repaired " + NumberList(block.repaired_chunks));
    if (!text.empty()) return text;
    // With no chunk listed the verdict alone chooses the word, so a damaged block never reads as
    // whole.
    return block.verdict == BlockVerdict::kDamaged ? "damaged" : "whole";
}

// Characters, not bytes: the cells are UTF-8.
size_t Width(const std::string& text) {
    // UTF-8 continuation bytes have 10 as their top two bits and are not counted, so an accented
    // letter of two bytes has a width of 1.
    return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
        return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    }));
}

bool LeftAligned(int column) { return column == kReportKind || column == kReportChunks; }

std::string TableLine(const std::array<std::string, kReportColumns>& cells,
                      const std::array<size_t, kReportColumns>& widths) {
    std::string line;
    for (int column = 0; column < kReportColumns; ++column) {
        const std::string& cell = cells[static_cast<size_t>(column)];
        // The subtraction is unsigned, so each width must be at least that of its cell.
        // ReportTable sees to this by measuring the headings and all rows before it writes a line.
        const std::string pad(widths[static_cast<size_t>(column)] - Width(cell), ' ');
        if (column > 0) line += "  ";
        // The last column is left without padding, so lines don't end in blanks.
        line += LeftAligned(column) ? cell + (column + 1 < kReportColumns ? pad : "") : pad + cell;
    }
    return line + "\n";
}

std::string LabelLine(double start, double end, const std::string& text) {
    return Fixed(start, 6) + "\t" + Fixed(end, 6) + "\t" + text + "\n";
}

}  // namespace

std::string BlockReport::Kind() const {
    const std::string kind = header ? "header" : "data";
    // Escaped: a name from a tape can drive no terminal, nor break a label's line.
    return name ? kind + " of " + ScreenText(EscapeControlBytes(*name)) : kind;
}

RecordingReport ReportRecording(const DecodedRecording& recording) {
    RecordingReport report;
    std::optional<std::string> last_name;
    for (const HeardBlock& heard : recording.blocks) {
        report.blocks.push_back(ReportBlock(heard, last_name));
        // Data blocks leave the carried name alone, so those that follow one header all bear its
        // name. A header without a readable name clears it, and its data blocks then go unnamed
        // too.
        if (report.blocks.back().header) last_name = report.blocks.back().name;
    }
    return report;
}

std::vector<std::optional<size_t>> HeardBlocksOf(const DecodedRecording& recording,
                                                 const TapeImage& image) {
    std::vector<std::optional<size_t>> heard(static_cast<size_t>(image.BlockCount()));
    // The images keep the blocks in the order heard, leaving some out.
    size_t next = 0;
    for (int32_t k = 1; k <= image.BlockCount(); ++k) {
        const ByteSpan block = image.Block(k);
        // The search starts after the last match, so blocks with equal bytes pair up in order
        // instead of all finding the first. A block that isn't found leaves next where it was, and
        // later ones can still match.
        for (size_t i = next; i < recording.blocks.size(); ++i) {
            if (std::ranges::equal(recording.blocks[i].bytes, block)) {
                heard[static_cast<size_t>(k) - 1] = i;
                next = i + 1;
                break;
            }
        }
    }
    return heard;
}

// Kept in the order of ReportColumn, whose values index the headings, the cells and the widths.
const std::array<const char*, kReportColumns> kReportHeadings = {
    "Block",     "Start",     "End",    "Kind",    "Speed",
    "Peak dBFS", "Mean dBFS", "SNR dB", "Outside", "Chunks"};

std::array<std::string, kReportColumns> ReportCells(const BlockReport& block) {
    std::array<std::string, kReportColumns> cells;
    // Columns that need measures keep the dash when the block has none; number, kind and chunks
    // are filled in either way.
    cells.fill("-");
    cells[kReportBlock] = std::to_string(block.number);
    cells[kReportKind] = block.Kind();
    cells[kReportChunks] = ChunksCell(block);
    if (const auto& m = block.measures) {
        cells[kReportStart] = RecordingTime(m->start);
        cells[kReportEnd] = RecordingTime(m->end);
        cells[kReportSpeed] = Fixed(m->speed, 3);
        cells[kReportPeak] = Fixed(m->peak_dbfs, 1);
        cells[kReportMean] = Fixed(m->mean_dbfs, 1);
        cells[kReportSnr] = Fixed(m->snr_db, 1);
        cells[kReportOutside] = std::to_string(m->pulses_outside);
    }
    return cells;
}

std::string ReportTable(const RecordingReport& report) {
    std::array<std::string, kReportColumns> headings;
    std::array<size_t, kReportColumns> widths{};
    for (size_t column = 0; column < headings.size(); ++column) {
        headings[column] = kReportHeadings[column];
        widths[column] = Width(headings[column]);
    }
    std::vector<std::array<std::string, kReportColumns>> rows;
    for (const BlockReport& block : report.blocks) {
        rows.push_back(ReportCells(block));
        for (size_t column = 0; column < widths.size(); ++column)
            widths[column] = std::max(widths[column], Width(rows.back()[column]));
    }
    std::string table = TableLine(headings, widths);
    for (const auto& row : rows) table += TableLine(row, widths);
    return table;
}

std::string LabelTrack(const RecordingReport& report) {
    std::string track;
    for (const BlockReport& block : report.blocks) {
        const std::string name = "Block " + std::to_string(block.number);
        if (block.measures) {
            const char* verdict = block.verdict == BlockVerdict::kDamaged    ? ", damaged"
                                  : block.verdict == BlockVerdict::kRepaired ? ", repaired"
                                                                             : "";
            track += LabelLine(block.measures->start, block.measures->end,
                               name + ": " + block.Kind() + verdict);
        }
        // Chunk labels don't depend on the block's measures: a block with timed bytes but no
        // measures gets these alone.
        for (const ChunkSpan& span : block.chunk_spans) {
            track += LabelLine(span.start, span.end,
                               name + " chunk " + std::to_string(span.chunk) +
                                   (span.repaired ? " repaired" : " damaged"));
        }
    }
    return track;
}

std::string Fixed(double value, int decimals) {
    char text[64];
    // to_chars ignores the locale and writes no closing zero, so the length comes from
    // written.ptr. Value and decimals must be such that the text fits the buffer.
    const auto written =
        std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
    return std::string(text, written.ptr);
}

std::string ClockMinutes(double seconds) {
    // Rounding comes before the split into minutes, so 59.6 becomes 60 and reads 1:00, not 0:60.
    // Negative times read 0:00.
    const auto whole = static_cast<int64_t>(std::llround(std::max(seconds, 0.0)));
    // Adding 100 and dropping the first digit pads the seconds to two places: 65 leaves 5, then
    // 105, then "05", giving 1:05.
    return std::to_string(whole / 60) + ":" + std::to_string(100 + whole % 60).substr(1);
}
