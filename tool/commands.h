#pragma once

#include <optional>
#include <string>
#include <vector>

#include "recording_reader.h"
#include "timing.h"

// One sub-command of vori-tape. Its arguments are those after its name, as
// typed (UTF-8). It returns the exit status: 0 after "Process complete", 1
// otherwise, 2 for a usage error.
struct ToolCommand {
    const char* name;
    const char* synopsis;
    const char* summary;
    int (*run)(const std::vector<std::string>& args);
};

int RunSynth(const std::vector<std::string>& args);
int RunDecode(const std::vector<std::string>& args);
int RunExtract(const std::vector<std::string>& args);
int RunBuild(const std::vector<std::string>& args);
int RunList(const std::vector<std::string>& args);
int RunMerge(const std::vector<std::string>& args);
int RunPlay(const std::vector<std::string>& args);
int RunRecord(const std::vector<std::string>& args);

// The speed named half, normal or max; nothing for any other name.
std::optional<Speed> ParseSpeed(const std::string& name);
// The channel named auto, left, right or mix; nothing for any other name.
std::optional<Channel> ParseChannel(const std::string& name);
// A word that starts with a dash (a lone "-" is not one).
bool IsOption(const std::string& word);

// Prints the command's synopsis to standard error; returns 2.
int UsageError(const char* name);
