// SPDX-License-Identifier: GPL-2.0-or-later
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>
#include <iostream>
#include <optional>

#include "audio_devices.h"
#include "audio_steps.h"
#include "commands.h"
#include "console.h"
#include "leftovers.h"
#include "media_player.h"
#include "platform_error.h"
#include "playback.h"
#include "tape_signal.h"
#include "temp_files.h"
#include "wave_file.h"

namespace {

constexpr int kTickMilliseconds = 100;
constexpr int kLevelBarWidth = 32;

// The event loop the device hands its notifications to, for one command.
class EventLoop {
public:
    EventLoop() : application_(argc_, argv_) {}
    void Run() { application_.exec(); }
    void Quit() { application_.quit(); }

private:
    int argc_ = 1;
    char name_[10] = "vori-tape";
    char* argv_[2] = {name_, nullptr};
    QCoreApplication application_;
};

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

void StopIfRunning(MediaPlayer& player) {
    if (player.Mode() != PlayerMode::kNotReady) player.Stop();
}

// Whether the server has the sink (or source) named; says why not on standard error.
bool DeviceExists(Console& console, const std::string& name, bool sink) {
    try {
        for (const auto& device : ListAudioDevices(!sink)) {
            if (device.name == name) return true;
        }
    } catch (const PlatformError& error) {
        console.ShowMessage(error.what(), "VORI");
        return false;
    }
    std::cerr << "vori-tape: " << name << ": the audio server has no " << (sink ? "sink" : "source")
              << " of that name ('vori-tape devices' lists them)\n";
    return false;
}

// Opens the device armed, so that its first notification tells the run has started.
bool OpenDevice(Console& console, MediaPlayer& player, const std::string& wave_path) {
    player.file_name = wave_path;
    player.notify = true;
    try {
        player.Open();
        return true;
    } catch (const PlatformError& error) {
        console.ShowMessage(error.what(), "VORI");
        return false;
    }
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

std::string RecordingStatus(const MediaPlayer& player) {
    const int level = player.Level();
    const int filled = level * kLevelBarWidth / 128;
    return "  " + Clock(player.PositionMs()) + "   level [" + std::string(filled, '#') +
           std::string(kLevelBarWidth - filled, ' ') + "] " + std::to_string(level) +
           "   (Enter or Ctrl+C stops)";
}

// What one run of the device logs while it runs, and does once it has stopped.
struct DeviceRun {
    PlayerMode running;
    DeviceState state;
    std::function<void()> when_running;
    std::function<void()> when_stopped;
    std::function<std::string()> status_text;
};

// Starts the run and turns the event loop until the device stops: Ctrl+C stops
// it, the status line follows it, and the stop handling runs before the loop ends.
void RunUntilStopped(Console& console, MediaPlayer& player, StatusLine& status, EventLoop& loop,
                     const DeviceRun& run, const std::function<void()>& start) {
    // Ctrl+C ends the device's run, not the process, so that the tool ends cleanly.
    TakeInterrupts(true);
    player.on_notify = [&] {
        if (player.Mode() == run.running) {
            console.Emit(event::DeviceChanged{run.state});
            run.when_running();
        }
        if (player.Mode() == PlayerMode::kStopped) {
            console.Emit(event::DeviceChanged{DeviceState::kStopped});
            run.when_stopped();
            player.Close();
            loop.Quit();
        }
        player.notify = true;
    };
    QTimer ticks;
    QObject::connect(&ticks, &QTimer::timeout, [&] {
        if (InterruptRaised()) StopIfRunning(player);
        if (player.Mode() == run.running) status.Show(run.status_text());
    });
    ticks.start(kTickMilliseconds);
    start();
    loop.Run();
    player.on_notify = nullptr;  // it refers to this run
    TakeInterrupts(false);
    status.Clear();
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
    std::optional<Playback> playback;
    try {
        playback.emplace(args.device);
    } catch (const PlatformError& error) {
        console.ShowMessage(error.what(), "VORI");
        return 1;
    }
    std::optional<TapeSignal> signal = LoadSignal(tape, *speed, console);
    if (!signal) return 1;
    // Ctrl+C ends the playback, not the process, so that the tool ends cleanly.
    TakeInterrupts(true);
    playback->Play(*signal, kTapeFormat);
    const std::optional<Failure> failure = PlayThrough(console, status, *playback, *signal);
    TakeInterrupts(false);
    if (failure) console.ShowMessage(failure->subject(), "VORI");
    return InterruptRaised() || failure ? 1 : 0;
}

int RunRecord(const ToolArguments& args) {
    const int seconds = args.seconds;
    const std::string tape = PathArgument(args.tape);
    Console console(LogDestination(args.quiet));
    console.files = {"", args.tape};
    console.AnswerSave(tape);
    if (!console.HasTempFolder()) return 1;

    EventLoop loop;
    StatusLine status(console, args.quiet);
    if (!args.device.empty() && !DeviceExists(console, args.device, false)) return 1;
    const std::string wave = TempPath(console.temp_folder, kTempWaveName);
    MediaPlayer player;
    player.device = args.device;
    if (!PrepareRecording(wave, console) || !OpenDevice(console, player, wave)) return 1;

    if (seconds > 0) QTimer::singleShot(seconds * 1000, [&] { StopIfRunning(player); });
    QSocketNotifier enter(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&enter, &QSocketNotifier::activated, [&] {
        char typed[256];
        const ssize_t count = read(STDIN_FILENO, typed, sizeof typed);
        // At the end of the input only Ctrl+C or the time limit stops.
        if (count <= 0) enter.setEnabled(false);
        if (count > 0 && std::find(typed, typed + count, '\n') != typed + count) {
            StopIfRunning(player);
        }
    });
    // Each block is decoded as it is heard, as the deck does; at the stop only the save is left.
    LiveDecoding live(console.temp_folder, kSamplesPerSecond, console);
    player.on_recorded = [&live](std::span<const uint8_t> samples) {
        if (live.started()) live.PushBytes(samples);
    };
    RunUntilStopped(console, player, status, loop,
                    {PlayerMode::kRecording, DeviceState::kRecording, [&] { live.Start(); }, [] {},
                     [&] { return RecordingStatus(player); }},
                    [&] { player.StartRecording(); });
    player.on_recorded = nullptr;

    // A device that never recorded still ends as a recording of nothing.
    if (!live.Start()) return 1;
    // What was heard before a device failed is saved all the same: there is no later save.
    const Outcome outcome = live.Finish(&console);
    if (const std::optional<Failure> failure = player.TakeFailure()) {
        console.ShowMessage(failure->subject(), "VORI");
        return 1;
    }
    return ExitStatus(outcome);
}

int RunDevices(const ToolArguments&) {
    try {
        // One line each, the fields apart by tabs, for a script to cut.
        for (const auto& device : ListAudioDevices(false)) {
            std::cout << "sink\t" << device.name << '\t' << device.description << '\n';
        }
        for (const auto& device : ListAudioDevices(true)) {
            std::cout << "source\t" << device.name << '\t' << device.description << '\n';
        }
    } catch (const PlatformError& error) {
        std::cerr << "vori-tape: " << error.what() << '\n';
        return 1;
    }
    std::cout.flush();
    return std::cout ? 0 : 1;
}
