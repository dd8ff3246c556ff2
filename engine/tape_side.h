// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tape_blocks.h"
#include "tape_image.h"

// What a cassette side's blocks say of its files, block by block: a data
// block with no header before it, a file that stops before its last block
// (a data block of less than kBlockDataRoom bytes), in order.
enum class FileGap {
    kStartsInside,  // the first block is a data block: the recording began inside a file
    kNoHeader,      // a data block follows a file's last block
    kNoLastBlock,   // a header block follows a file not ended
    kEndsInside,    // the blocks end inside a file
};

struct IncompleteFile {
    int32_t file = 0;  // from 1, in the order the files come
    FileGap gap = FileGap::kStartsInside;
};

class FileTracker {
public:
    // The next block; the gap it shows, if any.
    std::optional<IncompleteFile> Next(ByteSpan block);
    // The blocks have ended; the gap that leaves, if any.
    std::optional<IncompleteFile> End() const;
    // Whether the last block left a file that more data blocks continue.
    bool InsideFile() const { return open_; }
    // The files begun so far, the one the last block belongs to last.
    int32_t Files() const { return files_; }

private:
    int32_t files_ = 0;
    bool open_ = false;
    bool unsure_ = false;  // the last block was no block the check can read: judge nothing next
};

// A cassette side's blocks kept in tape images of at most kMaxBlocks each.
// When an image is full, a further one begins at the last file's header
// block, which moves there with the blocks after it; a file longer than an
// image goes on in the next one, split. Every image stays a valid tape image.
class TapeSide {
public:
    // What keeping one block did.
    struct Kept {
        std::optional<LeftOut> left_out;
        int32_t image = 0;         // the image (from 1) that holds it
        bool image_begun = false;  // the block begins, or follows the moved file in, a new image
        bool split = false;        // the new image begins inside a file
        int32_t moved = 0;         // blocks moved from the image before into the new one
        int32_t file = 0;          // the file it belongs to, from 1; 0 before the first
        std::optional<IncompleteFile> gap;
    };

    Kept Keep(ByteSpan block);
    // The gap the end leaves, if any.
    std::optional<IncompleteFile> End() const { return files_.End(); }

    // Every image begun, in order; none before the first block kept.
    const std::vector<TapeImage>& Images() const { return images_; }
    int32_t Blocks() const { return blocks_; }

private:
    void BeginImage(Kept& kept, bool continues);

    std::vector<TapeImage> images_;
    int32_t blocks_ = 0;
    // The current image's last header block (from 1), while its file goes on.
    std::optional<int32_t> open_header_;
    FileTracker files_;
};

// Where image (from 1) of a side goes when its first goes to first: beside it,
// NAME-2.tap for NAME.tap (any case), else the path and -2.
std::string SideImagePath(const std::string& first, int32_t image);
