#pragma once

#include "workspace.h"

// "Build a .TAP file": asks for files through deck.dlgOpen (several at once),
// packs them in that order into a new tape image and saves it where
// deck.dlgSave says. A choice that does not fit a tape, or a file that cannot
// be read, is refused before anything is offered for saving.
void BuildTapeImage(Workspace& deck);
