// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "test_deck.h"

// What the audio tests share beside the engine's test deck: wave files on
// disk, audio servers, and a wait that keeps the Qt event loop turning.

// Runs the event loop until done() holds or the time is up; returns done().
bool WaitUntil(const std::function<bool()>& done, int milliseconds = 20000);
// Runs the event loop for the given time.
void RunEventsFor(int milliseconds);

// A canonical 8-bit mono 44100 Hz wave file.
void WriteWave(const std::string& path, const std::vector<uint8_t>& samples);
// A square wave of the given length, far from silence.
std::vector<uint8_t> Tone(int milliseconds);

uint16_t Le16(const std::vector<uint8_t>& bytes, size_t offset);

// An audio server of its own, with an 8-bit mono 44100 Hz null sink as the
// default sink and its monitor as the default source, to be killed by a test.
class SpareAudioServer {
public:
    SpareAudioServer();
    ~SpareAudioServer();
    // The address for PULSE_SERVER.
    std::string Address() const;
    // Ends the server at once, as a crash would.
    void Kill();

private:
    TempFolder folder_;
};

// Points PULSE_SERVER at an address for the object's lifetime.
class ServerAddress {
public:
    explicit ServerAddress(const std::string& address);
    ~ServerAddress();

private:
    bool had_;
    std::string saved_;
};

// True when the tests run against the private audio server of the test script.
bool AudioServerGiven();
// With VORI_AUDIO_SERVER=pipewire, points PULSE_SERVER at the PipeWire server
// the test script started beside PulseAudio (VORI_PIPEWIRE_SERVER), or at none
// when there is none, so that the audio tests skip. Call before any test runs.
void UseChosenAudioServer();
