// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "file_header.h"
#include "tape_blocks.h"
#include "tape_image.h"

// A tape image checked block by block: every chunk's checksum and the block
// structure, with the files the header blocks start. What `vori-tape list` shows.

struct BlockCheck {
    int32_t number = 0;  // from 1, as the block table counts
    int64_t offset = 0;  // in the data area
    int64_t length = 0;  // as the block table gives it
    BlockView view;
    uint64_t data_bytes = 0;
    BlockHealth health;                 // its checksums are its Mismatched
    std::vector<std::string> problems;  // of structure
    bool file_damaged = false;          // a header block whose file's data is damaged

    bool Ok() const { return health.Mismatched().empty() && problems.empty(); }
};

struct FileCheck {
    int32_t number = 0;  // from 1: the position edits take
    std::string name;
    uint64_t size = 0;
    std::vector<std::string> faults;  // where it is damaged: "block 5 chunk 2", ...
    size_t header_block = 0;          // index into the listing's blocks
    size_t data_blocks = 0;
    uint64_t last_block_bytes = 0;
    bool data_damaged = false;
    std::vector<uint8_t> first_bytes;   // up to kFileHeaderSize, for its type
    FileType type;                      // from its first bytes
    std::optional<uint8_t> protection;  // its header block's protection byte
};

struct TapeListing {
    bool tape_image = false;
    std::string description;
    int64_t area_length = 0;
    std::vector<BlockCheck> blocks;
    std::vector<FileCheck> files;
    std::vector<std::string> problems;  // of the data area as a whole
    size_t checksums = 0;
    size_t bad_checksums = 0;

    size_t StructureProblems() const;
    bool Ok() const { return bad_checksums == 0 && StructureProblems() == 0; }
};

TapeListing CheckTape(const TapeImage& tape);
// What the file whose header block is block k (from 0) is, from the data blocks after it.
std::string TypeAndProtectionOfFile(const TapeImage& tape, int32_t k);
// The listing as lines of Windows-1252 text, the image named as given.
std::vector<std::string> ListingLines(const TapeListing& listing, const std::string& name);
