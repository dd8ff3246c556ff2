// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <string>

#include "dialogs.h"
#include "progress.h"

// "Build a .TAP file": asks for files through the open dialog (several at
// once), packs them in that order into a new tape image in temp_folder and
// saves it where the save dialog says. A choice that does not fit a tape, or
// a file that cannot be read, is refused before anything is offered for saving.
Outcome BuildTapeImage(const std::string& temp_folder, Dialogs& dialogs, Progress& progress);
