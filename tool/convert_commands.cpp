// SPDX-License-Identifier: GPL-2.0-or-later
#include <optional>
#include <string>

#include "audio_steps.h"
#include "commands.h"
#include "console.h"

int RunSynth(const ToolArguments& args) {
    const std::string tape = PathArgument(args.tape);
    const std::string wave = PathArgument(args.wave);
    if (OutputIsAnInput({args.tape}, args.wave)) return 1;
    const bool to_output = IsStandardStream(args.wave);
    const bool from_input = IsStandardStream(args.tape);
    Console console(LogDestination(args.quiet, to_output));
    console.files = {args.tape, args.wave};
    if ((from_input || to_output) && !console.HasTempFolder()) return 1;
    StandardStream input(console.temp_folder, ".tap");
    StandardStream output(console.temp_folder, ".wav");
    console.ShowAs(input.path(), "standard input");
    console.ShowAs(output.path(), "standard output");
    if (from_input && !input.ReadInput()) return 1;
    if (RefusedAsNoTape(from_input ? input.path() : tape, args.tape)) return 1;
    // The audio goes straight to WAVE, as PLAY builds it into its temporary file.
    const Outcome outcome = BuildAudio(from_input ? input.path() : tape, *SpeedNamed(args.speed),
                                       to_output ? output.path() : wave, console);
    if (to_output && outcome == Outcome::kComplete && !output.WriteOutput()) return 1;
    return ExitStatus(outcome);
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
    const std::string wave = PathArgument(args.wave);
    std::optional<std::string> tape;
    if (args.output) tape = PathArgument(*args.output);
    if (OutputIsAnInput({args.wave}, args.output.value_or(""))) return 1;
    const bool to_output = args.output && IsStandardStream(*args.output);
    Console console(LogDestination(args.quiet, to_output));
    console.files = {args.wave, args.output.value_or("")};
    if (!console.HasTempFolder()) return 1;
    StandardStream input(console.temp_folder, ".wav");
    StandardStream output(console.temp_folder, ".tap");
    console.ShowAs(input.path(), "standard input");
    console.ShowAs(output.path(), "standard output");
    if (IsStandardStream(args.wave) && !input.ReadInput()) return 1;
    console.AnswerSave(to_output ? std::optional(output.path()) : tape);
    const Outcome outcome = DecodeRecording(IsStandardStream(args.wave) ? input.path() : wave,
                                            console.temp_folder, console, console, options);
    // An image saved with its damage named is still the image: it is passed on.
    if (to_output && !output.WriteOutput()) return 1;
    return ExitStatus(outcome);
}
