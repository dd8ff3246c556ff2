// SPDX-License-Identifier: GPL-2.0-or-later
#include <CLI/CLI.hpp>
#include <csignal>
#include <iostream>
#include <optional>
#include <string>

#include "commands.h"
#include "console.h"
#include "leftovers.h"

namespace {

// Where a validator refuses an empty name: no file has one.
const CLI::Validator kNonEmpty(
    [](std::string& text) { return text.empty() ? std::string("an empty name") : std::string(); },
    "");

// An option or positional naming a file, a folder or a device: never empty. Its help
// shows TYPE after an option's name, nothing after a positional's.
template <typename T>
CLI::Option* Named(CLI::App& sub, const char* name, T& into, const char* help,
                   const char* type = "") {
    // A validator accepts by returning an empty string. For a vector option CLI11 runs it on each
    // value, so one empty name among several is refused too.
    return sub.add_option(name, into, help)->type_name(type)->check(kNonEmpty);
}

CLI::Option* Tape(CLI::App& sub, ToolArguments& args) {
    // Positionals are filled in the order declared: in commands with more of them, the place of
    // this call decides which argument is TAPE.
    return Named(sub, "TAPE", args.tape, "the tape image")->required();
}

CLI::Option* Speed(CLI::App& sub, ToolArguments& args) {
    // RunSynth dereferences SpeedNamed's result unchecked and relies on this list. Without --speed
    // the value already in args stands.
    return sub.add_option("--speed", args.speed, "half, normal or max")
        ->check(CLI::IsMember({"half", "normal", "max"}));
}

// The edits' -o OUT: without it, the edit writes TAPE.
CLI::Option* EditOutput(CLI::App& sub, ToolArguments& args) {
    return Named(sub, "-o,--output", args.output, "the image written (default: TAPE)", "OUT");
}

// The decoders' --no-repair: damaged chunks are kept as heard.
CLI::Option* NoRepair(CLI::App& sub, ToolArguments& args) {
    return sub.add_flag("--no-repair", args.no_repair,
                        "keep damaged chunks as heard, not mended by their checksum");
}

// The edits' and join's --force: bytes outside any block are dropped, not kept by refusing.
CLI::Option* Force(CLI::App& sub, ToolArguments& args) {
    return sub.add_flag("--force", args.force, "drop the bytes that lie outside any block");
}

// One sub-command of vori-tape: its synopsis and summary as the helps give them, what declares
// its options and positionals (in the order its help lists them; -h and -q come to every
// command) and what runs it.
struct ToolCommand {
    // Also the key: FindCommand compares it with the word typed, and the parser registers the
    // sub-command under it.
    const char* name;
    const char* synopsis;
    const char* summary;
    // A plain function pointer, so the lambdas below capture nothing and the table can be
    // constexpr. It binds fields of args by reference: the parser writes them later, and args must
    // outlive the parse.
    void (*declare)(CLI::App& sub, ToolArguments& args);
    // Called after a parse without errors, so the required fields are filled; returns the exit
    // status.
    int (*run)(const ToolArguments& args);
};

constexpr ToolCommand kCommands[] = {
    {"synth", "synth [--speed half|normal|max] [--format wav|flac|ogg|aiff|ep128emu] TAPE... WAVE",
     "build WAVE from TAPE as PLAY builds its audio (WAV, or FLAC, Ogg, AIFF by its extension; "
     "ep128emu: the emulator's tape file of one or more TAPEs, a whole side)",
     [](CLI::App& sub, ToolArguments& args) {
         Speed(sub, args);
         // An absent --format lets RunSynth go by WAVE's name. ep128emu is handed to
         // RunSynthEmulatorTape before SoundFormatNamed is asked.
         sub.add_option("--format", args.format,
                        "wav, flac, ogg, aiff (default: as WAVE's extension says, else wav) or "
                        "ep128emu (the emulator's tape file)")
             ->check(CLI::IsMember({"wav", "flac", "ogg", "aiff", "ep128emu"}));
         // WAVE is the last positional, the tapes all before it.
         Named(sub, "TAPE", args.files, "the tape images, then WAVE, the file written")
             ->required()
             ->expected(2, -1);
         // Runs at the end of a successful parse, when expected(2, -1) has made sure of two
         // arguments, so back and front are valid. From a.tap b.tap out.wav it leaves wave as
         // out.wav, files as a.tap and b.tap, and tape as a.tap.
         sub.callback([&args] {
             args.wave = args.files.back();
             args.files.pop_back();
             args.tape = args.files.front();
         });
     },
     RunSynth},
    {"decode",
     "decode [--exact] [--channel auto|left|right|mix] [--no-repair] [--report] [--json] "
     "[--labels FILE] [--picture FILE] WAVE [TAPE]",
     "decode a recording (any audio file; --exact: the original deck's decoder on 8-bit mono "
     "44100 Hz); save as TAPE, or not saved; tell each block heard, where it lies, how the tape "
     "sounded there and its damage (--report: a table, --json, --labels: a label track, "
     "--picture: a PNG)",
     [](CLI::App& sub, ToolArguments& args) {
         sub.add_flag("--exact", args.exact, "the original deck's decoder");
         NoRepair(sub, args);
         sub.add_option("--channel", args.channel, "auto, left, right or mix")
             ->check(CLI::IsMember({"auto", "left", "right", "mix"}));
         sub.add_flag("--report", args.report, "the report of each block, as a table");
         sub.add_flag("--json", args.json, "the report of each block, as JSON");
         Named(sub, "--labels", args.labels, "a label track of the blocks and chunks", "FILE");
         Named(sub, "--picture", args.picture, "a picture of the recording (PNG)", "FILE");
         Named(sub, "WAVE", args.wave, "the recording")->required();
         // Not required: without it RunDecode saves nothing. It shares the field output with the
         // -o of other commands.
         Named(sub, "TAPE", args.output, "the image saved");
     },
     RunDecode},
    {"merge", "merge [--no-repair] -o TAPE INPUT...",
     "one image from the good chunks of several recordings or images of one tape, a chunk "
     "damaged in every copy combined from them bit by bit",
     [](CLI::App& sub, ToolArguments& args) {
         NoRepair(sub, args);
         // Required here, while build's -o may be left out.
         Named(sub, "-o,--output", args.output, "the image saved", "TAPE")->required();
         Named(sub, "INPUT", args.files, "recordings or images")->required();
     },
     RunMerge},
    {"extract", "extract [-C DIR] TAPE [NAME...]",
     "write the files on TAPE (only those named, if any) into DIR, by default the folder named "
     "TAPE less its last 4 characters",
     [](CLI::App& sub, ToolArguments& args) {
         Named(sub, "-C,--directory", args.folder, "the folder extracted into", "DIR");
         Tape(sub, args);
         // Takes the arguments left after TAPE, so it is declared last; without any, names stays
         // empty.
         Named(sub, "NAME", args.names, "the files extracted (default: all)");
     },
     RunExtract},
    {"build", "build [-o TAPE] FILE...", "pack FILE... into a new tape image TAPE",
     [](CLI::App& sub, ToolArguments& args) {
         Named(sub, "-o,--output", args.output, "the image saved", "TAPE");
         Named(sub, "FILE", args.files, "the files packed")->required();
     },
     RunBuild},
    {"list", "list [--json] TAPE",
     "show blocks, files (numbered from 1) and checksums of TAPE, verified (--json: as JSON)",
     [](CLI::App& sub, ToolArguments& args) {
         sub.add_flag("--json", args.json, "the listing as JSON");
         Tape(sub, args);
     },
     RunList},
    {"show", "show [--hex] TAPE NAME",
     "write the bytes of the file NAME on TAPE to standard output (--hex: a hex dump with its "
     "header's fields decoded)",
     [](CLI::App& sub, ToolArguments& args) {
         sub.add_flag("--hex", args.hex, "a hex dump, the header's fields decoded above it");
         Tape(sub, args);
         Named(sub, "NAME", args.name, "the file's name on the tape")->required();
     },
     RunShow},
    {"add", "add [--at N] [-o OUT] [--force] TAPE FILE...",
     "add files to TAPE at file position N (default the end), in place or into OUT",
     [](CLI::App& sub, ToolArguments& args) {
         EditOutput(sub, args);
         Force(sub, args);
         // The range keeps 0 and negative positions from reaching the edit; move's N has the same
         // bounds.
         sub.add_option("--at", args.at, "the file position of the first added, from 1")
             ->type_name("N")
             ->check(CLI::Range(1, 9999));
         Tape(sub, args);
         Named(sub, "FILE", args.files, "the files added")->required();
     },
     RunAdd},
    {"remove", "remove [-o OUT] [--force] TAPE NAME...", "remove the files named from TAPE",
     [](CLI::App& sub, ToolArguments& args) {
         EditOutput(sub, args);
         Force(sub, args);
         Tape(sub, args);
         Named(sub, "NAME", args.names, "the files' names on the tape")->required();
     },
     RunRemove},
    {"rename", "rename [-o OUT] [--force] TAPE OLD NEW", "rename a file on TAPE",
     [](CLI::App& sub, ToolArguments& args) {
         EditOutput(sub, args);
         Force(sub, args);
         Tape(sub, args);
         // OLD is declared before NEW because positionals fill in that order; swapped, the names
         // would change roles.
         Named(sub, "OLD", args.name, "the file's name on the tape")->required();
         Named(sub, "NEW", args.new_name, "its new name")->required();
     },
     RunRename},
    {"move", "move [-o OUT] [--force] TAPE NAME N", "move a file of TAPE to file position N",
     [](CLI::App& sub, ToolArguments& args) {
         EditOutput(sub, args);
         Force(sub, args);
         Tape(sub, args);
         Named(sub, "NAME", args.name, "the file's name on the tape")->required();
         // A number, not a name, so it does not go through Named and clears the type name shown in
         // the help itself.
         sub.add_option("N", args.position, "the file position, from 1")
             ->type_name("")
             ->required()
             ->check(CLI::Range(1, 9999));
     },
     RunMove},
    {"describe", "describe [-o OUT] [--force] TAPE [TEXT]",
     "show the description of TAPE, or set it",
     [](CLI::App& sub, ToolArguments& args) {
         EditOutput(sub, args);
         Force(sub, args);
         Tape(sub, args);
         // Not through Named, so the parser does not refuse an empty text. Left out, RunDescribe
         // shows the description and changes nothing.
         sub.add_option("TEXT", args.text, "the new description")->type_name("");
     },
     RunDescribe},
    {"join", "join -o OUT [--force] TAPE...", "one image OUT holding the files of several tapes",
     [](CLI::App& sub, ToolArguments& args) {
         // With several inputs there is no single TAPE to fall back on, unlike the edits' -o.
         Named(sub, "-o,--output", args.output, "the image saved", "OUT")->required();
         Force(sub, args);
         Named(sub, "TAPE", args.files, "the tapes joined, in order")->required();
     },
     RunJoin},
    {"play", "play [--speed half|normal|max] [--device SINK] TAPE",
     "play TAPE through the sound card",
     [](CLI::App& sub, ToolArguments& args) {
         Speed(sub, args);
         Named(sub, "--device", args.device, "the sink played to", "SINK");
         Tape(sub, args);
     },
     RunPlay},
    {"record", "record [--device SOURCE] [--seconds N] [--no-repair] TAPE",
     "record from the sound card until stopped, decoding into TAPE as it hears",
     [](CLI::App& sub, ToolArguments& args) {
         Named(sub, "--device", args.device, "the source recorded from", "SOURCE");
         sub.add_option("--seconds", args.seconds, "stop after N seconds")
             ->type_name("N")
             ->check(CLI::Range(1, 999999));
         NoRepair(sub, args);
         // The image written, though it sits in the field tape like the tapes other commands read.
         Tape(sub, args);
     },
     RunRecord},
    {"devices", "devices", "list the audio server's sinks and sources: kind, name, description",
     [](CLI::App&, ToolArguments&) {}, RunDevices},
};

// Returns a pointer into the constant table, valid for the whole run, or null for an unknown name.
// The match is exact: no abbreviations, and case counts.
const ToolCommand* FindCommand(const std::string& name) {
    for (const auto& command : kCommands) {
        if (name == command.name) return &command;
    }
    return nullptr;
}

// The caller picks the stream: standard output for a help that was asked for, standard error after
// a usage error. Commands come in the table's order, so a new row shows up here by itself.
void PrintHelp(std::ostream& out) {
    out << "usage: vori-tape [-q] COMMAND [OPTIONS] [--] ARGUMENTS\n\n"
           "The VORI tape deck's conversions for Enterprise 128 tape images (.tap)\n"
           "and recordings of them, from the command line.\n\n"
           "Commands:\n";
    for (const auto& command : kCommands) {
        out << "  vori-tape " << command.synopsis << "\n      " << command.summary << "\n";
    }
    out << "\n  -q, --quiet                only errors: no log lines (also after COMMAND)\n"
           "  vori-tape --help           this text\n"
           "  vori-tape COMMAND --help   the command's own\n"
           "  vori-tape -V, --version    the version\n\n"
           "A path of - is standard input or output. Options take --opt=value or\n"
           "--opt value; -- ends the options.\n\n"
           "Exit status: 0 when the operation ends with \"Process complete\", 1 when it\n"
           "does not (a damaged block decoded or merged included), 2 for a usage error.\n";
}

// A command's help opens with its synopsis and summary as the main help gives them.
class CommandFormatter : public CLI::Formatter {
public:
    // CLI11 calls this while it builds a help text. A name outside the table, such as the
    // program's own, gives an empty usage.
    std::string make_usage(const CLI::App* app, std::string) const override {
        const ToolCommand* command = FindCommand(app->get_name());
        return command ? "usage: vori-tape " + std::string(command->synopsis) + "\n  " +
                             command->summary + "\n"
                       : "";
    }
    // Empty, as make_usage has already given the summary, which would otherwise appear twice.
    std::string make_description(const CLI::App*) const override { return ""; }
};

// The word the parser takes as the command: the first that is not a global option.
std::optional<std::string> CommandWord(int argc, char** argv) {
    // Starts past the program's name. -q list x.tap gives list; a word such as --bad is returned
    // too, and UsageError then calls it an unknown command.
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word != "-q" && word != "--quiet") return word;
    }
    return std::nullopt;
}

// The main help is ours (PrintHelp), asked for by help; each command's is CLI11's.
void DeclareCommands(CLI::App& app, ToolArguments& args, bool& help) {
    // Takes away CLI11's own help flag, which would end the parse by an exception; the plain flag
    // in its place only sets help.
    app.set_help_flag();
    app.add_flag("-h,--help", help, "this text");
    app.set_version_flag("-V,--version", std::string("vori-tape ") + VORI_VERSION);
    // Exactly one command; main relies on it when it takes the front of the parsed sub-commands.
    app.require_subcommand(1);
    // Set before the loop because a sub-command copies its parent's formatter when it is added.
    app.formatter(std::make_shared<CommandFormatter>());
    app.add_flag("-q,--quiet", args.quiet, "only errors: no log lines");
    for (const auto& command : kCommands) {
        CLI::App* sub = app.add_subcommand(command.name, command.summary);
        sub->set_help_flag("-h,--help", "this command's help");
        // Bound to the same field as the global -q, so either place turns the log off. A flag not
        // given leaves the field alone.
        sub->add_flag("-q,--quiet", args.quiet, "only errors: no log lines");
        command.declare(*sub, args);
    }
}

// A usage error in the command named first, with its synopsis; else the main help.
int UsageError(const CLI::ParseError& error, int argc, char** argv) {
    const auto word = CommandWord(argc, argv);
    const ToolCommand* command = word ? FindCommand(*word) : nullptr;
    // With no word at all, as for vori-tape -q, the help is printed without a complaint before it.
    if (!command) {
        if (word) std::cerr << "vori-tape: unknown command '" << *word << "'\n";
        PrintHelp(std::cerr);
        return 2;
    }
    std::cerr << "vori-tape " << command->name << ": " << error.what() << "\n"
              << "usage: vori-tape " << command->synopsis << "\n"
              << "Run 'vori-tape " << command->name << " --help' for more.\n";
    return 2;
}

// Nothing when a command is to run; else the exit status after a help, the version or a usage
// error. help is the flag the parser sets, so -h before the command wins over a usage error.
std::optional<int> Parse(CLI::App& app, const bool& help, int argc, char** argv) {
    // CLI11 reports the version, a help and errors alike by exceptions. CallForVersion and
    // CallForHelp derive from ParseError, so their handlers must come first or both would count as
    // usage errors.
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForVersion& version) {
        std::cout << version.what() << "\n";
        return 0;
    } catch (const CLI::CallForHelp&) {
        // app.help() hands over to the sub-command parsed, so this is that command's help, laid
        // out by CommandFormatter.
        std::cout << app.help();
        return 0;
    } catch (const CLI::ParseError& error) {
        // vori-tape -h fails for want of a command, but help is set by then: the error is dropped,
        // the main help printed and 0 returned.
        if (!help) return UsageError(error, argc, argv);
    }
    if (!help) return std::nullopt;
    PrintHelp(std::cout);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Killed half-way, a run leaves the files it replaces as they were, and nothing beside them.
    RemoveLeftoversOnInterrupt();
    // A reader gone away is a failed write, told by the exit status, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    CLI::App app("vori-tape", "vori-tape");
    ToolArguments args;
    bool help = false;
    DeclareCommands(app, args, help);
    if (const auto status = Parse(app, help, argc, argv)) return *status;
    // One command was required and the names come from the table, so front() exists and
    // FindCommand is not null here.
    const int status = FindCommand(app.get_subcommands().front()->get_name())->run(args);
    // Standard output may be buffered, so a full disk can show as late as this flush. It then
    // gives 1 even where the command returned 0.
    return StandardStreamsWritten() ? status : 1;
}
