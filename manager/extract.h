#pragma once

#include "dialogs.h"
#include "progress.h"

// "Extract a .TAP file": asks for a tape image through the open dialog and
// writes every file it holds, under the name its header block carries, into
// the folder named after the image (the chosen path less its last 4 characters).
Outcome ExtractTapeImage(Dialogs& dialogs, Progress& progress);
