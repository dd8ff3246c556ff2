/*
 * Sets up the wave half and the tape half of one conversion by choosing base constructors; the
 * wave half is built first, as the class lists its bases.
 */
#include "conversion.h"

Conversion::Conversion(Workspace& deck, const std::string& tapePath, const std::string& waveName,
                       int32_t samplesPerSecond, int16_t blockAlign, int16_t channels)
    : WaveFormat(deck, waveName, samplesPerSecond, blockAlign, channels),
      TapeFormat(deck, tapePath) {}

Conversion::Conversion(Workspace& deck, const std::string& waveName, int32_t samplesPerSecond,
                       int16_t blockAlign, int16_t channels)
    : WaveFormat(deck, waveName, samplesPerSecond, blockAlign, channels), TapeFormat() {}

// Takes no format arguments, unlike the two constructors for a new wave.
Conversion::Conversion(Workspace& deck, const std::string& wavePath)
    : WaveFormat(deck, wavePath), TapeFormat() {}
