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

int RunSynth(const ToolArguments& args) {
    const auto tape = PathArgument(args.tape);
    const auto wave = PathArgument(args.wave);
    if (!tape || !wave) return 1;
    Console console(LogDestination(args.quiet));
    console.files = {args.tape, args.wave};
    // The audio goes straight to WAVE, as PLAY builds it into its temporary file.
    return ExitStatus(BuildAudio(*tape, *ParseSpeed(args.speed), *wave, console));
}

std::optional<Channel> ParseChannel(const std::string& name) {
    if (name == "auto") return Channel::kAuto;
    if (name == "left") return Channel::kLeft;
    if (name == "right") return Channel::kRight;
    if (name == "mix") return Channel::kMix;
    return std::nullopt;
}

int RunDecode(const ToolArguments& args) {
    DecodeOptions options;
    options.exact = args.exact;
    options.channel = *ParseChannel(args.channel);
    const auto wave = PathArgument(args.wave);
    std::optional<std::string> tape;
    if (args.output) {
        tape = PathArgument(*args.output);
        if (!tape) return 1;
    }
    if (!wave) return 1;
    Console console(LogDestination(args.quiet));
    console.files = {args.wave, args.output.value_or("")};
    console.AnswerSave(tape);
    return ExitStatus(DecodeRecording(*wave, console.temp_folder, console, console, options));
}
