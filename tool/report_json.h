// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>

#include "recording_report.h"

// The report as one JSON object (UTF-8, the tape's Windows-1252 names
// converted), the recording named as given and its length in seconds; what
// `vori-tape decode --json` prints. Its fields are the man page's.
std::string ReportJson(const RecordingReport& report, double seconds, const std::string& utf8_name);
