#include "console.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>

#include "codepage.h"
#include "tape_image.h"

namespace {

// Answers are fixed against the folder current when they are given.
std::string Absolute(const std::string& path) {
    const auto absolute = Utf8ToWin1252(std::filesystem::absolute(Win1252ToUtf8(path)).string());
    return absolute ? *absolute : path;
}

// Names from tapes may hold control bytes; a terminal must never take them as commands.
std::string Printable(const std::string& text) { return Win1252ToUtf8(EscapeControlBytes(text)); }

// The system's reason why a file that could not be read cannot be opened;
// empty when it opens.
std::string WhyUnreadable(const std::string& utf8) {
    if (utf8.empty() || IsStandardStream(utf8)) return {};
    std::FILE* file = std::fopen(utf8.c_str(), "rb");
    if (!file) return std::strerror(errno);
    std::fclose(file);
    return {};
}

// The system's reason why a file cannot be written, as far as it can be told
// without writing; empty when none is seen.
std::string WhyUnwritable(const std::string& utf8) {
    if (utf8.empty() || IsStandardStream(utf8)) return {};
    namespace fs = std::filesystem;
    std::error_code error;
    if (fs::is_directory(utf8, error)) return std::strerror(EISDIR);
    const fs::path parent = fs::absolute(utf8, error).parent_path();
    if (!fs::is_directory(parent, error)) return std::strerror(ENOENT);
    if (access((fs::exists(utf8, error) ? fs::path(utf8) : parent).c_str(), W_OK) != 0)
        return std::strerror(errno);
    return {};
}

// The system's reason the failure carries, else the one guessed.
std::string Reason(const Failure& failure, const std::string& guessed) {
    return failure.reason.empty() ? guessed : failure.reason;
}

// The cause, with the system's reason after it when there is one.
std::string Because(const std::string& cause, const std::string& why) {
    return why.empty() ? cause : cause + ": " + why;
}

std::string Named(const std::string& path, const std::string& cause) {
    return path.empty() ? cause : path + ": " + cause;
}

// The input or output file as a failure names it.
std::string Shown(const std::string& path, const char* stream) {
    return IsStandardStream(path) ? stream : path;
}

}  // namespace

std::string FailureLine(const Failure& failure, const Console::Files& typed) {
    // A path the engine was given by a dialog is named as the user typed it.
    const auto as_typed = typed.typed.find(failure.subject);
    const std::string subject =
        as_typed != typed.typed.end() ? as_typed->second : Printable(failure.subject);
    const Console::Files files = {
        Shown(typed.input, "standard input"), Shown(typed.output, "standard output"), {}};
    switch (failure.kind) {
        case Failure::kCode: {
            const std::string cause = ErrorText(failure.code);
            if (failure.code == kCantReadTape || failure.code == kCantReadWave ||
                failure.code == kInvalidTape) {
                return Named(files.input, Because(cause, WhyUnreadable(typed.input)));
            }
            if (failure.code == kCantCreateTape || failure.code == kCantCreateWave)
                return Named(files.output, Because(cause, WhyUnwritable(typed.output)));
            return cause;
        }
        case Failure::kTapeTooLong:
            return Named(files.input, FailureText(failure));
        case Failure::kCantWriteWave:
        case Failure::kCantWriteTape:
            return Named(files.output, Because(FailureText(failure), WhyUnwritable(typed.output)));
        case Failure::kCopyNotWritten:
            return subject + ": " +
                   Because("could not be written", WhyUnwritable(Win1252ToUtf8(failure.subject)));
        case Failure::kCantSaveTape:
            return subject + ": " +
                   Because("Can't save TAPE",
                           Reason(failure, WhyUnwritable(Win1252ToUtf8(failure.subject))));
        case Failure::kCantReadFile:
            return subject + ": " +
                   Because("Can't read file",
                           Reason(failure, WhyUnreadable(Win1252ToUtf8(failure.subject))));
        case Failure::kCantWriteAll:
            return Because(subject + ": cannot be written whole", failure.reason);
        case Failure::kNameTooLong:
            return subject + ": the name is longer than " + std::to_string(failure.count) +
                   " bytes by " +
                   std::to_string(failure.subject.size() -
                                  std::min<size_t>(failure.subject.size(), failure.count));
        case Failure::kUnknownName:
            return Named(files.input, subject + ": no such file on the tape");
        case Failure::kNoSuchPosition:
            return Named(files.input, "no file position " + std::to_string(failure.count) +
                                          ": 1 to " + std::to_string(failure.room));
        case Failure::kDescriptionTooLong:
            return Named(files.input, "the description is longer than " +
                                          std::to_string(failure.room) + " bytes by " +
                                          std::to_string(failure.count - failure.room));
        case Failure::kNotWindows1252:
            return subject + ": not Windows-1252 text";
        case Failure::kEmptyName:
            return "a file name cannot be empty";
        case Failure::kTooManyBlocks:
            return subject + ": does not fit: the files need " + std::to_string(failure.count) +
                   " blocks, a tape holds " + std::to_string(kMaxBlocks);
        case Failure::kCantReadRecording:
            return subject;  // the path and the cause already
        case Failure::kDamagedBlocks:
            return Named(files.input.empty() ? files.output : files.input,
                         "damaged blocks: " + subject);
    }
    return Printable(FailureText(failure));
}

StandardStream::StandardStream(const std::string& temp_folder, const std::string& suffix) {
    if (temp_folder.empty()) return;
    std::error_code error;
    std::filesystem::create_directories(Win1252ToUtf8(temp_folder), error);
    path_ = temp_folder + "~stream-" + std::to_string(getpid()) + suffix;
}

StandardStream::~StandardStream() {
    std::error_code error;
    if (!path_.empty()) std::filesystem::remove(Win1252ToUtf8(path_), error);
}

bool StandardStream::Written() const {
    std::error_code error;
    return !path_.empty() && std::filesystem::is_regular_file(Win1252ToUtf8(path_), error);
}

bool StandardStream::ReadInput() {
    std::FILE* file = path_.empty() ? nullptr : std::fopen(Win1252ToUtf8(path_).c_str(), "wb");
    if (!file) {
        std::cerr << "vori-tape: standard input: no temporary file to hold it\n";
        return false;
    }
    char buffer[65536];
    size_t count;
    bool written = true;
    while ((count = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
        written = written && std::fwrite(buffer, 1, count, file) == count;
    }
    const bool read = !std::ferror(stdin);
    written = std::fclose(file) == 0 && written;
    if (!read) std::cerr << "vori-tape: standard input: " << std::strerror(errno) << '\n';
    if (!written) std::cerr << "vori-tape: " << Win1252ToUtf8(path_) << ": cannot be written\n";
    return read && written;
}

bool StandardStream::WriteOutput() {
    std::FILE* file = Written() ? std::fopen(Win1252ToUtf8(path_).c_str(), "rb") : nullptr;
    if (!file) return true;
    std::cout.flush();
    // A reader gone away is a failed write (exit 1), not a signal.
    const auto previous = std::signal(SIGPIPE, SIG_IGN);
    char buffer[65536];
    size_t count;
    bool written = true;
    int why = 0;
    while (written && (count = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        for (size_t done = 0; done < count;) {
            const ssize_t wrote = write(STDOUT_FILENO, buffer + done, count - done);
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) {
                why = errno;
                written = false;
                break;
            }
            done += static_cast<size_t>(wrote);
        }
    }
    std::fclose(file);
    std::signal(SIGPIPE, previous);
    if (!written) std::cerr << "vori-tape: standard output: " << std::strerror(why) << '\n';
    return written;
}

std::optional<std::string> PathArgument(const std::string& utf8) {
    auto converted = Utf8ToWin1252(utf8);
    if (!converted)
        std::cerr << "vori-tape: " << utf8 << ": the name cannot be written in Windows-1252\n";
    return converted;
}

int ExitStatus(Outcome outcome) { return outcome == Outcome::kComplete ? 0 : 1; }

Console::LogTo LogDestination(bool quiet, bool data_on_standard_output) {
    if (quiet) return Console::LogTo::kNowhere;
    return data_on_standard_output ? Console::LogTo::kStandardError
                                   : Console::LogTo::kStandardOutput;
}

RunFolder::RunFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/vori-tape-XXXXXX";
    // mkdtemp makes it 0700: no other user may read or plant files in it.
    if (!mkdtemp(pattern.data())) return;
    const auto name = Utf8ToWin1252(pattern);
    if (!name) {
        rmdir(pattern.c_str());
        return;
    }
    disk_path_ = pattern;
    path_ = *name + "/";
}

RunFolder::~RunFolder() {
    std::error_code error;
    if (!disk_path_.empty()) std::filesystem::remove_all(disk_path_, error);
}

Console::Console(LogTo log_to) : temp_folder(run_folder.path()) {
    // Each line as it comes, also into a pipe: a long operation shows where it is.
    if (log_to != LogTo::kNowhere) {
        std::ostream& out = log_to == LogTo::kStandardOutput ? std::cout : std::cerr;
        log.on_line_added = [&out](const std::string& line) {
            out << Printable(line) << std::endl;
        };
    }
    log.on_message_box = [this](const std::string& text, const std::string& caption) {
        ShowMessage(text, caption);
    };
}

void Console::ShowMessage(const std::string& text, const std::string& caption) {
    std::cout.flush();
    std::cerr << Printable(caption) << ": " << Printable(text) << '\n';
}

void Console::Emit(const Event& event) {
    log.Emit(event);
    if (const auto* failed = std::get_if<event::Failed>(&event)) {
        std::cout.flush();
        std::cerr << "vori-tape: " << FailureLine(failed->failure, files) << '\n';
    }
    // The box keeps the system's own text; the file and why go beside it.
    if (const auto* notice = std::get_if<event::Notice>(&event); notice && !notice->path.empty()) {
        std::cerr << "vori-tape: " << Printable(notice->path) << ": "
                  << Because("cannot be created", Printable(notice->reason)) << '\n';
    }
}

void Console::AnswerOpen(const std::vector<std::string>& paths) {
    open_answer_.clear();
    for (const auto& path : paths) {
        open_answer_.push_back(Absolute(path));
        files.typed[open_answer_.back()] = Win1252ToUtf8(path);
    }
}

void Console::AnswerSave(const std::optional<std::string>& path) {
    save_answer_ = path ? std::optional(Absolute(*path)) : std::nullopt;
    if (path) files.typed[*save_answer_] = Win1252ToUtf8(*path);
}

std::vector<std::string> Console::AskOpen(const OpenRequest&) { return open_answer_; }

std::optional<std::string> Console::AskSave(const std::string&) { return save_answer_; }
