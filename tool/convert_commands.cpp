#include <optional>
#include <string>

#include "audio_steps.h"
#include "commands.h"
#include "console.h"

std::optional<Speed> ParseSpeed(const std::string& name) {
    if (name == "half") return Speed::kHalf;
    if (name == "normal") return Speed::kNormal;
    if (name == "max") return Speed::kMax;
    return std::nullopt;
}

bool IsOption(const std::string& word) { return word.size() > 1 && word[0] == '-'; }

int RunSynth(const std::vector<std::string>& args) {
    std::string speed_name = "normal";
    std::vector<std::string> paths;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--speed" && i + 1 < args.size()) {
            speed_name = args[++i];
        } else if (IsOption(args[i])) {
            return UsageError("synth");
        } else {
            paths.push_back(args[i]);
        }
    }
    const std::optional<Speed> speed = ParseSpeed(speed_name);
    if (paths.size() != 2 || !speed) return UsageError("synth");
    const auto tape = PathArgument(paths[0]);
    const auto wave = PathArgument(paths[1]);
    if (!tape || !wave) return 1;
    Console console;
    // The audio goes straight to WAVE, as PLAY builds it into its temporary file.
    return ExitStatus(BuildAudio(*tape, *speed, *wave, console.log));
}

std::optional<Channel> ParseChannel(const std::string& name) {
    if (name == "auto") return Channel::kAuto;
    if (name == "left") return Channel::kLeft;
    if (name == "right") return Channel::kRight;
    if (name == "mix") return Channel::kMix;
    return std::nullopt;
}

int RunDecode(const std::vector<std::string>& args) {
    DecodeOptions options;
    std::vector<std::string> paths;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--exact") {
            options.exact = true;
        } else if (args[i] == "--channel" && i + 1 < args.size()) {
            const auto channel = ParseChannel(args[++i]);
            if (!channel) return UsageError("decode");
            options.channel = *channel;
        } else if (IsOption(args[i])) {
            return UsageError("decode");
        } else {
            paths.push_back(args[i]);
        }
    }
    if (paths.empty() || paths.size() > 2) return UsageError("decode");
    const auto wave = PathArgument(paths[0]);
    std::optional<std::string> tape;
    if (paths.size() == 2) {
        tape = PathArgument(paths[1]);
        if (!tape) return 1;
    }
    if (!wave) return 1;
    Console console;
    console.AnswerSave(tape);
    return ExitStatus(DecodeRecording(*wave, console.temp_folder, console, console.log, options));
}
