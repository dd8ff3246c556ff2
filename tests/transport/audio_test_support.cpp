// SPDX-License-Identifier: GPL-2.0-or-later
#include "audio_test_support.h"

#include <cstdlib>
#include <stdexcept>
#include <string_view>

// Gives audio tests their waits, sample data and servers. Waiting polls a condition while Qt
// events are processed; wave files are assembled in memory and then written. A spare PulseAudio
// daemon keeps its socket and pid file in its own folder, and tests reach it through PULSE_SERVER,
// which a guard object restores afterwards.
bool WaitUntil(const std::function<bool()>& done, int milliseconds) {
    QDeadlineTimer deadline(milliseconds);
    while (!done() && !deadline.hasExpired()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    // Asked once more, so a condition met by the last events counts even past the deadline; done()
    // must bear repeated calls.
    return done();
}

void RunEventsFor(int milliseconds) {
    WaitUntil([] { return false; }, milliseconds);
}

namespace {

void PutLe(std::vector<uint8_t>& bytes, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void PutText(std::vector<uint8_t>& bytes, const char* text) {
    bytes.insert(bytes.end(), text, text + 4);
}

}  // namespace

void WriteWave(const std::string& path, const std::vector<uint8_t>& samples) {
    const auto size = static_cast<uint32_t>(samples.size());
    std::vector<uint8_t> bytes;
    PutText(bytes, "RIFF");
    // The RIFF size leaves out its own 8 bytes: 4 for WAVE, 24 for the fmt chunk and 8 for the
    // data header, so 100 samples give 136 in a 144-byte file.
    PutLe(bytes, 36 + size, 4);
    PutText(bytes, "WAVE");
    PutText(bytes, "fmt ");
    PutLe(bytes, 16, 4);
    PutLe(bytes, 1, 2);
    PutLe(bytes, 1, 2);
    PutLe(bytes, 44100, 4);
    PutLe(bytes, 44100, 4);
    PutLe(bytes, 1, 2);
    PutLe(bytes, 8, 2);
    PutText(bytes, "data");
    PutLe(bytes, size, 4);
    bytes.insert(bytes.end(), samples.begin(), samples.end());
    WriteBytes(path, bytes);
}

std::vector<uint8_t> Tone(int milliseconds) {
    std::vector<uint8_t> samples(static_cast<size_t>(milliseconds) * 441 / 10);
    // Flips every 11 samples, a period of 22, so about 2 kHz around the midpoint 128.
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = (i / 11) % 2 ? 104 : 151;
    return samples;
}

uint16_t Le16(const std::vector<uint8_t>& bytes, size_t offset) {
    return static_cast<uint16_t>(bytes.at(offset) | bytes.at(offset + 1) << 8);
}

SpareAudioServer::SpareAudioServer() {
    const std::string dir = folder_.path().string();
    // If none of the 100 tries gets an answer, the loop still ends with status 0; the
    // set-default-sink after it then fails the whole command.
    const std::string start =
        "XDG_RUNTIME_DIR=" + dir + " PULSE_RUNTIME_PATH=" + dir + "/pulse PULSE_STATE_PATH=" + dir +
        "/state pulseaudio -n --daemonize=yes --exit-idle-time=-1 --disallow-exit" +
        " --use-pid-file=yes --log-target=file:" + dir + "/server.log" +
        " -L 'module-native-protocol-unix auth-anonymous=1 socket=" + dir + "/native'" +
        " -L 'module-null-sink sink_name=spare format=u8 rate=44100 channels=1'" +
        " && for i in $(seq 1 100); do pactl -s " + Address() +
        " info >/dev/null 2>&1 && break; sleep 0.1; done" + " && pactl -s " + Address() +
        " set-default-sink spare && pactl -s " + Address() + " set-default-source spare.monitor";
    if (std::system(start.c_str()) != 0)
        throw std::runtime_error("the spare audio server did not start");
}

SpareAudioServer::~SpareAudioServer() { Kill(); }

std::string SpareAudioServer::Address() const { return "unix:" + folder_ / "native"; }

void SpareAudioServer::Kill() {
    const std::string pid_file = folder_ / "pulse/pid";
    // Removing the pid file makes a second call do nothing, so the destructor can follow a test's
    // own Kill without hitting a reused pid.
    const std::string kill =
        "[ -f " + pid_file + " ] && kill -9 $(cat " + pid_file + ") && rm " + pid_file + " || true";
    std::system(kill.c_str());
}

ServerAddress::ServerAddress(const std::string& address) {
    const char* given = std::getenv("PULSE_SERVER");
    // Kept apart from saved_, so an unset variable does not come back as an empty one.
    had_ = given != nullptr;
    if (had_) saved_ = given;
    setenv("PULSE_SERVER", address.c_str(), 1);
}

ServerAddress::~ServerAddress() {
    if (had_) {
        setenv("PULSE_SERVER", saved_.c_str(), 1);
    } else {
        unsetenv("PULSE_SERVER");
    }
}

bool AudioServerGiven() { return std::getenv("PULSE_SERVER") != nullptr; }

void UseChosenAudioServer() {
    const char* chosen = std::getenv("VORI_AUDIO_SERVER");
    // Any other value, or none, leaves PULSE_SERVER as it was.
    if (!chosen || std::string_view(chosen) != "pipewire") return;
    if (const char* pipewire = std::getenv("VORI_PIPEWIRE_SERVER")) {
        setenv("PULSE_SERVER", pipewire, 1);
    } else {
        unsetenv("PULSE_SERVER");
    }
}
