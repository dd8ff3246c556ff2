#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tape_image.h"
#include "wave_file.h"
#include "workspace.h"

// The samples of every byte value at one speed.
using ByteSignals = std::array<std::vector<uint8_t>, 256>;

// A wave file and a tape image for one play, recording or decoding: built,
// given one call, destroyed.
class Conversion : public WaveFormat, public TapeFormat {
public:
    // Play: the tape image read from tapePath and a new wave file.
    Conversion(Workspace& deck, const std::string& tapePath, const std::string& waveName,
               int32_t samplesPerSecond, int16_t blockAlign, int16_t channels);
    // Record: an empty tape image and a new wave file.
    Conversion(Workspace& deck, const std::string& waveName, int32_t samplesPerSecond,
               int16_t blockAlign, int16_t channels);
    // Decode: the wave file read from wavePath and an empty tape image.
    Conversion(Workspace& deck, const std::string& wavePath);

    // Builds the wave file of the tape at the ticked speed and attaches it to the player.
    void TapeToWave();
    // Decodes the samples into blocks and offers the image to the save dialog.
    void WaveToTape();

private:
    void SetTickedSpeed();
    ByteSignals MakeByteSignals();
    bool WriteBlockSignal(int32_t n, std::span<const uint8_t> block, const ByteSignals& bytes);
    bool CreateTempTape();
    void SaveOrAbort(int32_t blocks);
    bool CloseTempTape();
    void OfferSave();
    void EndDecoding();
};
