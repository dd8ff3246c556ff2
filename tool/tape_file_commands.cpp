// SPDX-License-Identifier: GPL-2.0-or-later
// The commands about what a tape's files are and the emulator's tape files:
// show, synth --format ep128emu, and list of an emulator's tape file.
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "audio_steps.h"
#include "codepage.h"
#include "commands.h"
#include "console.h"
#include "emulator_tape.h"
#include "file_view.h"
#include "listing_json.h"
#include "side_synthesis.h"
#include "tape_edit.h"
#include "tape_image.h"
#include "tape_listing.h"

namespace {

// The image TAPE names ("-": standard input, copied into the console's temporary folder);
// nothing, said on standard error, when it is none or cannot be read.
std::optional<TapeImage> ReadTapeArgument(const std::string& typed, Console& console) {
    const bool from_input = IsStandardStream(typed);
    if (from_input && !console.HasTempFolder()) return std::nullopt;
    // Local to this call: the image is loaded before the function returns, so the caller never
    // needs the temporary copy's path.
    StandardStream input(console.temp_folder, ".tap");
    if (from_input && !input.ReadInput()) return std::nullopt;
    const std::string path = from_input ? input.path() : PathArgument(typed);
    if (RefusedAsNoTape(path, typed)) return std::nullopt;
    TapeReadResult read = LoadTapeImage(path);
    if (const auto* failure = std::get_if<Failure>(&read)) {
        std::cerr << "vori-tape: " << ShellLine(*failure, console.files) << "\n";
        return std::nullopt;
    }
    // std::get yields an lvalue, so without the move the whole image would be copied into the
    // optional.
    return std::move(std::get<TapeImage>(read));
}

// A side's console: a failure's line names the image being read when it came.
class SideConsole : public Progress {
public:
    // Holds a reference only, so the wrapped console must outlive this object.
    explicit SideConsole(Console& console) : console_(console) {}
    void Emit(const Event& event) override {
        // The name is switched before the event is passed on, so the console already has the new
        // input when it handles it. A path that was never registered yields an empty name, because
        // operator[] inserts one.
        if (const auto* opened = std::get_if<event::FileOpened>(&event))
            console_.files.input = typed_[opened->name];
        console_.Emit(event);
    }
    // Must be called before the build, with the path exactly as the FileOpened event will carry
    // it, since that string is the key. Registering a path again replaces its typed name.
    void NameAsTyped(const std::string& path, const std::string& typed) { typed_[path] = typed; }

private:
    Console& console_;
    std::map<std::string, std::string> typed_;
};

}  // namespace

// Writes one file's contents to standard output, raw or as a hex dump, with every message on
// standard error. A damaged file is still written in full, but the status is then 1.
int RunShow(const ToolArguments& args) {
    Console console(Console::LogTo::kNowhere);
    console.files = {args.tape, ""};
    const std::optional<TapeImage> tape = ReadTapeArgument(args.tape, console);
    if (!tape) return 1;
    const auto names = TapeNameArguments({args.name});
    if (!names) return 1;
    const auto found = FindFiles(*tape, *names);
    if (const auto* refusal = std::get_if<Failure>(&found)) {
        std::cerr << "vori-tape: " << args.tape << ": " << ScreenText(FailureText(*refusal))
                  << "\n";
        return 1;
    }
    // Only the first match is shown, even if the name finds several files.
    const FileView file = ViewFile(*tape, std::get<std::vector<int32_t>>(found).front());
    if (args.hex) {
        for (const std::string& line : HexDump(file)) std::cout << ScreenText(line) << '\n';
    } else {
        // Written by length and not as text, so zero bytes in the file do not cut it short.
        std::cout.write(reinterpret_cast<const char*>(file.bytes.data()),
                        static_cast<std::streamsize>(file.bytes.size()));
    }
    // Flushed before the damage message, so that on a shared terminal the contents come out ahead
    // of it.
    std::cout.flush();
    // Its bytes as the tape holds them, but a damaged file is not passed for a good one.
    if (file.faults.empty()) return 0;
    std::cerr << "vori-tape: " << args.tape << ": " << args.name
              << " is damaged: " << ScreenText(DamageText(file)) << "\n";
    return 1;
}

// Gathers the input paths, remembers how each was typed, then has BuildEmulatorTape make one
// output from them all. args.files must not be empty, as its first entry is the input named until
// a file is opened.
int RunSynthEmulatorTape(const ToolArguments& args) {
    if (OutputIsAnInput(args.files, args.wave)) return 1;
    const bool to_output = IsStandardStream(args.wave);
    Console console(LogDestination(args.quiet, to_output));
    console.files = {args.files.front(), args.wave};
    if (!console.HasTempFolder()) return 1;
    StandardStream input(console.temp_folder, ".tap");
    StandardStream output(console.temp_folder, ".tap");
    console.ShowAs(input.path(), "standard input");
    console.ShowAs(output.path(), "standard output");
    SideConsole side(console);
    std::vector<std::string> tapes;
    for (const std::string& typed : args.files) {
        // Standard input can be read only once, so a repeated "-" reuses the copy. For "- a.tap -"
        // the list becomes the copy, a.tap and the copy again.
        if (IsStandardStream(typed) && !input.Written() && !input.ReadInput()) return 1;
        tapes.push_back(IsStandardStream(typed) ? input.path() : PathArgument(typed));
        if (RefusedAsNoTape(tapes.back(), typed)) return 1;
        side.NameAsTyped(tapes.back(), typed);
    }
    // SpeedNamed's result is dereferenced unchecked, so args.speed must be a name it knows by the
    // time this runs.
    const SideRequest request{tapes, *SpeedNamed(args.speed),
                              to_output ? output.path() : PathArgument(args.wave),
                              console.temp_folder};
    // Events go through side and not straight to console; otherwise a failure would be reported
    // against the first input whichever file was being read.
    const Outcome outcome = BuildEmulatorTape(request, side);
    if (to_output && outcome == Outcome::kComplete && !output.WriteOutput()) return 1;
    return ExitStatus(outcome);
}

// path is the file to decode, which for standard input is the caller's temporary copy. The listing
// is therefore headed with args.tape, the name as typed.
int ListEmulatorTape(const ToolArguments& args, const std::string& path) {
    Console console(Console::LogTo::kNowhere);
    console.files = {args.tape, ""};
    const std::optional<std::vector<TapeImage>> images =
        DecodeToSide(path, Channel::kAuto, console);
    if (!images) return 1;
    // A whole side decodes into several images: each is listed as an image of its own.
    bool ok = true;
    // Decides the shape of the JSON: a single image is a bare object, as for an ordinary tape, and
    // several are wrapped in an array. A reader has to accept both.
    const bool several = images->size() > 1;
    if (args.json && several) std::cout << "[";
    for (size_t i = 0; i < images->size(); ++i) {
        const TapeListing listing = CheckTape((*images)[i]);
        // One bad image fails the whole run, but the loop goes on so that the remaining images are
        // still listed.
        ok = ok && listing.Ok();
        // Counted from 1 and left out for a lone image. The second of three is headed "decoded,
        // image 2".
        const std::string side_part =
            images->size() > 1 ? ", image " + std::to_string(i + 1) : std::string();
        if (args.json) {
            if (i > 0) std::cout << ",";
            std::cout << ListingJson(listing, ScreenText(PathArgument(args.tape)));
        } else if (!args.quiet) {
            for (const auto& line :
                 ListingLines(listing, PathArgument(args.tape) +
                                           " (the emulator's tape file, decoded" + side_part + ")"))
                std::cout << ScreenText(line) << '\n';
        }
    }
    if (args.json && several) std::cout << "]\n";
    return ok ? 0 : 1;
}
