// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>

// The part of a path after its last slash (the whole path when it has none).
inline std::string BaseName(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}
