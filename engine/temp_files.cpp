// SPDX-License-Identifier: GPL-2.0-or-later
#include "temp_files.h"

#include "system_folder.h"

std::string LocateTempFolder() {
    const std::string folder = SystemFolder();
    // TempPath joins names without a separator, so the closing slash must stay.
    return folder.empty() ? std::string() : folder + "/TEMP/";
}
