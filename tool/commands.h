// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "progress.h"
#include "recording_reader.h"
#include "timing.h"

class Console;

// What the command line gave a command, as typed (UTF-8): the fields its row of
// the command table (tool/main.cpp) declares, the only ones it reads.
struct ToolArguments {
    bool quiet = false;
    std::string speed = "normal";
    std::optional<std::string> format;  // synth's --format
    bool exact = false;
    bool no_repair = false;  // decode's, record's and merge's --no-repair
    std::string channel = "auto";
    bool json = false;
    bool hex = false;                    // show's --hex
    bool report = false;                 // decode's --report
    std::optional<std::string> labels;   // decode's --labels FILE
    std::optional<std::string> picture;  // decode's --picture FILE
    std::string device;
    int seconds = 0;
    std::string tape;
    std::string wave;
    std::optional<std::string> output;  // decode's TAPE, -o of build, merge, join and the edits
    std::vector<std::string> files;  // build's and add's FILE..., merge's INPUT..., join's TAPE...
    std::optional<int> at;           // add's --at N
    std::optional<std::string> folder;  // extract's -C DIR
    std::vector<std::string> names;     // the NAMEs of extract and remove
    std::string name;                   // move's NAME, rename's OLD
    std::string new_name;               // rename's NEW
    int position = 0;                   // move's N
    std::optional<std::string> text;    // describe's TEXT
    bool force = false;                 // the edits' and join's --force
};

// The sub-commands of vori-tape. Each returns the exit status: 0 after
// "Process complete", 1 otherwise.
int RunSynth(const ToolArguments& args);
int RunDecode(const ToolArguments& args);
int RunExtract(const ToolArguments& args);
int RunBuild(const ToolArguments& args);
int RunList(const ToolArguments& args);
int RunMerge(const ToolArguments& args);
int RunAdd(const ToolArguments& args);
int RunRemove(const ToolArguments& args);
int RunRename(const ToolArguments& args);
int RunMove(const ToolArguments& args);
int RunDescribe(const ToolArguments& args);
int RunJoin(const ToolArguments& args);
int RunPlay(const ToolArguments& args);
int RunRecord(const ToolArguments& args);
int RunDevices(const ToolArguments& args);
int RunShow(const ToolArguments& args);
// synth --format ep128emu: the emulator's tape file of TAPE... (files) into WAVE.
int RunSynthEmulatorTape(const ToolArguments& args);
// list of an emulator's tape file at path: its blocks decoded, then listed.
int ListEmulatorTape(const ToolArguments& args, const std::string& path);

// Makes one image from the inputs (merge, join) into output, through the console.
using MakeImage = std::function<Outcome(const std::vector<std::string>& inputs,
                                        const std::string& output, Console& console)>;
// Runs it for the command's INPUT... and -o OUT, "-" being standard output;
// an output that is one of the inputs is refused first.
int RunImageOfInputs(const ToolArguments& args, const MakeImage& make);

// The channel named auto, left, right or mix; nothing for any other name.
std::optional<Channel> ParseChannel(const std::string& name);
