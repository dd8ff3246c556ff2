#pragma once

#include "workspace.h"

// "Extract a .TAP file": asks for a tape image through deck.dlgOpen and writes
// every file it holds, under the name its header block carries, into the
// folder named after the image (the chosen path less its last 4 characters).
void ExtractTapeImage(Workspace& deck);
