// SPDX-License-Identifier: GPL-2.0-or-later
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "build.h"
#include "codepage.h"
#include "commands.h"
#include "console.h"
#include "extract.h"
#include "listing_json.h"
#include "merge.h"
#include "paths.h"
#include "tape_image.h"
#include "tape_listing.h"
#include "temp_files.h"

namespace {}  // namespace

int RunExtract(const ToolArguments& args) {
    if (IsStandardStream(args.tape)) {
        // The files go into a folder named after the image: a stream has no name to give it.
        std::cerr << "vori-tape extract: TAPE must be a file, not standard input\n"
                     "usage: vori-tape extract [-C DIR] TAPE [NAME...]\n";
        return 2;
    }
    const std::string path = PathArgument(args.tape);
    const auto names = TapeNameArguments(args.names);
    if (!names) return 1;
    const auto folder = args.folder ? std::optional(PathArgument(*args.folder)) : std::nullopt;
    Console console(LogDestination(args.quiet));
    console.files = {args.tape, ""};
    const ExtractReport report = ExtractFiles({path, BaseName(path), folder, *names}, console);
    // Every file and the folder written, or the run failed, whatever the log says.
    if (report.outcome == Outcome::kComplete && !report.folder_ok)
        std::cerr << "vori-tape: " << args.tape << ": no folder to extract into\n";
    return report.AllWritten() ? 0 : 1;
}

int RunBuild(const ToolArguments& args) {
    const auto files = PathArguments(args.files);
    const auto output = args.output ? std::optional(PathArgument(*args.output)) : std::nullopt;
    if (OutputIsAnInput(args.files, args.output.value_or(""))) return 1;
    const bool to_output = args.output && IsStandardStream(*args.output);
    Console console(LogDestination(args.quiet, to_output));
    console.files = {"", args.output.value_or("")};
    StandardStream stream(console.temp_folder, ".tap");
    console.AnswerOpen(files);
    console.AnswerSave(to_output ? std::optional(stream.path()) : output);
    const Outcome outcome = BuildTapeImage(console.temp_folder, console, console);
    if (to_output && outcome == Outcome::kComplete && !stream.WriteOutput()) return 1;
    return ExitStatus(outcome);
}

int RunImageOfInputs(const ToolArguments& args, const MakeImage& make) {
    if (OutputIsAnInput(args.files, *args.output)) return 1;
    const bool to_output = IsStandardStream(*args.output);
    Console console(LogDestination(args.quiet, to_output));
    console.files = {"", *args.output};
    StandardStream stream(console.temp_folder, ".tap");
    const Outcome outcome = make(PathArguments(args.files),
                                 to_output ? stream.path() : PathArgument(*args.output), console);
    // An image made is written out even when the run failed: merge keeps what it could.
    if (to_output && !stream.WriteOutput()) return 1;
    return ExitStatus(outcome);
}

int RunMerge(const ToolArguments& args) {
    return RunImageOfInputs(args,
                            [](const std::vector<std::string>& inputs, const std::string& output,
                               Console& console) { return MergeTapes(inputs, output, console); });
}

int RunList(const ToolArguments& args) {
    const std::string path = PathArgument(args.tape);
    const RunFolder temp;
    StandardStream input(temp.path(), ".tap");
    if (IsStandardStream(args.tape) && !input.ReadInput()) return 1;
    const TapeReadResult read = LoadTapeImage(IsStandardStream(args.tape) ? input.path() : path);
    if (const auto* failure = std::get_if<Failure>(&read)) {
        std::cerr << "vori-tape: " << args.tape << ": " << FailureText(*failure) << "\n";
        return 1;
    }
    const TapeListing listing = CheckTape(std::get<TapeImage>(read));
    if (args.json) {
        std::cout << ListingJson(listing, args.tape);
    } else if (!args.quiet) {
        for (const auto& line : ListingLines(listing, path)) std::cout << ScreenText(line) << '\n';
    }
    return listing.Ok() ? 0 : 1;
}
