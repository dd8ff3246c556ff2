// SPDX-License-Identifier: GPL-2.0-or-later
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <optional>
#include <variant>

#include "audio_devices.h"
#include "audio_steps.h"
#include "commands.h"
#include "console.h"
#include "leftovers.h"
#include "playback.h"
#include "recording.h"
#include "tape_signal.h"
#include "temp_files.h"
#include "wave_file.h"

namespace {

constexpr int kTickMilliseconds = 100;
constexpr int kLevelBarWidth = 32;

// One line on the terminal, rewritten in place; log lines go above it. Shows
// nothing when standard output is not a terminal.
class StatusLine {
public:
    StatusLine(Console& console, bool quiet) : shown_(!quiet && isatty(STDOUT_FILENO)) {
        console.log.on_line_added = [this,
                                     print = console.log.on_line_added](const std::string& line) {
            Clear();
            if (print) print(line);
        };
    }
    ~StatusLine() { Clear(); }
    void Show(const std::string& text) {
        if (!shown_) return;
        std::cout << "\r\033[K" << text << std::flush;
        written_ = true;
    }
    void Clear() {
        if (written_) std::cout << "\r\033[K" << std::flush;
        written_ = false;
    }

private:
    bool shown_;
    bool written_ = false;
};

std::string Clock(int64_t milliseconds) {
    const int64_t seconds = milliseconds / 1000;
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld", static_cast<long long>(seconds / 60),
                  static_cast<long long>(seconds % 60));
    return text;
}

// The audio server's failure, in the message box the deck would show ("VORI: ...").
void ShowDeviceFailure(Console& console, const Failure& failure) {
    console.ShowMessage(ShellLine(failure, console.files), "VORI");
}

// Whether the server has the sink (or source) named; says why not on standard error.
bool DeviceExists(Console& console, const std::string& name, bool sink) {
    const AudioDevices listed = ListAudioDevices(!sink);
    if (const auto* failure = std::get_if<Failure>(&listed)) {
        ShowDeviceFailure(console, *failure);
        return false;
    }
    for (const auto& device : std::get<std::vector<AudioDevice>>(listed)) {
        if (device.name == name) return true;
    }
    const Failure missing = sink ? Failure::NoSuchSink(name) : Failure::NoSuchSource(name);
    std::cerr << "vori-tape: " << ShellLine(missing, console.files) << '\n';
    return false;
}

std::string PlayingStatus(const Playback& playback, const TapeSignal& signal) {
    const int64_t heard = playback.HeardSamples();
    const std::vector<BlockTiming>& blocks = signal.Blocks();
    const auto block = std::upper_bound(blocks.begin(), blocks.end(), heard,
                                        [](int64_t sample, const BlockTiming& timing) {
                                            return sample < timing.end_sample;
                                        }) -
                       blocks.begin();
    const auto shown = std::min<size_t>(static_cast<size_t>(block) + 1, blocks.size());
    return "  " + Clock(kTapeFormat.Milliseconds(heard)) + " / " +
           Clock(kTapeFormat.Milliseconds(signal.LengthInSamples())) + "   block " +
           std::to_string(shown) + " of " + std::to_string(blocks.size());
}

// Plays the signal to its end, or until Ctrl+C, the status line following it.
// The failure that ended it early, if any.
std::optional<Failure> PlayThrough(Console& console, StatusLine& status, Playback& playback,
                                   const TapeSignal& signal) {
    // A sink that refused the stream never played.
    if (!(playback.WaitForEnd(0) && playback.failure())) {
        console.Emit(event::DeviceChanged{DeviceState::kPlaying});
    }
    while (!playback.WaitForEnd(kTickMilliseconds)) {
        if (InterruptRaised()) {
            playback.Stop();
            break;
        }
        status.Show(PlayingStatus(playback, signal));
    }
    status.Clear();
    console.Emit(event::DeviceChanged{DeviceState::kStopped});
    return playback.failure();
}

std::string RecordingStatus(const Recording& recording) {
    const int level = recording.Level();
    const int filled = level * kLevelBarWidth / 128;
    return "  " + Clock(kTapeFormat.Milliseconds(recording.HeardSamples())) + "   level [" +
           std::string(filled, '#') + std::string(kLevelBarWidth - filled, ' ') + "] " +
           std::to_string(level) + "   (Enter or Ctrl+C stops)";
}

// Enter typed on standard input, looked for without waiting.
class EnterKey {
public:
    // True when a line has been typed since the last look; at the end of the
    // input, never again, so that only Ctrl+C or the time limit stops.
    bool Pressed() {
        pollfd input{STDIN_FILENO, POLLIN, 0};
        if (ended_ || poll(&input, 1, 0) <= 0) return false;
        char typed[256];
        const ssize_t count = read(STDIN_FILENO, typed, sizeof typed);
        ended_ = count <= 0;
        return count > 0 && std::find(typed, typed + count, '\n') != typed + count;
    }

private:
    bool ended_ = false;
};

// Records until Enter, Ctrl+C, the time limit (none when 0) or the device's
// end, pushing what is heard into the decoding as it comes, the status line
// following; the decoding starts when the device does.
void RecordThrough(Console& console, StatusLine& status, Recording& recording, LiveDecoding& live,
                   int seconds) {
    using std::chrono::steady_clock;
    const auto until = seconds > 0 ? steady_clock::now() + std::chrono::seconds(seconds)
                                   : steady_clock::time_point::max();
    // A source that refused the stream never recorded.
    if (!(recording.WaitForEnd(0) && recording.failure())) {
        console.Emit(event::DeviceChanged{DeviceState::kRecording});
        live.Start();
    }
    EnterKey enter;
    while (!recording.WaitForEnd(kTickMilliseconds)) {
        live.PushBytes(recording.TakeSamples());
        if (InterruptRaised() || enter.Pressed() || steady_clock::now() >= until) break;
        status.Show(RecordingStatus(recording));
    }
    recording.Stop();
    live.PushBytes(recording.TakeSamples());
    status.Clear();
    console.Emit(event::DeviceChanged{DeviceState::kStopped});
}

}  // namespace

int RunPlay(const ToolArguments& args) {
    const auto speed = SpeedNamed(args.speed);
    const std::string tape = PathArgument(args.tape);

    Console console(LogDestination(args.quiet));
    StatusLine status(console, args.quiet);
    console.files = {args.tape, ""};
    if (!console.HasTempFolder() || RefusedAsNoTape(tape, args.tape)) return 1;
    if (!args.device.empty() && !DeviceExists(console, args.device, true)) return 1;
    // The server is reached before anything is read and told complete.
    std::variant<Playback, Failure> connected = Playback::Connect(args.device);
    if (const auto* failure = std::get_if<Failure>(&connected)) {
        ShowDeviceFailure(console, *failure);
        return 1;
    }
    Playback& playback = std::get<Playback>(connected);
    std::optional<TapeSignal> signal = LoadSignal(tape, *speed, console);
    if (!signal) return 1;
    // Ctrl+C ends the playback, not the process, so that the tool ends cleanly.
    TakeInterrupts(true);
    playback.Play(*signal, kTapeFormat);
    const std::optional<Failure> failure = PlayThrough(console, status, playback, *signal);
    TakeInterrupts(false);
    if (failure) console.ShowMessage(failure->subject(), "VORI");
    return InterruptRaised() || failure ? 1 : 0;
}

int RunRecord(const ToolArguments& args) {
    const std::string tape = PathArgument(args.tape);
    Console console(LogDestination(args.quiet));
    console.files = {"", args.tape};
    console.AnswerSave(tape);
    if (!console.HasTempFolder()) return 1;

    StatusLine status(console, args.quiet);
    if (!args.device.empty() && !DeviceExists(console, args.device, false)) return 1;
    if (!PrepareRecording(TempPath(console.temp_folder, kTempWaveName), console)) return 1;
    std::variant<Recording, Failure> connected = Recording::Connect(args.device);
    if (const auto* failure = std::get_if<Failure>(&connected)) {
        ShowDeviceFailure(console, *failure);
        return 1;
    }
    Recording& recording = std::get<Recording>(connected);
    // Each block is decoded as it is heard, as the deck does; at the stop only the save is left.
    LiveDecoding live(console.temp_folder, kSamplesPerSecond, console, !args.no_repair);
    // Ctrl+C ends the recording, not the process, so that the tool ends cleanly.
    TakeInterrupts(true);
    recording.Record(kTapeFormat);
    RecordThrough(console, status, recording, live, args.seconds);
    TakeInterrupts(false);

    // A device that never recorded still ends as a recording of nothing.
    if (!live.Start()) return 1;
    // What was heard before a device failed is saved all the same: there is no later save.
    const Outcome outcome = live.Finish(&console);
    if (const std::optional<Failure> failure = recording.failure()) {
        console.ShowMessage(failure->subject(), "VORI");
        return 1;
    }
    return ExitStatus(outcome);
}

int RunDevices(const ToolArguments&) {
    for (const bool sources : {false, true}) {
        const AudioDevices listed = ListAudioDevices(sources);
        if (const auto* failure = std::get_if<Failure>(&listed)) {
            std::cerr << "vori-tape: " << ShellLine(*failure, {}) << '\n';
            return 1;
        }
        // One line each, the fields apart by tabs, for a script to cut.
        for (const auto& device : std::get<std::vector<AudioDevice>>(listed)) {
            std::cout << (sources ? "source\t" : "sink\t") << device.name << '\t'
                      << device.description << '\n';
        }
    }
    std::cout.flush();
    return std::cout ? 0 : 1;
}
