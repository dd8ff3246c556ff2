#include "console.h"

#include <filesystem>
#include <iostream>

#include "codepage.h"
#include "temp_files.h"

namespace {

// Answers are fixed against the folder current when they are given.
std::string Absolute(const std::string& path) {
    const auto absolute = Utf8ToWin1252(std::filesystem::absolute(Win1252ToUtf8(path)).string());
    return absolute ? *absolute : path;
}

// Names from tapes may hold control bytes; a terminal must never take them as commands.
std::string Printable(const std::string& text) { return Win1252ToUtf8(EscapeControlBytes(text)); }

}  // namespace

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

Console::Console(LogTo log_to) : temp_folder(LocateTempFolder()) {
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

void Console::AnswerOpen(const std::vector<std::string>& paths) {
    open_answer_.clear();
    for (const auto& path : paths) open_answer_.push_back(Absolute(path));
}

void Console::AnswerSave(const std::optional<std::string>& path) {
    save_answer_ = path ? std::optional(Absolute(*path)) : std::nullopt;
}

std::vector<std::string> Console::AskOpen(const OpenRequest&) { return open_answer_; }

std::optional<std::string> Console::AskSave(const std::string&) { return save_answer_; }
