#pragma once

#include <optional>
#include <string>

#include "workspace.h"

// A workspace for the terminal: log lines go to standard output and message
// boxes to standard error ("Caption: Text"), both as UTF-8; the file dialogs
// are answered from the command line instead of asking.
class Console : public Workspace {
public:
    Console();

    // The next open dialog confirms these paths (Windows-1252, see PathArgument).
    void AnswerOpen(const std::vector<std::string>& paths);
    // The next save dialog confirms this path, or is cancelled when there is none.
    void AnswerSave(const std::optional<std::string>& path);

    // 0 when the operation ended with "Process complete", else 1.
    int ExitStatus() const;

private:
    std::vector<std::string> open_answer_;
    std::optional<std::string> save_answer_;
};

// Converts a path typed on the command line to Windows-1252; empty, with a
// message on standard error, when it cannot be carried.
std::optional<std::string> PathArgument(const std::string& utf8);
