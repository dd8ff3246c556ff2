// SPDX-License-Identifier: GPL-2.0-or-later
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "codepage.h"
#include "commands.h"
#include "console.h"
#include "file_io.h"
#include "paths.h"
#include "tape_editing.h"
#include "tape_image.h"

namespace {

using Edit = std::function<Outcome(const EditTarget& target, Console& console)>;

// Runs an edit of TAPE, written in place or to -o OUT; a "-" reads standard
// input (with -o only) or writes standard output.
int RunEditOf(const char* command, const ToolArguments& args, const Edit& edit) {
    // The order is fixed: refuse, make the stream files, copy standard input in, edit, copy
    // standard output out.
    const bool from_input = IsStandardStream(args.tape);
    if (from_input && !args.output) {
        std::cerr << "vori-tape " << command
                  << ": TAPE must be a file to be edited in place; give -o OUT\n";
        return 2;
    }
    const std::string tape = PathArgument(args.tape);
    // Without -o the path read is also the path written, which is what makes the edit happen in
    // place.
    const std::string output = args.output ? PathArgument(*args.output) : tape;
    const bool to_output = args.output && IsStandardStream(*args.output);
    // The files added are inputs too: none may be replaced by the tape.
    if (args.output && OutputIsAnInput(args.files, *args.output)) return 1;
    Console console(LogDestination(args.quiet, to_output));
    console.files = {args.tape, args.output.value_or(args.tape)};
    if ((from_input || to_output) && !console.HasTempFolder()) return 1;
    StandardStream input(console.temp_folder, ".tap");
    // Named apart from input's file: with - at both ends the edit reads one file and writes the
    // other.
    StandardStream stream(console.temp_folder, "-out.tap");
    console.ShowAs(input.path(), "standard input");
    console.ShowAs(stream.path(), "standard output");
    if (from_input && !input.ReadInput()) return 1;
    // By position: the file read, the tape's name as the user gave it, the file written, then
    // --force.
    const EditTarget target{from_input ? input.path() : tape, BaseName(tape),
                            to_output ? stream.path() : output, args.force};
    const Outcome outcome = edit(target, console);
    // Copied only after a complete edit, so a failed one sends no image to standard output.
    if (to_output && outcome == Outcome::kComplete && !stream.WriteOutput()) return 1;
    return ExitStatus(outcome);
}

}  // namespace

int RunAdd(const ToolArguments& args) {
    const std::vector<std::string> files = PathArguments(args.files);
    // Left empty without --at, for the default place at the tape's end.
    std::optional<int32_t> at;
    if (args.at) at = *args.at;
    // The lambda holds references to locals, here and in the commands below; RunEditOf calls it
    // before it returns, so they are still alive.
    return RunEditOf("add", args, [&](const EditTarget& target, Console& console) {
        return AddToTape(target, files, at, console);
    });
}

int RunRemove(const ToolArguments& args) {
    // Converted before the edit starts: a name with no Windows-1252 form ends the command with 1
    // and the tape is not read.
    const auto names = TapeNameArguments(args.names);
    if (!names) return 1;
    return RunEditOf("remove", args, [&](const EditTarget& target, Console& console) {
        return RemoveFromTape(target, *names, console);
    });
}

int RunRename(const ToolArguments& args) {
    // The order given here is the order used below: [0] is the old name, [1] the new.
    const auto names = TapeNameArguments({args.name, args.new_name});
    if (!names) return 1;
    return RunEditOf("rename", args, [&](const EditTarget& target, Console& console) {
        return RenameOnTape(target, (*names)[0], (*names)[1], console);
    });
}

int RunMove(const ToolArguments& args) {
    const auto name = TapeNameArguments({args.name});
    if (!name) return 1;
    return RunEditOf("move", args, [&](const EditTarget& target, Console& console) {
        return MoveOnTape(target, name->front(), args.position, console);
    });
}

int RunDescribe(const ToolArguments& args) {
    if (!args.text) {
        // Shown as the deck shows it, translated; nothing for a tape without one.
        const std::string tape = PathArgument(args.tape);
        const TapeReadResult read = LoadTapeImage(tape);
        const auto* image = std::get_if<TapeImage>(&read);
        if (!image || !image->HasSignature()) {
            // std::get is reached only when image is null, so read then holds a Failure. An image
            // that loaded but lacks the signature is reported as InvalidTape.
            const Failure failure = image ? Failure::InvalidTape() : std::get<Failure>(read);
            std::cerr << "vori-tape: " << ShellLine(failure, {args.tape, ""}) << "\n";
            return 1;
        }
        // Quiet hides the description but not the check above: a bad tape still gives 1.
        if (!args.quiet && !image->DescriptionText().empty()) {
            // Control bytes are escaped while the text is still Windows-1252, where each character
            // is a single byte.
            std::cout << Win1252ToUtf8(EscapeControlBytes(image->DescriptionText())) << '\n';
        }
        return 0;
    }
    const auto text = Utf8ToWin1252(*args.text);
    if (!text) {
        std::cerr << "vori-tape: the description cannot be written in Windows-1252\n";
        return 1;
    }
    return RunEditOf("describe", args, [&](const EditTarget& target, Console& console) {
        return DescribeTape(target, *text, console);
    });
}

int RunJoin(const ToolArguments& args) {
    // force travels by capture, as the callback's parameters carry only the inputs, the output and
    // the console.
    return RunImageOfInputs(args, [&args](const std::vector<std::string>& inputs,
                                          const std::string& output, Console& console) {
        return JoinTapeFiles(inputs, output, console, args.force);
    });
}
