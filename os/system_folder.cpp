// SPDX-License-Identifier: GPL-2.0-or-later
#include "system_folder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "codepage.h"

namespace {

// Empty when neither the HOME variable nor the password database names a home.
std::string HomeFolder() {
    if (const char* home = std::getenv("HOME"); home && *home) return home;
    if (const passwd* entry = getpwuid(getuid())) return entry->pw_dir;
    return {};
}

// A cache folder that is not an absolute path counts as unset, so "cache" gives .cache in the home
// folder.
std::string CacheFolder() {
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/') return cache;
    const std::string home = HomeFolder();
    return home.empty() ? std::string() : home + "/.cache";
}

// A folder of ours that nobody else can enter.
bool MakePrivate(const std::string& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    struct stat info {};
    // create_directories may have failed, so the outcome is judged here; lstat also refuses a
    // symbolic link, even one to a folder.
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid())
        return false;
    return (info.st_mode & 0777) == 0700 || chmod(folder.c_str(), 0700) == 0;
}

}  // namespace

std::string SystemFolder() {
    const std::string cache = CacheFolder();
    if (cache.empty()) return {};
    const std::string folder = cache + "/vori";
    // Makes the vori folder on the way, but sets the mode of TEMP alone.
    if (!MakePrivate(folder + "/TEMP")) return {};
    return PathFromDisk(folder);
}
