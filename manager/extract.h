// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "dialogs.h"
#include "progress.h"

// "Extract a .TAP file": asks for a tape image through the open dialog and
// writes every file it holds, under the name its header block carries, into
// the folder named after the image (the chosen path less its last 4 characters).
Outcome ExtractTapeImage(Dialogs& dialogs, Progress& progress);

struct ExtractRequest {
    std::string path;        // the image (Windows-1252)
    std::string shown_name;  // as the log names it
    // The folder written into, made (one level) when missing; by default the
    // one named after the image, which must not be a link.
    std::optional<std::string> folder = std::nullopt;
    // The files extracted, by name (the first file of each); every file when empty.
    std::vector<std::string> names = {};
};

struct ExtractReport {
    Outcome outcome = Outcome::kNotStarted;
    int32_t not_written = 0;  // files that could not be created
    std::string folder;       // the folder written into, or the image when none could be named
    std::string no_folder;    // why there was no folder to write into; empty when there was
    std::string damaged;      // the files written with chunks that fail their checksum

    // Complete, with every file written as it was recorded.
    bool AllWritten() const {
        return outcome == Outcome::kComplete && not_written == 0 && no_folder.empty() &&
               damaged.empty();
    }
};

// The extraction itself. Each file is written beside its target and put in
// place only when complete, with the old file's permission bits; a file that
// cannot be created (a name the disk cannot take, the image itself in its
// place) is told by a notice (naming it and why) and the extraction goes on; a
// write that fails ends it, the old file as it was. A second file of a name
// already written is written as NAME~2 (NAME~3, ...), told. A file with chunks
// that fail their checksum is written as it is, and the report names it. A
// name not on the tape is refused before anything is written.
ExtractReport ExtractFiles(const ExtractRequest& request, Progress& progress);
