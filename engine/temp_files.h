// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>

// The temporary files that carry audio and images between the steps of an operation.
inline constexpr char kTempWaveName[] = "~vedori.wav";
inline constexpr char kTempTapeName[] = "~vedori.tap";

// The private temporary folder, with a trailing slash; empty when none can be had.
std::string LocateTempFolder();
// folder + name; empty when there is no folder.
inline std::string TempPath(const std::string& folder, const std::string& name) {
    return folder.empty() ? std::string() : folder + name;
}
