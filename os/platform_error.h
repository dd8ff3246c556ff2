// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <stdexcept>
#include <string>

// An error raised by a platform service (settings store, picture loading, the
// audio device). It ends the event handler it arises in; every entry point
// from the event loop catches it and shows it in the standard error box.
class PlatformError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
