// SPDX-License-Identifier: GPL-2.0-or-later
#include "report_json.h"

#include <cmath>

#include "codepage.h"
#include "listing_json.h"

namespace {

// JSON has no infinity and no NaN: a figure that is none is null.
std::string Number(double value, int decimals) {
    // One test covers both infinities and NaN. A level of minus infinity comes out as the bare
    // word null, without quotes.
    return std::isfinite(value) ? Fixed(value, decimals) : "null";
}

// The quotes are part of the returned text, so Block inserts it as it is; passing it through
// JsonString would quote it twice. With no default case, a compiler can warn when a new verdict is
// left out.
const char* VerdictName(BlockVerdict verdict) {
    switch (verdict) {
        case BlockVerdict::kRepaired:
            return "\"repaired\"";
        case BlockVerdict::kDamaged:
            return "\"damaged\"";
        case BlockVerdict::kWhole:
            break;
    }
    return "\"whole\"";
}

// Returns members without braces, for Block to splice into its own object. Both branches must list
// the same keys, so that a block without measures still has every field, as null.
std::string Measures(const std::optional<BlockMeasures>& measures) {
    if (!measures) {
        return "\"start\": null, \"end\": null, \"speed\": null, \"peak_dbfs\": null, "
               "\"mean_dbfs\": null, \"snr_db\": null, \"pulses_outside\": null";
    }
    // Times get six decimals here, in ChunkTimes and in the recording's length, so they can be
    // compared digit for digit.
    return "\"start\": " + Number(measures->start, 6) + ", \"end\": " + Number(measures->end, 6) +
           ", \"speed\": " + Number(measures->speed, 4) +
           ", \"peak_dbfs\": " + Number(measures->peak_dbfs, 2) +
           ", \"mean_dbfs\": " + Number(measures->mean_dbfs, 2) +
           ", \"snr_db\": " + Number(measures->snr_db, 2) +
           ", \"pulses_outside\": " + std::to_string(measures->pulses_outside);
}

std::string ChunkTimes(const std::vector<ChunkSpan>& spans) {
    std::string out = "[";
    for (size_t i = 0; i < spans.size(); ++i) {
        // The std::string is needed: two string literals cannot be joined with +. The separator is
        // empty for the first span, and no spans at all give "[]".
        out += std::string(i ? ", " : "") + "{\"chunk\": " + std::to_string(spans[i].chunk) +
               ", \"start\": " + Number(spans[i].start, 6) +
               ", \"end\": " + Number(spans[i].end, 6) +
               ", \"repaired\": " + (spans[i].repaired ? "true" : "false") + "}";
    }
    return out + "]";
}

// The parentheses round each ?: are needed because + binds tighter. A missing name becomes null,
// which stays distinct from an empty name, written as "".
std::string Block(const BlockReport& block) {
    return "{\"number\": " + std::to_string(block.number) +
           ", \"kind\": " + (block.header ? "\"header\"" : "\"data\"") +
           ", \"name\": " + (block.name ? JsonString(Win1252ToUtf8(*block.name)) : "null") + ", " +
           Measures(block.measures) + ", \"verdict\": " + VerdictName(block.verdict) +
           ", \"damaged_chunks\": " + JsonNumbers(block.damaged_chunks) +
           ", \"repaired_chunks\": " + JsonNumbers(block.repaired_chunks) +
           ", \"chunk_times\": " + ChunkTimes(block.chunk_spans) + "}";
}

}  // namespace

// utf8_name is only escaped here, not converted, so the caller must already have made it UTF-8.
std::string ReportJson(const RecordingReport& report, double seconds,
                       const std::string& utf8_name) {
    std::string blocks;
    for (size_t i = 0; i < report.blocks.size(); ++i) {
        blocks += (i ? ",\n    " : "\n    ") + Block(report.blocks[i]);
    }
    // Puts the closing bracket on a line of its own after the last block. With no blocks the
    // string stays empty and the array is written as [].
    if (!blocks.empty()) blocks += "\n  ";
    return "{\n  \"recording\": " + JsonString(utf8_name) +
           ",\n  \"seconds\": " + Number(seconds, 6) + ",\n  \"blocks\": [" + blocks + "]\n}\n";
}
