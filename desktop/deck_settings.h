#pragma once

// The deck's choices that outlast a run, kept with QSettings in the user's
// $XDG_CONFIG_HOME/vori/deck.ini.

// Whether recordings are read by the original deck's exact decoder rather than the tolerant one.
bool ExactDecoderChosen();
void ChooseExactDecoder(bool exact);
