/*
 * Carries out the deck's record, play and decode requests, leaving results in the Workspace's log
 * and player and, where the caller must know, a bool.
 */
#include "transport_steps.h"

#include "conversion.h"

namespace {

constexpr int16_t kBlockAlign = 1;
constexpr int16_t kChannels = 1;

}  // namespace

bool PrepareRecording(Workspace& deck) {
    Conversion recording(deck, kTempWaveName, kSamplesPerSecond, kBlockAlign, kChannels);
    deck.ClearLog();
    deck.Report("Generating file:");
    deck.Report("TEMP");
    deck.Report("..File type: TEMP");
    deck.Report("..Buiding audio...");
    recording.CreateWaveFile();
    // Leaves before the lines that claim success and before the player's file name changes.
    if (!recording.Valid) return false;
    deck.Report("..Audio built");
    deck.Report("Generating complete");
    // Closed first, so the player is not given a file still open here.
    recording.WaveHandle.Close();
    recording.AttachToPlayer();
    return true;
}

bool BuildAudio(Workspace& deck, const std::string& tapePath) {
    Conversion play(deck, tapePath, kTempWaveName, kSamplesPerSecond, kBlockAlign, kChannels);
    play.TapeToWave();
    return play.Loaded && play.Valid;
}

void DecodeRecording(Workspace& deck) { Conversion(deck, deck.WavePath).WaveToTape(); }
