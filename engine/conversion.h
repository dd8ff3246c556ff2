#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "tape_image.h"
#include "wave_file.h"
#include "workspace.h"

// The pieces of signal that every block repeats, at one speed.
struct SignalPieces {
    std::vector<uint8_t> Leader;                  // the leader's 5000 pulses
    std::array<std::vector<uint8_t>, 256> Bytes;  // each value's 8 pulses, LSB first
};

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
    SignalPieces MakeSignalPieces();
    std::vector<uint8_t> TakeSamples();
    bool WriteBlockSignal(int32_t n, std::span<const uint8_t> block, const SignalPieces& pieces);
    bool CreateTempTape();
    void SaveOrAbort(int32_t blocks);
    bool CloseTempTape();
    void OfferSave();
    void EndDecoding();
};
