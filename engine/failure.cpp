// SPDX-License-Identifier: GPL-2.0-or-later
#include "failure.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "codepage.h"
#include "tape_image.h"

namespace {

// The cause, with the system's reason after it when there is one.
std::string Because(const std::string& cause, const std::string& why) {
    // An empty reason leaves the cause alone, so no text ends in a dangling colon.
    return why.empty() ? cause : cause + ": " + why;
}

std::string Named(const std::string& path, const std::string& cause) {
    // With no path the cause stands alone, which lets callers pass an empty name when the command
    // had no such file.
    return path.empty() ? cause : path + ": " + cause;
}

// A lone dash on the command line stands for standard input or output, so it must never be looked
// up as a path.
bool IsStandardStream(const std::string& typed) { return typed == "-"; }

// What a failure's shell line tells of its files.
class Shell {
public:
    // Keeps references only, so both arguments must outlive the Shell; ShellLine builds one just
    // for a single call.
    Shell(const Failure& failure, const FailureSite& site) : failure_(failure), site_(site) {}

    const Failure& failure() const { return failure_; }
    // The output box's text, which many shell lines reuse as their cause.
    std::string Box() const { return FailureText(failure_); }
    std::string Input() const { return Shown(site_.input, "standard input"); }
    std::string Output() const { return Shown(site_.output, "standard output"); }
    // A path the engine was given (or one before its cause) is named as the user typed it.
    std::string Subject() const {
        const std::string& subject = failure_.subject();
        // An exact match is tried first: the subject is then a path alone, and the user's spelling
        // replaces it whole.
        const auto as_typed = site_.typed.find(subject);
        if (as_typed != site_.typed.end()) return as_typed->second;
        for (const auto& [given, typed] : site_.typed) {
            // Otherwise the subject may be a path, a colon and a cause. With given "a.tap" typed
            // as "./a.tap", the subject "a.tap: cut short" becomes "./a.tap: cut short". The colon
            // and space must match too, or "a.tap" would also claim "a.tap2: cut short".
            if (subject.compare(0, given.size() + 2, given + ": ") == 0)
                return typed + TerminalText(subject.substr(given.size()));
        }
        return TerminalText(subject);
    }
    std::string WhyInputUnreadable() const {
        // Without a file of its own there is nothing to examine, and the empty answer makes
        // Because add nothing.
        if (site_.input.empty() || IsStandardStream(site_.input)) return {};
        return WhyUnreadable(PathFromDisk(site_.input));
    }
    std::string WhyOutputUnwritable() const {
        // A standard stream is passed as an empty path, which makes WhyUnwritable below fall back
        // on the reason stored in the failure.
        return WhyUnwritable(IsStandardStream(site_.output) ? "" : PathFromDisk(site_.output));
    }
    // What can be told of the file now, else the reason the write met.
    std::string WhyUnwritable(const std::string& path) const {
        // The leading :: picks the free function; without it this method would call itself without
        // end. The file is examined when the text is made, not when the write failed.
        const std::string seen = path.empty() ? std::string() : ::WhyUnwritable(path);
        return seen.empty() ? failure_.reason() : seen;
    }

private:
    // A typed path may hold bytes a terminal would take as commands.
    static std::string Shown(const std::string& typed, const char* stream) {
        // The dash becomes the stream's plain name; anything else is converted from its typed form
        // and made fit for a terminal.
        return IsStandardStream(typed) ? stream : TerminalText(PathFromDisk(typed));
    }

    const Failure& failure_;
    const FailureSite& site_;
};

std::string Over(const Failure& failure) {
    // Here room() is the limit and count() the size found: 256 and 300 give "256 bytes by 44".
    // Taking the smaller of the two off keeps the difference from dropping below zero.
    return std::to_string(failure.room()) + " bytes by " +
           std::to_string(failure.count() - std::min(failure.count(), failure.room()));
}

std::string NameOver(const Failure& failure) {
    // Unlike in Over, count() is the limit here and the size found is the subject's own length: a
    // 20-byte name with a limit of 16 gives "16 bytes by 4".
    const size_t length = failure.subject().size();
    return std::to_string(failure.count()) + " bytes by " +
           std::to_string(length - std::min<size_t>(length, failure.count()));
}

// A failure's two texts: the output box's line, and the line on standard error.
struct Texts {
    // Plain function pointers, so the lambdas in TextsOf cannot capture anything. Whatever a text
    // tells must come from the failure, or for the shell line from the Shell.
    std::string (*box)(const Failure&);
    std::string (*shell)(const Shell&);
};

// The code is a template argument because a plain function pointer has no room for a bound value;
// each code makes a function of its own.
template <uint32_t kCode>
std::string CodeText(const Failure&) {
    return ErrorText(kCode);
}

std::string ReadingInput(const Shell& at) {
    // Builds up to three parts: the file, the box's text, and what can be told now of why the file
    // is unreadable. A missing first or last part drops out with its colon.
    return Named(at.Input(), Because(at.Box(), at.WhyInputUnreadable()));
}
std::string WritingOutput(const Shell& at) {
    // The same for the output, except that the reason may also come from the failure itself,
    // through WhyUnwritable.
    return Named(at.Output(), Because(at.Box(), at.WhyOutputUnwritable()));
}
// For failures whose box text serves on standard error unchanged.
std::string BoxAlone(const Shell& at) { return at.Box(); }
// What a decoding found, named by the recording, or without one by the image it saved.
std::string OfTheRecording(const Shell& at, const std::string& found) {
    const std::string input = at.Input();
    // The text in found must end in its own colon and space, since the subject is joined straight
    // to it.
    return Named(input.empty() ? at.Output() : input, found + at.Subject());
}

std::string ServerUnreachable(const Failure& failure) {
    // Shared by both texts of kServerUnreachable; the box adds its advice after it.
    return Because("The audio server cannot be reached", failure.reason());
}
// A sound card chosen once that the server no longer has.
std::string SoundCardGone(const Failure& failure) {
    // Only for the box, as it sends the user to a menu; the shell's counterpart is NoDeviceNamed,
    // which names a command instead.
    return "the sound card '" + failure.subject() +
           "' is not connected: choose one under Settings > Audio device";
}
std::string NoDeviceNamed(const Shell& at, const char* kind) {
    // The caller passes the kind, "sink" or "source", so one sentence serves playing and recording
    // devices.
    return at.Subject() + ": the audio server has no " + kind +
           " of that name ('vori-tape devices' lists them)";
}

Texts TextsOf(Failure::Kind kind) {
    // Keeps both texts of a kind side by side. There is no default label, so a compiler that warns
    // about unhandled enumerators can point out a new kind without texts; at run time such a kind
    // reaches the return after the switch.
    switch (kind) {
        case Failure::kInvalidTape:
        // Shares the texts of kInvalidTape, so the user cannot tell these two kinds apart by their
        // wording.
        case Failure::kNotAnImage:
            return {CodeText<kInvalidTape>, ReadingInput};
        case Failure::kCantReadTape:
            return {CodeText<kCantReadTape>, ReadingInput};
        case Failure::kCantCreateTape:
            return {CodeText<kCantCreateTape>, WritingOutput};
        case Failure::kCantCreateWave:
            return {CodeText<kCantCreateWave>, WritingOutput};
        case Failure::kCantReadWave:
            return {CodeText<kCantReadWave>, ReadingInput};
        case Failure::kCantOpenMci:
            return {CodeText<kCantOpenMci>, BoxAlone};
        case Failure::kTapeTooLong:
            // The return type is spelled out because a bare literal would make the lambda return
            // const char*, and it would then not convert to the pointer type in Texts.
            return {[](const Failure&) -> std::string { return "Tape too long for a wave file"; },
                    [](const Shell& at) { return Named(at.Input(), at.Box()); }};
        case Failure::kCantWriteWave:
            return {[](const Failure&) -> std::string { return "Can't write WAVE"; },
                    WritingOutput};
        case Failure::kCantWriteTape:
            return {[](const Failure&) -> std::string { return "Can't write TAPE"; },
                    WritingOutput};
        case Failure::kCopyNotWritten:
            return {
                [](const Failure& f) { return "..File: " + f.subject() + " could not be written"; },
                [](const Shell& at) {
                    // Two forms of the subject are used: at.Subject() is for showing, while the
                    // file is examined under the subject as the failure holds it, since the typed
                    // spelling may differ from the engine's path.
                    return at.Subject() + ": " +
                           Because("could not be written",
                                   at.WhyUnwritable(at.failure().subject()));
                }};
        case Failure::kCantSaveTape:
            return {[](const Failure& f) { return "Can't save TAPE: " + f.subject(); },
                    [](const Shell& at) {
                        // Looks at the file under its stored path, and falls back on the failure's
                        // reason when nothing can be told from it.
                        return at.Subject() + ": " +
                               Because("Can't save TAPE", at.WhyUnwritable(at.failure().subject()));
                    }};
        case Failure::kCantWriteAll:
            return {[](const Failure& f) {
                        return "..Cannot write all of " + Because(f.subject(), f.reason());
                    },
                    [](const Shell& at) {
                        // Only the stored reason is used here; the file is not examined again.
                        return at.Subject() + ": " +
                               Because("cannot be written whole", at.failure().reason());
                    }};
        case Failure::kNameTooLong:
            return {[](const Failure& f) {
                        // The limit travels in count() and the name in the subject, as NameOver
                        // expects.
                        return "Name longer than " + NameOver(f) + ": " + f.subject();
                    },
                    [](const Shell& at) {
                        return at.Subject() + ": the name is longer than " + NameOver(at.failure());
                    }};
        case Failure::kCantReadFile:
            return {[](const Failure& f) { return "Can't read file: " + f.subject(); },
                    [](const Shell& at) {
                        // The reason comes from examining the file now; one stored in the failure
                        // is not used.
                        return at.Subject() + ": " +
                               Because("Can't read file", WhyUnreadable(at.failure().subject()));
                    }};
        case Failure::kTooManyBlocks:
            return {[](const Failure& f) {
                        // Here count() is the number of blocks all the files need together, and
                        // the subject is the first file past the limit, not the one with the most
                        // blocks.
                        return "Too many blocks: the files need " + std::to_string(f.count()) +
                               ", a tape holds " + std::to_string(kMaxBlocks) + "; " + f.subject() +
                               " is the first that does not fit";
                    },
                    [](const Shell& at) {
                        return at.Subject() + ": does not fit: the files need " +
                               std::to_string(at.failure().count()) + " blocks, a tape holds " +
                               std::to_string(kMaxBlocks);
                    }};
        case Failure::kCantReadRecording:
            // Relies on the prefix match in Subject(), which swaps the path for the typed one and
            // keeps the cause behind it.
            return {[](const Failure& f) { return "Can't read WAVE: " + f.subject(); },
                    [](const Shell& at) { return at.Subject(); }};  // the path and the cause
        case Failure::kDamagedBlocks:
            // The shell line begins with the recording or the saved image, while the subject lists
            // what was found.
            return {[](const Failure& f) { return "..Damaged blocks: " + f.subject(); },
                    [](const Shell& at) { return OfTheRecording(at, "damaged blocks: "); }};
        case Failure::kIncompleteFiles:
            return {
                [](const Failure& f) { return "..Incomplete files: " + f.subject(); },
                [](const Shell& at) { return OfTheRecording(at, "files with a block missing: "); }};
        case Failure::kNoAudioServer:
            return {[](const Failure& f) { return "No audio server: " + f.subject(); }, BoxAlone};
        case Failure::kCantOpenDevice:
            return {[](const Failure& f) {
                        // Made a std::string first, because two C strings cannot be joined with +.
                        return std::string(ErrorText(kCantOpenMci)) + ": " + f.subject();
                    },
                    BoxAlone};
        case Failure::kDeviceFailed:
            return {[](const Failure& f) { return "..Audio device: " + f.subject(); }, BoxAlone};
        case Failure::kUnknownName:
            return {
                [](const Failure& f) { return "No file named " + f.subject() + " on the tape"; },
                [](const Shell& at) {
                    // The subject is a name on the tape, so the tape image is named before it.
                    return Named(at.Input(), at.Subject() + ": no such file on the tape");
                }};
        case Failure::kNoSuchPosition:
            return {[](const Failure& f) {
                        // Here count() is the position asked for and room() the last one there is:
                        // 7 and 5 give "No file position 7: 1 to 5". Positions count from 1.
                        return "No file position " + std::to_string(f.count()) + ": 1 to " +
                               std::to_string(f.room());
                    },
                    [](const Shell& at) {
                        return Named(at.Input(),
                                     "no file position " + std::to_string(at.failure().count()) +
                                         ": 1 to " + std::to_string(at.failure().room()));
                    }};
        case Failure::kDescriptionTooLong:
            // Both texts use Over, so room() must hold the limit and count() the length of the
            // description.
            return {[](const Failure& f) { return "Description longer than " + Over(f); },
                    [](const Shell& at) {
                        return Named(at.Input(),
                                     "the description is longer than " + Over(at.failure()));
                    }};
        case Failure::kNotWindows1252:
            return {[](const Failure& f) { return "Not Windows-1252 text: " + f.subject(); },
                    [](const Shell& at) { return at.Subject() + ": not Windows-1252 text"; }};
        case Failure::kEmptyName:
            return {[](const Failure&) -> std::string { return "A file name cannot be empty"; },
                    [](const Shell&) -> std::string { return "a file name cannot be empty"; }};
        case Failure::kTapeBusy:
            return {[](const Failure& f) {
                        return "Tape being edited by another program: " + f.subject();
                    },
                    [](const Shell& at) {
                        // In this kind count() holds seconds. The shell line names the input,
                        // whereas the box names the subject.
                        return Named(at.Input(), "another run kept it for its edit for " +
                                                     std::to_string(at.failure().count()) +
                                                     " seconds; nothing written");
                    }};
        case Failure::kBytesOutside:
            return {[](const Failure& f) {
                        // Here count() is the number of bytes that would be lost. The shell line
                        // also names the option that accepts the loss, which the box has no use
                        // for.
                        return "The edit would lose " + std::to_string(f.count()) +
                               " bytes outside any block of " + f.subject();
                    },
                    [](const Shell& at) {
                        return at.Subject() + ": " + std::to_string(at.failure().count()) +
                               " bytes lie outside any block; the edit would lose them (--force "
                               "drops them)";
                    }};
        case Failure::kLastBlockLost:
            return {[](const Failure& f) { return "..Last block not found: " + f.subject(); },
                    [](const Shell& at) {
                        // The subject is what the lost block belonged to, so the input is named
                        // separately in front.
                        return Named(at.Input(), "the last block of " + at.Subject() +
                                                     " was not found; the image ends without it");
                    }};
        case Failure::kNoTempFolder:
            return {[](const Failure& f) { return "No temporary folder: " + f.subject(); },
                    [](const Shell& at) {
                        // The subject is shown as the variable's value, in brackets. The reason
                        // appears only here; the box leaves it out.
                        return "$TMPDIR (" + at.Subject() +
                               "): " + Because("no temporary folder", at.failure().reason());
                    }};
        case Failure::kServerUnreachable:
            return {[](const Failure& f) {
                        // The full stop closes the sentence after the reason, if there is one, and
                        // the advice follows after a blank line. The shell text leaves both out to
                        // stay on one line.
                        return ServerUnreachable(f) +
                               ".\n\nStart PulseAudio or PipeWire's pulse service and try again.";
                    },
                    [](const Shell& at) { return ServerUnreachable(at.failure()); }};
        case Failure::kCantListDevices:
            return {[](const Failure& f) {
                        return Because("The audio server cannot list its devices", f.reason());
                    },
                    BoxAlone};
        case Failure::kNoSuchSink:
            // The box and the shell give different advice for the same failure: the menu in one,
            // the listing command in the other.
            return {SoundCardGone, [](const Shell& at) { return NoDeviceNamed(at, "sink"); }};
        case Failure::kNoSuchSource:
            return {SoundCardGone, [](const Shell& at) { return NoDeviceNamed(at, "source"); }};
        case Failure::kNoDeviceOpen:
            return {[](const Failure&) -> std::string { return "No MCI device open"; }, BoxAlone};
        case Failure::kCantOpenWave:
            return {
                [](const Failure& f) { return "The wave file cannot be opened: " + f.subject(); },
                BoxAlone};
        case Failure::kNotPcmWave:
            return {[](const Failure& f) {
                        return "The file is not a PCM wave file the wave-audio device can use: " +
                               f.subject();
                    },
                    BoxAlone};
        case Failure::kRecordingNotSaved:
            return {[](const Failure& f) {
                        return "..Audio device: The recording cannot be saved: " + f.subject();
                    },
                    BoxAlone};
        case Failure::kSettingNotKept:
            return {[](const Failure& f) { return "Failed to set data for '" + f.subject() + "'"; },
                    BoxAlone};
        case Failure::kNoPicture:
            return {[](const Failure& f) { return "Cannot open file \"" + f.subject() + "\""; },
                    BoxAlone};
        case Failure::kNotABitmap:
            return {[](const Failure& f) { return "Bitmap image is not valid: " + f.subject(); },
                    BoxAlone};
        case Failure::kNoBuiltInPicture:
            return {[](const Failure& f) { return "Resource " + f.subject() + " not found"; },
                    BoxAlone};
    }
    // Reached only by a kind without a case. The highest possible code lies outside the table in
    // ErrorText, so both texts become its general one.
    return {CodeText<~0u>, BoxAlone};
}

}  // namespace

const char* ErrorText(uint32_t code) {
    // The code is the index, so the order here must follow the numbering of the codes: 2 gives
    // "Can't read TAPE". The texts are literals, so the returned pointer stays valid for the whole
    // run.
    static constexpr const char* kTexts[] = {"Invalid TAPE file", "Can't create TAPE",
                                             "Can't read TAPE",   "Can't create WAVE",
                                             "Can't read WAVE",   "Can't open MCI"};
    // The code is unsigned, so this one comparison catches everything outside the table: with six
    // texts, 6 and above get the general one.
    return code < std::size(kTexts) ? kTexts[code] : "Error occured.";
}

// Callable only on a temporary or a moved failure, so one can be made, given its reason and
// returned in a single expression. It is separate from the free function of the same name above,
// which joins texts.
Failure Failure::Because(SystemError error) && {
    // Taken over at once, because a later call to strerror may overwrite the text it returned.
    reason_ = std::strerror(error.code);
    return std::move(*this);
}

// Needs the failure alone, so it can also be called from within a shell text, as Shell::Box does.
std::string FailureText(const Failure& failure) { return TextsOf(failure.kind()).box(failure); }

std::string ShellLine(const Failure& failure, const FailureSite& site) {
    // The temporary Shell lives until the full expression ends, long enough for the chosen
    // function to use it; the string returned holds no reference to it.
    return TextsOf(failure.kind()).shell(Shell(failure, site));
}
