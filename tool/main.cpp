// SPDX-License-Identifier: GPL-2.0-or-later
#include <CLI/CLI.hpp>
#include <csignal>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "console.h"
#include "leftovers.h"

namespace {

constexpr ToolCommand kCommands[] = {
    {"synth", "synth [--speed half|normal|max] TAPE WAVE",
     "build WAVE from TAPE as PLAY builds its audio", RunSynth},
    {"decode", "decode [--exact] [--channel auto|left|right|mix] WAVE [TAPE]",
     "decode a recording (any audio file; --exact: the original deck's decoder on 8-bit mono "
     "44100 Hz); save as TAPE, or not saved",
     RunDecode},
    {"merge", "merge -o TAPE INPUT...",
     "one image from the good chunks of several recordings or images of one tape", RunMerge},
    {"extract", "extract [-C DIR] TAPE [NAME...]",
     "write the files on TAPE (only those named, if any) into DIR, by default the folder named "
     "TAPE less its last 4 characters",
     RunExtract},
    {"build", "build [-o TAPE] FILE...", "pack FILE... into a new tape image TAPE", RunBuild},
    {"list", "list [--json] TAPE",
     "show blocks, files (numbered from 1) and checksums of TAPE, verified (--json: as JSON)",
     RunList},
    {"add", "add [--at N] [-o OUT] TAPE FILE...",
     "add files to TAPE at file position N (default the end), in place or into OUT", RunAdd},
    {"remove", "remove [-o OUT] TAPE NAME...", "remove the files named from TAPE", RunRemove},
    {"rename", "rename [-o OUT] TAPE OLD NEW", "rename a file on TAPE", RunRename},
    {"move", "move [-o OUT] TAPE NAME N", "move a file of TAPE to file position N", RunMove},
    {"describe", "describe [-o OUT] TAPE [TEXT]", "show the description of TAPE, or set it",
     RunDescribe},
    {"join", "join -o OUT TAPE...", "one image OUT holding the files of several tapes", RunJoin},
    {"play", "play [--speed half|normal|max] [--device SINK] TAPE",
     "play TAPE through the sound card", RunPlay},
    {"record", "record [--device SOURCE] [--seconds N] TAPE",
     "record from the sound card until stopped, decoding into TAPE as it hears", RunRecord},
    {"devices", "devices", "list the audio server's sinks and sources: kind, name, description",
     RunDevices},
};

const ToolCommand* FindCommand(const std::string& name) {
    for (const auto& command : kCommands) {
        if (name == command.name) return &command;
    }
    return nullptr;
}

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
    std::string make_usage(const CLI::App* app, std::string) const override {
        const ToolCommand* command = FindCommand(app->get_name());
        return command ? "usage: vori-tape " + std::string(command->synopsis) + "\n  " +
                             command->summary + "\n"
                       : "";
    }
    std::string make_description(const CLI::App*) const override { return ""; }
};

// The word the parser takes as the command: the first that is not a global option.
std::optional<std::string> CommandWord(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word != "-q" && word != "--quiet") return word;
    }
    return std::nullopt;
}

// Where a validator refuses an empty name: no file has one.
const CLI::Validator kNonEmpty(
    [](std::string& text) { return text.empty() ? std::string("an empty name") : std::string(); },
    "");

}  // namespace

int main(int argc, char** argv) {
    // Killed half-way, a run leaves the files it replaces as they were, and nothing beside them.
    RemoveLeftoversOnInterrupt();
    // A reader gone away is a failed write, told by the exit status, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    CLI::App app("vori-tape", "vori-tape");
    app.set_help_flag();  // the main help is ours, below
    bool help = false;
    app.add_flag("-h,--help", help, "this text");
    app.set_version_flag("-V,--version", std::string("vori-tape ") + VORI_VERSION);
    app.require_subcommand(1);
    app.formatter(std::make_shared<CommandFormatter>());

    ToolArguments args;
    std::string output;
    app.add_flag("-q,--quiet", args.quiet, "only errors: no log lines");
    std::vector<std::pair<CLI::App*, const ToolCommand*>> subcommands;
    CLI::Option* decode_tape = nullptr;
    CLI::Option* build_output = nullptr;
    for (const auto& command : kCommands) {
        CLI::App* sub = app.add_subcommand(command.name, command.summary);
        sub->set_help_flag("-h,--help", "this command's help");
        sub->add_flag("-q,--quiet", args.quiet, "only errors: no log lines");
        const std::string name = command.name;
        if (name == "synth" || name == "play") {
            sub->add_option("--speed", args.speed, "half, normal or max")
                ->check(CLI::IsMember({"half", "normal", "max"}));
        }
        if (name == "synth") {
            sub->add_option("TAPE", args.tape, "the tape image")
                ->type_name("")
                ->required()
                ->check(kNonEmpty);
            sub->add_option("WAVE", args.wave, "the wave file written")
                ->type_name("")
                ->required()
                ->check(kNonEmpty);
        } else if (name == "decode") {
            sub->add_flag("--exact", args.exact, "the original deck's decoder");
            sub->add_option("--channel", args.channel, "auto, left, right or mix")
                ->check(CLI::IsMember({"auto", "left", "right", "mix"}));
            sub->add_option("WAVE", args.wave, "the recording")
                ->type_name("")
                ->required()
                ->check(kNonEmpty);
            decode_tape =
                sub->add_option("TAPE", output, "the image saved")->type_name("")->check(kNonEmpty);
        } else if (name == "merge" || name == "build") {
            CLI::Option* out =
                sub->add_option("-o,--output", output, "the image saved")->type_name("TAPE");
            out->check(kNonEmpty);
            if (name == "merge") out->required();
            if (name == "build") build_output = out;
            sub->add_option(name == "merge" ? "INPUT" : "FILE", args.files,
                            name == "merge" ? "recordings or images" : "the files packed")
                ->type_name("")
                ->required()
                ->check(kNonEmpty);
        } else if (name == "add" || name == "remove" || name == "rename" || name == "move" ||
                   name == "describe") {
            sub->add_option("-o,--output", output, "the image written (default: TAPE)")
                ->type_name("OUT")
                ->check(kNonEmpty);
            if (name == "add") {
                sub->add_option("--at", args.at, "the file position of the first added, from 1")
                    ->type_name("N")
                    ->check(CLI::Range(1, 9999));
            }
            sub->add_option("TAPE", args.tape, "the tape image")
                ->type_name("")
                ->required()
                ->check(kNonEmpty);
            if (name == "add") {
                sub->add_option("FILE", args.files, "the files added")
                    ->type_name("")
                    ->required()
                    ->check(kNonEmpty);
            } else if (name == "describe") {
                sub->add_option("TEXT", args.text, "the new description")->type_name("");
            } else {
                if (name == "remove") {
                    sub->add_option("NAME", args.names, "the files' names on the tape")
                        ->type_name("")
                        ->required()
                        ->check(kNonEmpty);
                } else {
                    sub->add_option(name == "rename" ? "OLD" : "NAME", args.name,
                                    "the file's name on the tape")
                        ->type_name("")
                        ->required()
                        ->check(kNonEmpty);
                }
                if (name == "rename") {
                    sub->add_option("NEW", args.new_name, "its new name")
                        ->type_name("")
                        ->required()
                        ->check(kNonEmpty);
                }
                if (name == "move") {
                    sub->add_option("N", args.position, "the file position, from 1")
                        ->type_name("")
                        ->required()
                        ->check(CLI::Range(1, 9999));
                }
            }
        } else if (name == "join") {
            sub->add_option("-o,--output", output, "the image saved")
                ->type_name("OUT")
                ->required()
                ->check(kNonEmpty);
            sub->add_option("TAPE", args.files, "the tapes joined, in order")
                ->type_name("")
                ->required()
                ->check(kNonEmpty);
        } else if (name == "extract") {
            sub->add_option("-C,--directory", args.folder, "the folder extracted into")
                ->type_name("DIR")
                ->check(kNonEmpty);
            sub->add_option("TAPE", args.tape, "the tape image")
                ->type_name("")
                ->required()
                ->check(kNonEmpty);
            sub->add_option("NAME", args.names, "the files extracted (default: all)")
                ->type_name("")
                ->check(kNonEmpty);
        } else if (name == "devices") {
            // Nothing more than the common options.
        } else {
            if (name == "play" || name == "record") {
                sub->add_option("--device", args.device,
                                name == "play" ? "the sink played to" : "the source recorded from")
                    ->type_name(name == "play" ? "SINK" : "SOURCE")
                    ->check(kNonEmpty);
            }
            if (name == "list") sub->add_flag("--json", args.json, "the listing as JSON");
            if (name == "record") {
                sub->add_option("--seconds", args.seconds, "stop after N seconds")
                    ->type_name("N")
                    ->check(CLI::Range(1, 999999));
            }
            sub->add_option("TAPE", args.tape, "the tape image")
                ->type_name("")
                ->required()
                ->check(kNonEmpty);
        }
        subcommands.emplace_back(sub, &command);
    }

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForVersion& version) {
        std::cout << version.what() << "\n";
        return 0;
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return 0;
    } catch (const CLI::ParseError& error) {
        if (help) {
            PrintHelp(std::cout);
            return 0;
        }
        const auto word = CommandWord(argc, argv);
        const ToolCommand* command = word ? FindCommand(*word) : nullptr;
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
    if (help) {
        PrintHelp(std::cout);
        return 0;
    }
    if (!output.empty() || (decode_tape && decode_tape->count() > 0) ||
        (build_output && build_output->count() > 0)) {
        args.output = output;
    }
    for (const auto& [sub, command] : subcommands) {
        if (!sub->parsed()) continue;
        const int status = command->run(args);
        return StandardStreamsWritten() ? status : 1;
    }
    return 2;
}
