// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>

#include "tape_listing.h"

// The listing as one JSON object (UTF-8, the tape's Windows-1252 names
// converted), the image named as given; what `vori-tape list --json` prints.
std::string ListingJson(const TapeListing& listing, const std::string& utf8_name);

// text (UTF-8) as a JSON string, quoted, with quotes, backslashes and control
// characters (C0, DEL and C1) escaped.
std::string JsonString(const std::string& text);

// Numbers as a JSON array.
template <typename Numbers>
std::string JsonNumbers(const Numbers& numbers) {
    std::string out = "[";
    for (size_t i = 0; i < numbers.size(); ++i) out += (i ? ", " : "") + std::to_string(numbers[i]);
    return out + "]";
}
