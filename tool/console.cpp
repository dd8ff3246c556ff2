// SPDX-License-Identifier: GPL-2.0-or-later
#include "console.h"

#include <sys/stat.h>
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
#include "file_io.h"
#include "leftovers.h"
#include "tape_image.h"
#include "tape_side.h"

namespace {

// Answers are fixed against the folder current when they are given.
std::string Absolute(const std::string& path) {
    // The overload with an error code does not throw; when the current folder cannot be found, the
    // path is kept as typed.
    std::error_code error;
    const auto absolute = std::filesystem::absolute(PathToDisk(path), error);
    return error ? path : PathFromDisk(absolute.string());
}

// The system's reason for the first failed write to each standard stream.
int output_failure = 0;
// Kept apart from output_failure, because a lost standard output can only be told while standard
// error still works.
int error_failure = 0;

// Notes the system's reason when the last write to the stream failed.
void NoteFailedWrite(std::ostream& stream) {
    int& failure = &stream == &std::cerr ? error_failure : output_failure;
    // Only the first reason is kept: a failed stream stays failed, and by a later call errno may
    // belong to something else. EIO replaces a zero errno, since zero here means no failure.
    if (!stream && failure == 0) failure = errno != 0 ? errno : EIO;
}

}  // namespace

// The run folder is never made again here: an interrupt may have just removed it.
StandardStream::StandardStream(const std::string& temp_folder, const std::string& suffix) {
    // An empty path_ marks a stream without a file; the other methods test for it before touching
    // the disk.
    if (temp_folder.empty()) return;
    path_ = temp_folder + "~stream-" + std::to_string(getpid()) + suffix;
}

StandardStream::~StandardStream() {
    std::error_code error;
    if (!path_.empty()) std::filesystem::remove(PathToDisk(path_), error);
}

bool StandardStream::Written() const {
    std::error_code error;
    return !path_.empty() && std::filesystem::is_regular_file(PathToDisk(path_), error);
}

// Copies all of standard input into the file at path_. True only when the input was read to its
// end and every byte reached the file.
bool StandardStream::ReadInput() {
    std::FILE* file = path_.empty() ? nullptr : std::fopen(PathToDisk(path_).c_str(), "wb");
    if (!file) {
        std::cerr << "vori-tape: standard input: no temporary file to hold it\n";
        return false;
    }
    char buffer[65536];
    size_t count;
    bool written = true;
    while ((count = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
        // After a failed write nothing more is written, but the loop still drains the input, so a
        // program feeding the pipe can finish.
        written = written && std::fwrite(buffer, 1, count, file) == count;
    }
    const bool read = !std::ferror(stdin);
    // fclose stands first so that it runs even after a failed write; it can fail itself, when the
    // last buffered bytes go out.
    written = std::fclose(file) == 0 && written;
    if (!read) std::cerr << "vori-tape: standard input: " << std::strerror(errno) << '\n';
    if (!written) std::cerr << "vori-tape: " << TerminalText(path_) << ": cannot be written\n";
    return read && written;
}

bool StandardStream::WriteOutput() {
    // With no file made there is nothing to send, and that counts as success.
    std::FILE* file = Written() ? std::fopen(PathToDisk(path_).c_str(), "rb") : nullptr;
    if (!file) return true;
    // write() below goes round the buffer of std::cout, so text still waiting there would come out
    // after the image's bytes.
    std::cout.flush();
    char buffer[65536];
    size_t count;
    bool written = true;
    int why = 0;
    while (written && (count = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        // A pipe may take less than was asked: if 4096 of 65536 bytes go, the next turn starts at
        // offset 4096.
        for (size_t done = 0; done < count;) {
            const ssize_t wrote = write(STDOUT_FILENO, buffer + done, count - done);
            if (wrote < 0 && errno == EINTR) continue;
            if (wrote <= 0) {
                // Saved at once, because the fclose below may change errno.
                why = errno;
                written = false;
                break;
            }
            done += static_cast<size_t>(wrote);
        }
    }
    std::fclose(file);
    if (!written) std::cerr << "vori-tape: standard output: " << std::strerror(why) << '\n';
    // A whole side's further images have no place there: they are said, not kept.
    int32_t further = 0;
    while (DeleteFileAt(SideImagePath(path_, further + 2))) ++further;
    // The loop above counts from image 2 to the first number that is missing, so images 2 and 3
    // give further = 2. It runs after a failed write too, so that the extra images are deleted in
    // either case.
    if (written && further > 0) {
        std::cerr << "vori-tape: standard output: takes the first image only; " << further
                  << " more need a file name to be saved beside it\n";
        // The first image has gone out whole, yet the result is false, because the rest of the
        // side was dropped.
        return false;
    }
    return written;
}

std::vector<std::string> PathArguments(const std::vector<std::string>& typed) {
    std::vector<std::string> paths;
    for (const auto& path : typed) paths.push_back(PathArgument(path));
    return paths;
}

// All or nothing: the first name that has no Windows-1252 form is reported and no names are
// returned.
std::optional<std::vector<std::string>> TapeNameArguments(const std::vector<std::string>& typed) {
    std::vector<std::string> names;
    for (const auto& name : typed) {
        const auto converted = Utf8ToWin1252(name);
        if (!converted) {
            std::cerr << "vori-tape: " << TerminalText(PathArgument(name))
                      << ": not Windows-1252 text\n";
            return std::nullopt;
        }
        names.push_back(*converted);
    }
    return names;
}

std::string PathArgument(const std::string& utf8) { return PathFromDisk(utf8); }

std::string PrintablePath(const std::string& typed) {
    return IsStandardStream(typed) ? "standard input" : TerminalText(PathArgument(typed));
}

// False means only "not refused here". A missing file also gives false, leaving its absence to be
// reported by whoever opens it.
bool RefusedAsNoTape(const std::string& path, const std::string& typed) {
    if (!FileExists(path) || HasTapeSignature(path)) return false;
    std::cerr << "vori-tape: " << ShellLine(Failure::InvalidTape(), {typed, ""}) << '\n';
    return true;
}

// Guards against overwriting an input while it is still needed, so it has to be called before the
// output is opened. Standard output and special files are let through.
bool OutputIsAnInput(const std::vector<std::string>& inputs, const std::string& output) {
    if (output.empty() || IsStandardStream(output) || IsSpecialFile(PathArgument(output)))
        return false;
    for (const std::string& input : inputs) {
        if (IsStandardStream(input) || !IsSameFile(PathArgument(input), PathArgument(output)))
            continue;
        std::cerr << "vori-tape: " << TerminalText(PathArgument(output))
                  << ": is the same file as the input " << TerminalText(PathArgument(input))
                  << "; nothing written\n";
        return true;
    }
    return false;
}

// Meant for the end of a run: the flushes bring out failures that buffered text would otherwise
// meet only at exit, too late for the exit status.
bool StandardStreamsWritten() {
    std::cout.flush();
    NoteFailedWrite(std::cout);
    std::cerr.flush();
    NoteFailedWrite(std::cerr);
    if (output_failure != 0 && error_failure == 0) {
        std::cerr << "vori-tape: standard output: " << std::strerror(output_failure) << '\n';
    }
    return output_failure == 0 && error_failure == 0;
}

int ExitStatus(Outcome outcome) { return outcome == Outcome::kComplete ? 0 : 1; }

// Quiet wins over the other flag. When standard output carries data, the log moves to standard
// error so that its lines don't mix with the data.
Console::LogTo LogDestination(bool quiet, bool data_on_standard_output) {
    if (quiet) return Console::LogTo::kNowhere;
    return data_on_standard_output ? Console::LogTo::kStandardError
                                   : Console::LogTo::kStandardOutput;
}

namespace {

// Run folders of this user's runs that were killed: their process is gone.
void RemoveStaleRunFolders(const std::string& base) {
    namespace fs = std::filesystem;
    std::error_code error;
    fs::directory_iterator entries(base, error);
    // A base folder that cannot be read, or a failed step, sets error and ends the walk quietly;
    // cleaning up is not worth stopping a run for.
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const std::string name = entries->path().filename().string();
        long pid = 0;
        char rest = 0;
        struct stat info {};
        // The count of 2 demands a character after the second dash: "vori-tape-123-Ab" gives pid
        // 123 and 'A', while "vori-tape-123-" gives 1 and is skipped. lstat does not follow links,
        // so a link to a folder fails the directory test, and folders of other users are left
        // alone.
        if (std::sscanf(name.c_str(), "vori-tape-%ld-%c", &pid, &rest) != 2 || pid <= 0 ||
            ProcessRuns(pid) || lstat(entries->path().c_str(), &info) != 0 ||
            !S_ISDIR(info.st_mode) || info.st_uid != getuid()) {
            continue;
        }
        // A separate code, so that a folder that cannot be removed does not end the walk through
        // the others.
        std::error_code ignored;
        fs::remove_all(entries->path(), ignored);
    }
}

}  // namespace

RunFolder::RunFolder() {
    const char* base = std::getenv("TMPDIR");
    // A TMPDIR that is set but empty counts as unset.
    base_ = base && *base ? base : "/tmp";
    RemoveStaleRunFolders(base_);
    // The process id in its name tells a later run whether its run has ended.
    std::string pattern = base_ + "/vori-tape-" + std::to_string(getpid()) + "-XXXXXX";
    // mkdtemp makes it 0700: no other user may read or plant files in it.
    if (!CreateAsLeftover(
            [&] { return mkdtemp(pattern.data()) ? PathFromDisk(pattern) : std::string(); })) {
        // Kept for HasTempFolder to report. Both paths stay empty, which is how the failure shows
        // to the rest of the code.
        error_ = errno;
        return;
    }
    // mkdtemp has replaced the X's in place, so pattern now holds the real name. path_ gets a
    // final slash so that file names can be appended directly.
    disk_path_ = pattern;
    path_ = PathFromDisk(pattern) + "/";
}

RunFolder::~RunFolder() {
    std::error_code error;
    if (disk_path_.empty()) return;
    std::filesystem::remove_all(disk_path_, error);
    // Forgotten only after the removal, so the folder stays listed as long as it may exist. The
    // name must match the one given at creation, without the final slash of path_.
    ForgetLeftover(PathFromDisk(disk_path_));
}

// temp_folder is filled from run_folder, so run_folder has to be declared before it in the class.
Console::Console(LogTo log_to) : temp_folder(run_folder.path()) {
    // Each line as it comes, also into a pipe: a long operation shows where it is.
    if (log_to != LogTo::kNowhere) {
        std::ostream& out = log_to == LogTo::kStandardOutput ? std::cout : std::cerr;
        log.on_line_added = [&out](const std::string& line) {
            // std::endl flushes, so a failed write shows in the stream's state by the time the
            // next line looks at it.
            out << TerminalText(line) << std::endl;
            NoteFailedWrite(out);
        };
    }
    // Set outside the test above: message boxes are shown even when the log goes nowhere.
    log.on_message_box = [this](const std::string& text, const std::string& caption) {
        ShowMessage(text, caption);
    };
}

void Console::ShowMessage(const std::string& text, const std::string& caption) {
    // Puts earlier output ahead of the message when both streams go to the same terminal.
    std::cout.flush();
    std::cerr << TerminalText(caption) << ": " << TerminalText(text) << '\n';
}

bool Console::HasTempFolder() const {
    if (!temp_folder.empty()) return true;
    const Failure failure = Failure::NoTempFolder(PathFromDisk(run_folder.base()))
                                .Because(SystemError{run_folder.error()});
    std::cerr << "vori-tape: " << ShellLine(failure, files) << '\n';
    return false;
}

// Stores three spellings, since an event may carry any of them. With /w current, "run/a.tap" is
// entered as "run/a.tap", "/w/run/a.tap" and "a.tap".
void Console::ShowAs(const std::string& internal, const std::string& shown) {
    // An empty key would match the start of every subject in StandsIn.
    if (internal.empty()) return;
    shown_as_[internal] = shown;
    shown_as_[Absolute(internal)] = shown;
    const size_t name_at = internal.find_last_of('/');
    shown_as_[internal.substr(name_at == std::string::npos ? 0 : name_at + 1)] = shown;
}

// Compares beginnings only, so a subject that continues past a stored name also counts, unlike the
// exact lookup in AsKnown.
bool Console::StandsIn(const std::string& subject) const {
    return std::any_of(shown_as_.begin(), shown_as_.end(), [&subject](const auto& entry) {
        return subject.compare(0, entry.first.size(), entry.first) == 0;
    });
}

std::string Console::AsKnown(const std::string& name) const {
    const auto found = shown_as_.find(name);
    return found == shown_as_.end() ? name : found->second;
}

void Console::Emit(const Event& event) {
    // Internal files are named as the user knows them.
    Event shown = event;
    if (auto* opened = std::get_if<event::FileOpened>(&shown)) opened->name = AsKnown(opened->name);
    if (auto* saved = std::get_if<event::ImageSaved>(&shown)) saved->path = AsKnown(saved->path);
    if (auto* built = std::get_if<event::BuiltImageSaved>(&shown))
        built->name = AsKnown(built->name);
    // The log gets the renamed copy and goes first; the tests below read the original event, whose
    // subject is still the internal path.
    log.Emit(shown);
    if (const auto* failed = std::get_if<event::Failed>(&event)) {
        std::cout.flush();
        Files named = files;
        for (const auto& [internal, as] : shown_as_) named.typed.emplace(internal, as);
        const Failure& failure = failed->failure;
        // A temporary file is the run's own: its folder, $TMPDIR, is what the user can mend.
        const bool temporary = !temp_folder.empty() && !StandsIn(failure.subject()) &&
                               failure.subject().compare(0, temp_folder.size(), temp_folder) == 0;
        // With the run folder "/tmp/vori-tape-7-Ab/" under "/tmp", a failure on its "x.wav" begins
        // "$TMPDIR (/tmp): x.wav: ", followed by the failure's text and any system reason.
        std::cerr << "vori-tape: "
                  << (temporary
                          ? "$TMPDIR (" + TerminalText(PathFromDisk(run_folder.base())) +
                                "): " + TerminalText(failure.subject().substr(temp_folder.size())) +
                                ": " + FailureText(failure) +
                                (failure.reason().empty() ? "" : ": " + failure.reason())
                          : ShellLine(failure, named))
                  << '\n';
    }
    if (const auto* same = std::get_if<event::SameNameWritten>(&event)) {
        std::cerr << "vori-tape: " << TerminalText(same->path) << ": another file named "
                  << TerminalText(same->name) << " came before it on the tape\n";
    }
    if (std::holds_alternative<event::NoTapeData>(event)) {
        std::cout.flush();
        std::cerr << "vori-tape: " << (files.input.empty() ? "" : PrintablePath(files.input) + ": ")
                  << "no tape data found\n";
    }
    // The box keeps the system's own text; the file and why go beside it.
    if (const auto* notice = std::get_if<event::Notice>(&event); notice && !notice->path.empty()) {
        std::cerr << "vori-tape: " << TerminalText(notice->path) << ": cannot be created"
                  << (notice->reason.empty() ? "" : ": " + TerminalText(notice->reason)) << '\n';
    }
}

// Sets beforehand what AskOpen will return, replacing earlier answers. Each absolute path is also
// mapped to the typed one, so that messages can show what the user wrote.
void Console::AnswerOpen(const std::vector<std::string>& paths) {
    open_answer_.clear();
    for (const auto& path : paths) {
        open_answer_.push_back(Absolute(path));
        files.typed[open_answer_.back()] = TerminalText(path);
    }
}

void Console::AnswerSave(const std::optional<std::string>& path) {
    // No path means the question is answered with a cancel: AskSave then returns nothing.
    save_answer_ = path ? std::optional(Absolute(*path)) : std::nullopt;
    if (path) files.typed[*save_answer_] = TerminalText(*path);
}

// The request is ignored and the answer is not used up, so asking again gives the same paths.
std::vector<std::string> Console::AskOpen(const OpenRequest&) { return open_answer_; }

std::optional<std::string> Console::AskSave(const std::string&) { return save_answer_; }
