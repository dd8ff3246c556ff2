// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

// A temporary folder that is removed with everything in it.
class TempFolder {
public:
    TempFolder() {
        // A named, writable string, because mkdtemp overwrites the six X's in place with the
        // unique name.
        std::string pattern =
            (std::filesystem::temp_directory_path() / "vori-test-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    ~TempFolder() {
        // Failures land here and are dropped; an exception leaving a destructor would end the test
        // program.
        std::error_code error;
        std::filesystem::remove_all(path_, error);
    }
    // A copy's destructor would remove the folder while the other object still used it.
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    std::string operator/(const std::string& name) const { return (path_ / name).string(); }
    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};
