// SPDX-License-Identifier: GPL-2.0-or-later
#include <cstring>
#include <iostream>
#include <optional>
#include <string>

#include "audio_steps.h"
#include "codepage.h"
#include "commands.h"
#include "console.h"
#include "file_io.h"
#include "recording_picture.h"
#include "recording_report.h"
#include "report_json.h"
#include "sound_file_writer.h"

namespace {

// synth into one of libsndfile's formats: the tape's signal pulled into the
// encoder; the encoded file then takes WAVE's place as any output of the tool does.
int SynthEncoded(const ToolArguments& args, SoundFormat format, const std::string& tape,
                 Console& console) {
    const std::string extension(SoundFormatExtension(format));
    // The suffix keeps the encoded file apart from the copies RunSynth names in the same folder,
    // which end in .tap and .wav. The file goes with this object, also after a failure.
    StandardStream encoded(console.temp_folder, "-encoded" + extension);
    SoundFileWriter writer(encoded.path(), format);
    const bool to_output = IsStandardStream(args.wave);
    const std::string target = to_output ? std::string() : PathArgument(args.wave);
    // The speed is dereferenced unchecked, here and in RunSynth: the parser's --speed check lets
    // through only half, normal and max.
    const Outcome outcome = SynthesizeInto(tape, *SpeedNamed(args.speed), writer, target, console);
    if (outcome != Outcome::kComplete) return 1;
    return !to_output || encoded.WriteOutput() ? 0 : 1;
}

}  // namespace

// Refuses what the arguments alone can tell, then settles where the tape is read from, then parts
// by format: BuildAudio for WAV, SynthEncoded for the others.
int RunSynth(const ToolArguments& args) {
    if (args.format == "ep128emu") return RunSynthEmulatorTape(args);
    // The parser's callback has already moved WAVE out of files, so it holds tapes alone: synth
    // a.tap b.tap out.wav arrives with two and ends here with 2.
    if (args.files.size() > 1) {
        std::cerr << "vori-tape synth: only --format ep128emu takes more than one TAPE\n";
        return 2;
    }
    if (OutputIsAnInput({args.tape}, args.wave)) return 1;
    // What cannot be written is refused before anything is read or written.
    const std::optional<SoundFormat> format =
        args.format ? SoundFormatNamed(*args.format) : SoundFormatOfName(args.wave);
    // --format wins over the name: --format flac with out.wav writes FLAC into out.wav. The format
    // is empty here when the one consulted gives none.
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
    // Declared after console, so both files are removed before the run's folder, which console
    // owns. The suffixes differ so that a run from - to - has two separate files.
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
    // Only complete audio is copied, so a run that fails puts no part of it on standard output. A
    // failed copy gives 1 even though the audio was built.
    if (to_output && outcome == Outcome::kComplete && !output.WriteOutput()) return 1;
    return ExitStatus(outcome);
}

// These names mirror the parser's --channel check. RunDecode dereferences the result unchecked, so
// a name added there must be added here too.
std::optional<Channel> ParseChannel(const std::string& name) {
    if (name == "auto") return Channel::kAuto;
    if (name == "left") return Channel::kLeft;
    if (name == "right") return Channel::kRight;
    if (name == "mix") return Channel::kMix;
    return std::nullopt;
}

namespace {

constexpr int kPictureWidth = 1200;
constexpr int kPictureHeight = 320;

// decode's standard output carries one thing at most: the image, the report or a file's bytes.
int OnStandardOutput(const ToolArguments& args) {
    const auto is_output = [](const std::optional<std::string>& path) {
        return path && IsStandardStream(*path);
    };
    // Each bool adds 0 or 1: --report with --labels - gives 2, which RunDecode refuses; TAPE as -
    // alone gives 1, which only moves the log.
    return is_output(args.output) + args.report + args.json + is_output(args.labels) +
           is_output(args.picture);
}

// The bytes into the file typed (or standard output for -), replacing it only when complete.
bool WriteBytes(const std::string& typed, const std::string& bytes) {
    if (IsStandardStream(typed)) {
        // A failed write is not seen here and true is returned regardless; main's final
        // StandardStreamsWritten turns it into exit status 1.
        std::cout << bytes;
        return true;
    }
    const FileResult written = WriteFileTo(PathArgument(typed), [&](FileHandle& file) {
        return file.Write(bytes.data(), bytes.size());
    });
    if (!written)
        std::cerr << "vori-tape: " << PrintablePath(typed) << ": "
                  << std::strerror(written.error().code) << "\n";
    return static_cast<bool>(written);
}

// What decode tells of the blocks it heard, beside the image.
bool WriteReports(const ToolArguments& args, const DecodedRecording& heard) {
    const RecordingReport report = ReportRecording(heard);
    if (args.report) std::cout << ReportTable(report);
    if (args.json)
        std::cout << ReportJson(report, heard.levels.seconds(),
                                ScreenText(PathArgument(args.wave)));
    bool written = true;
    // The write stands before && written, here and for the picture, so a later output is still
    // attempted after an earlier one failed, and the failure is kept.
    if (args.labels) written = WriteBytes(*args.labels, LabelTrack(report)) && written;
    if (args.picture) {
        const RecordingPicture picture =
            DrawRecording(report, heard.levels, kPictureWidth, kPictureHeight);
        written = WriteBytes(*args.picture, PictureAsPng(picture)) && written;
    }
    return written;
}

}  // namespace

int RunDecode(const ToolArguments& args) {
    if (OnStandardOutput(args) > 1) {
        std::cerr << "vori-tape decode: only one of TAPE, --report, --json, --labels and "
                     "--picture can go to standard output\n";
        return 2;
    }
    DecodeOptions options;
    options.exact = args.exact;
    options.repair = !args.no_repair;
    options.channel = *ParseChannel(args.channel);
    const std::string wave = PathArgument(args.wave);
    // Stays empty without a TAPE, and AnswerSave below then cancels the save dialog: the recording
    // is decoded, not saved.
    std::optional<std::string> tape;
    if (args.output) tape = PathArgument(*args.output);
    for (const auto& written : {args.output, args.labels, args.picture}) {
        if (written && OutputIsAnInput({args.wave}, *written)) return 1;
    }
    const bool to_output = args.output && IsStandardStream(*args.output);
    Console console(LogDestination(args.quiet, OnStandardOutput(args) > 0));
    console.files = {args.wave, args.output.value_or("")};
    // Needed even when no path is -, as DecodeRecording is given the temporary folder in every
    // case.
    if (!console.HasTempFolder()) return 1;
    StandardStream input(console.temp_folder, ".wav");
    StandardStream output(console.temp_folder, ".tap");
    console.ShowAs(input.path(), "standard input");
    console.ShowAs(output.path(), "standard output");
    if (IsStandardStream(args.wave) && !input.ReadInput()) return 1;
    // Must precede DecodeRecording, which gets console as both its dialogs and its progress.
    console.AnswerSave(to_output ? std::optional(output.path()) : tape);
    DecodedRecording heard;
    const bool reports = args.report || args.json || args.labels || args.picture;
    const Outcome outcome =
        DecodeRecording(IsStandardStream(args.wave) ? input.path() : wave, console.temp_folder,
                        console, console, options, reports ? &heard : nullptr);
    // An image saved with its damage named is still the image: it is passed on.
    if (to_output && !output.WriteOutput()) return 1;
    // A recording that could not be read was never heard: it has no report.
    const bool was_heard = heard.levels.samples_per_second() > 0;
    // A report that fails gives 1 whatever the outcome. Reports written in full leave the outcome
    // to decide, so a damaged recording can have its report and still end with 1.
    if (reports && was_heard && !WriteReports(args, heard)) return 1;
    return ExitStatus(outcome);
}
