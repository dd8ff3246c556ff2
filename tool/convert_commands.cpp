// SPDX-License-Identifier: GPL-2.0-or-later
#include <iostream>
#include <optional>
#include <string>

#include "audio_steps.h"
#include "commands.h"
#include "console.h"
#include "sound_file_writer.h"

namespace {

// synth into one of libsndfile's formats: the tape's signal pulled into the
// encoder; the encoded file then takes WAVE's place as any output of the tool does.
int SynthEncoded(const ToolArguments& args, SoundFormat format, const std::string& tape,
                 Console& console) {
    const std::string extension(SoundFormatExtension(format));
    StandardStream encoded(console.temp_folder, "-encoded" + extension);
    SoundFileWriter writer(encoded.path(), format);
    const bool to_output = IsStandardStream(args.wave);
    const std::string target = to_output ? std::string() : PathArgument(args.wave);
    const Outcome outcome = SynthesizeInto(tape, *SpeedNamed(args.speed), writer, target, console);
    if (outcome != Outcome::kComplete) return 1;
    return !to_output || encoded.WriteOutput() ? 0 : 1;
}

}  // namespace

int RunSynth(const ToolArguments& args) {
    if (args.format == "ep128emu") return RunSynthEmulatorTape(args);
    if (args.files.size() > 1) {
        std::cerr << "vori-tape synth: only --format ep128emu takes more than one TAPE\n";
        return 2;
    }
    if (OutputIsAnInput({args.tape}, args.wave)) return 1;
    // What cannot be written is refused before anything is read or written.
    const std::optional<SoundFormat> format =
        args.format ? SoundFormatNamed(*args.format) : SoundFormatOfName(args.wave);
    if (!format) {
        std::cerr
            << "vori-tape synth: " << args.wave
            << ": not a format synth writes (.wav, .flac, .ogg, .aiff); --format chooses one\n";
        return 2;
    }
    const std::string tape = PathArgument(args.tape);
    const std::string wave = PathArgument(args.wave);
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
    const std::string read_from = from_input ? input.path() : tape;
    if (RefusedAsNoTape(read_from, args.tape)) return 1;
    if (*format != SoundFormat::kWav) return SynthEncoded(args, *format, read_from, console);
    // The audio goes straight to WAVE, as PLAY builds it into its temporary file.
    const Outcome outcome =
        BuildAudio(read_from, *SpeedNamed(args.speed), to_output ? output.path() : wave, console);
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
    options.repair = !args.no_repair;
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
