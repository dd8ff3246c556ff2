#include <cstring>
#include <iostream>
#include <string>
#include <vector>

#include "commands.h"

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
    {"extract", "extract TAPE",
     "write every file on TAPE into the folder named TAPE less its last 4 characters", RunExtract},
    {"build", "build [-o TAPE] FILE...", "pack FILE... into a new tape image TAPE", RunBuild},
    {"list", "list TAPE", "show blocks, files and checksums of TAPE, verified", RunList},
    {"play", "play [--speed half|normal|max] TAPE", "play TAPE through the sound card", RunPlay},
    {"record", "record [--seconds N] TAPE",
     "record from the sound card until stopped, then decode into TAPE", RunRecord},
};

void PrintHelp(std::ostream& out) {
    out << "usage: vori-tape COMMAND [ARGUMENTS]\n\n"
           "The VORI tape deck's conversions for Enterprise 128 tape images (.tap)\n"
           "and recordings of them, from the command line.\n\n"
           "Commands:\n";
    for (const auto& command : kCommands) {
        out << "  vori-tape " << command.synopsis << "\n      " << command.summary << "\n";
    }
    out << "\n  vori-tape --help           this text\n"
           "  vori-tape COMMAND --help   the command's own\n"
           "  vori-tape --version        the version\n\n"
           "Exit status: 0 when the operation ends with \"Process complete\", 1 when it\n"
           "does not (a damaged block decoded or merged included), 2 for a usage error.\n";
}

}  // namespace

int UsageError(const char* name) {
    for (const auto& command : kCommands) {
        if (std::strcmp(command.name, name) == 0) {
            std::cerr << "usage: vori-tape " << command.synopsis << "\n";
        }
    }
    return 2;
}

int main(int argc, char** argv) {
    const std::vector<std::string> words(argv + 1, argv + argc);
    if (words.empty()) {
        PrintHelp(std::cerr);
        return 2;
    }
    if (words[0] == "--help" || words[0] == "-h") {
        PrintHelp(std::cout);
        return 0;
    }
    if (words[0] == "--version") {
        std::cout << "vori-tape " << VORI_VERSION << "\n";
        return 0;
    }
    for (const auto& command : kCommands) {
        if (words[0] != command.name) continue;
        if (words.size() == 2 && (words[1] == "--help" || words[1] == "-h")) {
            std::cout << "usage: vori-tape " << command.synopsis << "\n  " << command.summary
                      << "\n";
            return 0;
        }
        return command.run({words.begin() + 1, words.end()});
    }
    std::cerr << "vori-tape: unknown command '" << words[0] << "'\n";
    PrintHelp(std::cerr);
    return 2;
}
