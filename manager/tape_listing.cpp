// SPDX-License-Identifier: GPL-2.0-or-later
#include "tape_listing.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "codepage.h"

namespace {

// Checks a tape image and turns the findings into lines of text. CheckTape walks the block table
// in order; each block is read, its checksums and structure are checked, and it is credited to the
// file begun by the latest header block. Once all blocks are in, file types, file endings and the
// bytes around the blocks are judged. ListingLines then only formats the finished TapeListing. A
// problem may appear under both its block and its file, but the totals count it once, from the
// blocks. Format cuts its text at 159 characters, so text of unbounded length is joined on outside
// it.
__attribute__((format(printf, 1, 2))) std::string Format(const char* format, ...) {
    char line[160];
    va_list values;
    va_start(values, format);
    std::vsnprintf(line, sizeof line, format, values);
    va_end(values);
    return line;
}

// Only 1 takes the singular: "1 byte", but "0 bytes".
std::string Count(uint64_t count, const char* one, const char* many) {
    return std::to_string(count) + " " + (count == 1 ? one : many);
}

std::string Joined(const std::vector<std::string>& parts) {
    std::string text;
    for (const auto& part : parts) text += (text.empty() ? "" : ", ") + part;
    return text;
}

// A name in quotes, with quotes, backslashes and control bytes escaped so that
// a tape cannot put anything but plain text on the terminal.
std::string Quoted(const std::string& text) {
    std::string quoted;
    for (const char c : text) {
        if (c == '"' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return "\"" + EscapeControlBytes(quoted) + "\"";
}

// Fills in health and, for data blocks, data_bytes. A header block's chunks are left out of
// data_bytes, so they do not add to a file's size.
void CheckChunks(BlockCheck& check) {
    const auto& chunks = check.view.chunks;
    check.health = HealthOf(check.view);
    for (size_t i = 0; i < chunks.size(); ++i) {
        if (!check.view.IsHeader()) check.data_bytes += chunks[i].data.size();
        if (!chunks[i].stored) continue;
        // Only the last chunk of a data block may be short; a short one before it leaves a gap in
        // the file's data. The number told counts from 1.
        if (!check.view.IsHeader() && i + 1 < chunks.size() && chunks[i].data.size() < kChunkRoom) {
            check.problems.push_back(Format("chunk %zu short of %zu bytes", i + 1, kChunkRoom));
        }
    }
}

void CheckStructure(BlockCheck& check) {
    const BlockView& view = check.view;
    if (!view.id_ok) check.problems.push_back("no block identifier");
    // A name that was cut off gives nothing to hold the tag against, so the tag is then not
    // judged.
    if (view.IsHeader() && view.name && !view.TagOk()) check.problems.push_back("tag mismatch");
    if (view.kind && !view.IsHeader() && *view.kind > kChunksPerBlock) {
        check.problems.push_back(Format("more than %zu chunks", kChunksPerBlock));
    }
    if (view.cut_short) {
        check.problems.push_back("runs past the end of the data area");
        // The block ends outside the data area, so comparing its end with the table's would only
        // report the same damage again.
        return;
    }
    // Signed, so that the differences below are taken without wrapping. For a block at 100 of
    // length 50 the table's end is 150: chunks ending at 147 leave "3 bytes after its chunks", and
    // chunks ending at 152 run "2 bytes into the next block".
    const auto end = static_cast<int64_t>(view.End());
    const int64_t table_end = check.offset + check.length;
    if (end < table_end) {
        check.problems.push_back(Count(table_end - end, "byte", "bytes") + " after its chunks");
    }
    if (end > table_end) {
        check.problems.push_back("chunks run " + Count(end - table_end, "byte", "bytes") +
                                 " into the next block");
    }
}

// k counts from 0 and must be below BlockCount(), since the length comes from entry k + 1.
BlockCheck CheckBlock(const TapeImage& tape, int32_t k) {
    BlockCheck check;
    check.number = k + 1;
    check.offset = tape.table[k];
    check.length = static_cast<int64_t>(tape.table[k + 1]) - tape.table[k];
    // ReadBlock gets the offset but not the table's length. The block's extent is found from its
    // own contents, which is what lets CheckStructure compare the two.
    check.view = ReadBlock(ByteSpan(tape.data), tape.table[k]);
    CheckChunks(check);
    CheckStructure(check);
    return check;
}

void KeepFirstBytes(FileCheck& file, const BlockView& data) {
    for (const ChunkView& chunk : data.chunks) {
        // The inner min keeps the unsigned subtraction from wrapping. With four bytes still
        // wanted, a chunk of ten gives four, and later chunks give none.
        const size_t wanted = kFileHeaderSize - std::min(file.first_bytes.size(), kFileHeaderSize);
        const size_t taken = std::min(wanted, chunk.data.size());
        file.first_bytes.insert(file.first_bytes.end(), chunk.data.begin(),
                                chunk.data.begin() + static_cast<ptrdiff_t>(taken));
    }
}

// Must see the blocks in tape order, each before it is pushed onto listing.blocks: data goes to
// the last file begun, and a header's index is taken from the current size of that list. It may
// also add a problem to the block itself.
void AddToFiles(TapeListing& listing, BlockCheck& check) {
    if (check.view.IsHeader()) {
        FileCheck file;
        file.number = static_cast<int32_t>(listing.files.size() + 1);
        file.name = check.view.name.value_or("");
        file.header_block = listing.blocks.size();
        file.protection = ProtectionOf(check.view);
        listing.files.push_back(std::move(file));
        if (!check.health.Mismatched().empty())
            listing.files.back().faults.push_back("header checksum");
    } else if (listing.files.empty()) {
        check.problems.push_back("data before the first header block");
        // There is no file to hold the fault, so the return also keeps the code below from calling
        // back() on an empty list.
        return;
    } else {
        listing.files.back().size += check.data_bytes;
        ++listing.files.back().data_blocks;
        listing.files.back().last_block_bytes = check.data_bytes;
        KeepFirstBytes(listing.files.back(), check.view);
        if (!check.Ok()) listing.files.back().data_damaged = true;
        for (const int32_t chunk : check.health.Mismatched()) {
            listing.files.back().faults.push_back(Format("block %d chunk %d", check.number, chunk));
        }
    }
    if (!check.problems.empty()) {
        // One fault per block, however many structure problems it has; the block's own line spells
        // them out.
        listing.files.back().faults.push_back(Format("block %d structure", check.number));
    }
}

// A file ends with a data block shorter than a full one (empty, when its size
// is a multiple of it), so a file without one has lost its end on the way.
void CheckFileEnds(TapeListing& listing) {
    for (FileCheck& file : listing.files) {
        BlockCheck& header = listing.blocks[file.header_block];
        // With room R per block, a file of 2R bytes has data blocks of R, R and 0. If the empty
        // one is lost, the last holds R and is flagged here. An empty file still has one data
        // block, so having none is a fault as well.
        if (file.data_blocks == 0 || file.last_block_bytes == kBlockDataRoom) {
            header.problems.push_back("its file's last data block is missing");
            file.faults.push_back("last data block missing");
        } else if (file.data_damaged) {
            // A mark for the header's line only. It is not counted as a problem, because the
            // damaged data block has already been counted.
            header.file_damaged = true;
        }
    }
}

void CheckArea(TapeListing& listing, const TapeImage& tape) {
    const int32_t blocks = tape.BlockCount();
    if (tape.table[0] > 0) {
        listing.problems.push_back(Count(tape.table[0], "byte", "bytes") +
                                   " before the first block");
    }
    // With no blocks, the area is measured from the first table entry, so whatever lies beyond it
    // is reported as after the last block.
    const int64_t end = blocks > 0 ? tape.table[blocks] : tape.table[0];
    if (end < listing.area_length) {
        listing.problems.push_back(Count(listing.area_length - end, "byte", "bytes") +
                                   " after the last block");
    }
}

std::string BlockLine(const BlockCheck& check) {
    std::string line =
        Format("block %2d  at %6lld  length %5lld  ", check.number,
               static_cast<long long>(check.offset), static_cast<long long>(check.length));
    const BlockView& view = check.view;
    if (view.IsHeader()) {
        line += "header  " + (view.name ? Quoted(*view.name) : std::string("(name cut off)"));
    } else if (view.kind) {
        line += Format("data    %2u %-6s  %4llu bytes", unsigned{*view.kind},
                       *view.kind == 1 ? "chunk" : "chunks",
                       static_cast<unsigned long long>(check.data_bytes));
    } else {
        line += "empty";
    }
    std::vector<std::string> faults = check.problems;
    const std::span<const int32_t> bad = check.health.Mismatched();
    // A header's checksum is told without a chunk number, while a data block's bad checksums are
    // listed chunk by chunk below.
    if (view.IsHeader() && !bad.empty()) faults.push_back("checksum");
    if (check.file_damaged) faults.push_back("its file's data is damaged");
    for (const int32_t chunk : view.IsHeader() ? std::span<const int32_t>() : bad) {
        faults.push_back(Format("checksum of chunk %d", chunk));
    }
    if (!faults.empty()) line += "  BAD: " + Joined(faults);
    return line;
}

// Name and faults are added outside Format, whose fixed buffer could cut them short.
std::string FileLine(const FileCheck& file) {
    return Format("file  %2d  ", file.number) + Quoted(file.name) + "  " +
           Count(file.size, "byte", "bytes") + "  " +
           (file.faults.empty() ? "ok" : "BAD: " + Joined(file.faults));
}

std::string ResultLine(const TapeListing& listing) {
    const std::string counts = Count(listing.files.size(), "file", "files") + ", " +
                               Count(listing.blocks.size(), "block", "blocks") + ", " +
                               Count(listing.checksums, "checksum", "checksums");
    if (listing.Ok()) return "result ok: " + counts + " verified";
    return "result BAD: " + counts + "; " +
           Count(listing.bad_checksums, "bad checksum", "bad checksums") + ", " +
           Count(listing.StructureProblems(), "structure problem", "structure problems");
}

}  // namespace

// Adds the problems of the area and of the blocks. The files' faults are left out because each
// repeats something already recorded on a block.
size_t TapeListing::StructureProblems() const {
    size_t count = problems.size();
    for (const auto& block : blocks) count += block.problems.size();
    return count;
}

TapeListing CheckTape(const TapeImage& tape) {
    TapeListing listing;
    listing.tape_image = tape.HasSignature();
    listing.description = tape.DescriptionText();
    listing.area_length = static_cast<int64_t>(ByteSpan(tape.data).size());
    for (int32_t k = 0; k < tape.BlockCount(); ++k) {
        BlockCheck check = CheckBlock(tape, k);
        // Comes before the push_back for two reasons: the header index relies on the list's size,
        // and check is moved away there.
        AddToFiles(listing, check);
        listing.checksums += static_cast<size_t>(check.health.checked);
        listing.bad_checksums += check.health.Mismatched().size();
        listing.blocks.push_back(std::move(check));
    }
    for (FileCheck& file : listing.files) file.type = FileTypeOf(file.first_bytes);
    // Needs every block in the listing, since only then is a file's last data block known, and it
    // writes into the header blocks stored there.
    CheckFileEnds(listing);
    CheckArea(listing, tape);
    return listing;
}

// A shorter way to a file's type than CheckTape: it reads the header block, then only as many data
// blocks as it takes to gather kFileHeaderSize bytes. It stops early at the next header block or
// the end of the tape, and the type is then judged from the bytes found. Block k must be a header
// block.
std::string TypeAndProtectionOfFile(const TapeImage& tape, int32_t k) {
    FileCheck file;
    file.protection = ProtectionOf(ReadBlock(ByteSpan(tape.data), tape.table[k]));
    for (int32_t next = k + 1; next < tape.BlockCount(); ++next) {
        const BlockView data = ReadBlock(ByteSpan(tape.data), tape.table[next]);
        if (data.IsHeader() || file.first_bytes.size() >= kFileHeaderSize) break;
        KeepFirstBytes(file, data);
    }
    return TypeAndProtection(FileTypeOf(file.first_bytes), file.protection);
}

// Lines come in a fixed order: the tape as a whole, the blocks, two lines per file, problems of
// the area, and the result last. The image's name goes in exactly as given, while the description
// is quoted and escaped.
std::vector<std::string> ListingLines(const TapeListing& listing, const std::string& name) {
    std::vector<std::string> lines = {
        "tape         " + name,
        std::string("type         ") +
            (listing.tape_image ? "EP TAPE" : "UNKNOWN (read whole as one block)"),
        "description  " + (listing.description.empty() ? "(none)" : Quoted(listing.description)),
        "data area    " + Count(static_cast<uint64_t>(listing.area_length), "byte", "bytes") +
            " in " + Count(listing.blocks.size(), "block", "blocks"),
    };
    for (const auto& block : listing.blocks) lines.push_back(BlockLine(block));
    for (const auto& file : listing.files) {
        lines.push_back(FileLine(file));
        lines.push_back(Format("file  %2d  type  ", file.number) +
                        TypeAndProtection(file.type, file.protection));
    }
    for (const auto& problem : listing.problems) lines.push_back("area   BAD: " + problem);
    lines.push_back(ResultLine(listing));
    return lines;
}
