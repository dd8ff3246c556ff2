// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>

// The per-user folder that stands in for the Windows folder: $XDG_CACHE_HOME/vori,
// or ~/.cache/vori. Its TEMP subfolder is created private (mode 0700) on every
// call, so the fixed temporary names never lie in a shared folder. Windows-1252
// text, without a trailing slash; empty when no private folder can be had.
std::string SystemFolder();
