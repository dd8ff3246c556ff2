// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "test_deck.h"

using Lines = std::vector<std::string>;

struct ToolResult {
    int status;
    Lines out;
    Lines err;
};

inline Lines ReadLines(const std::string& path) {
    std::ifstream in(path);
    Lines lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Runs the built vori-tape in the folder with a private cache, home and
// $TMPDIR (folder/tmp), as a user would.
inline ToolResult RunTool(const TempFolder& folder, const std::string& arguments) {
    const std::string command = "cd " + folder.path().string() + " && mkdir -p tmp" +
                                " && XDG_CACHE_HOME=" + folder / "cache" +
                                " TMPDIR=" + folder / "tmp" + " HOME=" + folder.path().string() +
                                " " + VORI_TAPE_TOOL + " " + arguments + " >" + folder / "stdout" +
                                " 2>" + folder / "stderr";
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadLines(folder / "stdout"),
            ReadLines(folder / "stderr")};
}

// Runs a shell line in the folder, as RunTool does, with $TOOL naming the built
// vori-tape; the line redirects standard output itself, standard error is kept.
inline ToolResult RunToolLine(const TempFolder& folder, const std::string& line) {
    const std::string command = "cd " + folder.path().string() +
                                " && mkdir -p tmp && export XDG_CACHE_HOME=" + folder / "cache" +
                                " TMPDIR=" + folder / "tmp" + " HOME=" + folder.path().string() +
                                " TOOL=" + VORI_TAPE_TOOL + " && { " + line + " ; } 2>" +
                                folder / "stderr";
    const int raw = std::system(command.c_str());
    return {WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, {}, ReadLines(folder / "stderr")};
}
