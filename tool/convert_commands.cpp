#include <iostream>

#include "commands.h"

// Placeholder until the conversion engine lands.
int RunSynth(const std::vector<std::string>&) { return UsageError("synth"); }
int RunDecode(const std::vector<std::string>&) { return UsageError("decode"); }
