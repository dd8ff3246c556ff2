#include "commands.h"

// Placeholder until the audio device lands.
int RunPlay(const std::vector<std::string>&) { return UsageError("play"); }
int RunRecord(const std::vector<std::string>&) { return UsageError("record"); }
