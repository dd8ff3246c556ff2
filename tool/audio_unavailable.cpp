#include <iostream>

#include "commands.h"

// Built without the audio device (VORI_DESKTOP off).
namespace {

int Unavailable(const char* name) {
    std::cerr << "vori-tape " << name << ": this build has no audio device\n";
    return 1;
}

}  // namespace

int RunPlay(const std::vector<std::string>&) { return Unavailable("play"); }
int RunRecord(const std::vector<std::string>&) { return Unavailable("record"); }
