#include "commands.h"

// Placeholder until the tape file manager lands.
int RunExtract(const std::vector<std::string>&) { return UsageError("extract"); }
int RunBuild(const std::vector<std::string>&) { return UsageError("build"); }
int RunList(const std::vector<std::string>&) { return UsageError("list"); }
