#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "build.h"
#include "codepage.h"
#include "commands.h"
#include "console.h"
#include "extract.h"
#include "merge.h"
#include "tape_image.h"
#include "tape_listing.h"

namespace {

// The arguments as Windows-1252 paths; empty when one cannot be carried.
std::optional<std::vector<std::string>> PathArguments(const std::vector<std::string>& args) {
    std::vector<std::string> paths;
    for (const auto& arg : args) {
        const auto path = PathArgument(arg);
        if (!path) return std::nullopt;
        paths.push_back(*path);
    }
    return paths;
}

// The arguments of build and merge: -o OUT and the files.
struct BuildArguments {
    std::optional<std::string> output;
    std::vector<std::string> files;
};

std::optional<BuildArguments> ParseBuild(const std::vector<std::string>& args) {
    BuildArguments parsed;
    bool options = true;
    for (size_t i = 0; i < args.size(); ++i) {
        if (options && args[i] == "--") {
            options = false;
        } else if (options && args[i] == "-o" && i + 1 < args.size() && !parsed.output) {
            parsed.output = args[++i];
        } else if (options && args[i].size() > 1 && args[i][0] == '-') {
            return std::nullopt;
        } else {
            parsed.files.push_back(args[i]);
        }
    }
    if (parsed.files.empty()) return std::nullopt;
    return parsed;
}

}  // namespace

int RunExtract(const std::vector<std::string>& args) {
    if (args.size() != 1 || args[0].empty()) return UsageError("extract");
    const auto paths = PathArguments(args);
    if (!paths) return 1;
    Console console;
    console.AnswerOpen(*paths);
    return ExitStatus(ExtractTapeImage(console, console.log));
}

int RunBuild(const std::vector<std::string>& args) {
    const auto parsed = ParseBuild(args);
    if (!parsed) return UsageError("build");
    const auto files = PathArguments(parsed->files);
    const auto output = parsed->output ? PathArgument(*parsed->output) : std::nullopt;
    if (!files || (parsed->output && !output)) return 1;
    Console console;
    console.AnswerOpen(*files);
    console.AnswerSave(output);
    return ExitStatus(BuildTapeImage(console.temp_folder, console, console.log));
}

int RunMerge(const std::vector<std::string>& args) {
    const auto parsed = ParseBuild(args);
    if (!parsed || !parsed->output) return UsageError("merge");
    const auto inputs = PathArguments(parsed->files);
    const auto output = PathArgument(*parsed->output);
    if (!inputs || !output) return 1;
    Console console;
    return ExitStatus(MergeTapes(*inputs, *output, console.temp_folder, console.log));
}

namespace {

const char* ReadError(TapeError error) {
    return ErrorText(error == TapeError::kUnreadable ? kCantReadTape : kInvalidTape);
}

}  // namespace

int RunList(const std::vector<std::string>& args) {
    if (args.size() != 1 || args[0].empty()) return UsageError("list");
    const auto path = PathArgument(args[0]);
    if (!path) return 1;
    const TapeReadResult read = LoadTapeImage(*path);
    if (const auto* error = std::get_if<TapeError>(&read)) {
        std::cerr << "vori-tape: " << args[0] << ": " << ReadError(*error) << "\n";
        return 1;
    }
    const TapeListing listing = CheckTape(std::get<TapeImage>(read));
    for (const auto& line : ListingLines(listing, *path)) std::cout << Win1252ToUtf8(line) << '\n';
    return listing.Ok() ? 0 : 1;
}
