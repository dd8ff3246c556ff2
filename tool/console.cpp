#include "console.h"

#include <filesystem>
#include <iostream>

#include "codepage.h"

namespace {

// Answers are fixed against the folder current when they are given, whatever a
// dialog makes current afterwards.
std::string Absolute(const std::string& path) {
    const auto absolute = Utf8ToWin1252(std::filesystem::absolute(Win1252ToUtf8(path)).string());
    return absolute ? *absolute : path;
}

// Names from tapes may hold control bytes; a terminal must never take them as commands.
std::string Printable(const std::string& text) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        const bool control = byte < 0x20 || byte == 0x7F || byte == 0x81 || byte == 0x8D ||
                             byte == 0x8F || byte == 0x90 || byte == 0x9D;
        if (control) {
            out += "\\x";
            out += kHex[byte >> 4];
            out += kHex[byte & 0xF];
        } else {
            out += c;
        }
    }
    return Win1252ToUtf8(out);
}

}  // namespace

std::optional<std::string> PathArgument(const std::string& utf8) {
    auto converted = Utf8ToWin1252(utf8);
    if (!converted)
        std::cerr << "vori-tape: " << utf8 << ": the name cannot be written in Windows-1252\n";
    return converted;
}

Console::Console() {
    // Each line as it comes, also into a pipe: a long operation shows where it is.
    OnLineAdded = [](const std::string& line) { std::cout << Printable(line) << std::endl; };
    OnMessageBox = [](const std::string& text, const std::string& caption) {
        std::cout.flush();
        std::cerr << Printable(caption) << ": " << Printable(text) << '\n';
    };
    dlgOpen.Run = [this](FileDialog& dialog) {
        if (open_answer_.empty()) return false;
        dialog.Files.clear();
        dialog.Files = open_answer_;
        dialog.FileName = dialog.Files.front();
        return true;
    };
    dlgSave.Run = [this](FileDialog& dialog) {
        if (!save_answer_) return false;
        dialog.FileName = *save_answer_;
        return true;
    };
    LocateTempDir();
}

void Console::AnswerOpen(const std::vector<std::string>& paths) {
    open_answer_.clear();
    for (const auto& path : paths) open_answer_.push_back(Absolute(path));
}

void Console::AnswerSave(const std::optional<std::string>& path) {
    save_answer_ = path ? std::optional(Absolute(*path)) : std::nullopt;
}

int Console::ExitStatus() const {
    const auto& lines = LogLines();
    return !lines.empty() && lines.back() == "Process complete" ? 0 : 1;
}
