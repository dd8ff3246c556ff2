// SPDX-License-Identifier: GPL-2.0-or-later
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "build.h"
#include "codepage.h"
#include "commands.h"
#include "console.h"
#include "emulator_tape.h"
#include "extract.h"
#include "file_io.h"
#include "listing_json.h"
#include "merge.h"
#include "paths.h"
#include "tape_image.h"
#include "tape_listing.h"
#include "temp_files.h"

namespace {}  // namespace

// Exit status 2 is kept for a command line that cannot be carried out. Refused names, an input
// that is no tape, and a run that left something unwritten all give 1, and 0 needs
// report.AllWritten().
int RunExtract(const ToolArguments& args) {
    if (IsStandardStream(args.tape)) {
        // The files go into a folder named after the image: a stream has no name to give it.
        std::cerr << "vori-tape extract: TAPE must be a file, not standard input\n"
                     "usage: vori-tape extract [-C DIR] TAPE [NAME...]\n";
        return 2;
    }
    const std::string path = PathArgument(args.tape);
    const auto names = TapeNameArguments(args.names);
    // The order matters: names is tested first, so RefusedAsNoTape is not called once the names
    // have failed, and *names below may be dereferenced only because of this return.
    if (!names || RefusedAsNoTape(path, args.tape)) return 1;
    // Without -C the folder stays empty rather than becoming "", which leaves the choice to
    // ExtractFiles. The message below therefore takes the folder from the report, not from here.
    const auto folder = args.folder ? std::optional(PathArgument(*args.folder)) : std::nullopt;
    Console console(LogDestination(args.quiet));
    console.files = {args.tape, ""};
    const ExtractReport report = ExtractFiles({path, BaseName(path), folder, *names}, console);
    // The log is the deck's; what it did not do whole is said here, and fails the run.
    if (report.outcome == Outcome::kComplete && !report.no_folder.empty()) {
        std::cerr << "vori-tape: " << PrintablePath(PathToDisk(report.folder))
                  << ": no folder to extract into: " << report.no_folder << '\n';
    }
    // Tested apart from the outcome, since damaged files were still written and must be named
    // however the run ended. Control bytes in the names are escaped before the text is converted
    // for the screen.
    if (!report.damaged.empty()) {
        std::cerr << "vori-tape: " << PrintablePath(args.tape)
                  << ": written with chunks that fail their checksum: "
                  << ScreenText(EscapeControlBytes(report.damaged)) << '\n';
    }
    return report.AllWritten() ? 0 : 1;
}

// The build asks for its files and its save path through the console, so both answers are lodged
// before BuildTapeImage starts. The same console is passed twice, filling two of its parameters.
int RunBuild(const ToolArguments& args) {
    const auto files = PathArguments(args.files);
    const auto output = args.output ? std::optional(PathArgument(*args.output)) : std::nullopt;
    // Compares the names as typed, before any file is opened or created. A missing -o goes in as
    // "".
    if (OutputIsAnInput(args.files, args.output.value_or(""))) return 1;
    const bool to_output = args.output && IsStandardStream(*args.output);
    Console console(LogDestination(args.quiet, to_output));
    console.files = {"", args.output.value_or("")};
    if (!console.HasTempFolder()) return 1;
    // Made for every build, but its path is used only when the image goes to standard output. It
    // needs the temporary folder, hence the check just before.
    StandardStream stream(console.temp_folder, ".tap");
    console.ShowAs(stream.path(), "standard output");
    console.AnswerOpen(files);
    // Three cases: "-" saves to the temporary file, a named output saves there directly, and no -o
    // hands over an empty optional. For "-" the value in output is ignored.
    console.AnswerSave(to_output ? std::optional(stream.path()) : output);
    const Outcome outcome = BuildTapeImage(console.temp_folder, console, console);
    // Only a complete build is copied to standard output, so a reader of the pipe gets no image
    // from a build that stopped early. A failed copy turns a complete build into status 1.
    if (to_output && outcome == Outcome::kComplete && !stream.WriteOutput()) return 1;
    return ExitStatus(outcome);
}

// Shared frame for commands that make one image out of several inputs; make does the actual work.
// args.output must hold a value, as it is dereferenced at once, whereas RunBuild allows it to be
// absent.
int RunImageOfInputs(const ToolArguments& args, const MakeImage& make) {
    if (OutputIsAnInput(args.files, *args.output)) return 1;
    const bool to_output = IsStandardStream(*args.output);
    Console console(LogDestination(args.quiet, to_output));
    console.files = {"", *args.output};
    if (!console.HasTempFolder()) return 1;
    StandardStream stream(console.temp_folder, ".tap");
    console.ShowAs(stream.path(), "standard output");
    // make is given an ordinary file path in either case, so it needs no knowledge of standard
    // output.
    const Outcome outcome = make(PathArguments(args.files),
                                 to_output ? stream.path() : PathArgument(*args.output), console);
    // An image made is written out even when the run failed: merge keeps what it could.
    if (to_output && !stream.WriteOutput()) return 1;
    return ExitStatus(outcome);
}

int RunMerge(const ToolArguments& args) {
    // args is captured by reference, which holds because make is called before RunImageOfInputs
    // returns. The option is negative and the parameter positive, hence the inversion.
    return RunImageOfInputs(args, [&args](const std::vector<std::string>& inputs,
                                          const std::string& output, Console& console) {
        return MergeTapes(inputs, output, console, !args.no_repair);
    });
}

int RunList(const ToolArguments& args) {
    const bool from_input = IsStandardStream(args.tape);
    Console console(Console::LogTo::kNowhere);
    console.files = {args.tape, ""};
    // Only standard input needs the temporary folder, so a named file can be listed without one.
    if (from_input && !console.HasTempFolder()) return 1;
    StandardStream input(console.temp_folder, ".tap");
    if (from_input && !input.ReadInput()) return 1;
    const std::string path = from_input ? input.path() : PathArgument(args.tape);
    // Tested ahead of RefusedAsNoTape and LoadTapeImage, so those two see only files that are not
    // the emulator's.
    if (IsEmulatorTapeFile(path)) return ListEmulatorTape(args, path);
    if (RefusedAsNoTape(path, args.tape)) return 1;
    const TapeReadResult read = LoadTapeImage(path);
    if (const auto* failure = std::get_if<Failure>(&read)) {
        std::cerr << "vori-tape: " << ShellLine(*failure, console.files) << "\n";
        return 1;
    }
    const TapeListing listing = CheckTape(std::get<TapeImage>(read));
    // JSON is printed even with --quiet, which silences only the text listing. The exit status
    // comes from the check either way, so a quiet run still tells a good tape from a bad one.
    if (args.json) {
        // Bytes of the path that are no UTF-8 are written as U+FFFD: JSON is UTF-8 text.
        std::cout << ListingJson(listing, ScreenText(PathArgument(args.tape)));
    } else if (!args.quiet) {
        const std::string shown = from_input ? "-" : EscapeControlBytes(path, true);
        for (const auto& line : ListingLines(listing, shown)) std::cout << ScreenText(line) << '\n';
    }
    return listing.Ok() ? 0 : 1;
}
