// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "dialogs.h"
#include "progress.h"
#include "progress_log.h"

// A folder of this run's own under $TMPDIR (default /tmp), mode 0700, so two
// runs never share a temporary file; removed with everything in it when this
// goes, whether the run ended well or not.
class RunFolder {
public:
    RunFolder();
    ~RunFolder();
    RunFolder(const RunFolder&) = delete;
    RunFolder& operator=(const RunFolder&) = delete;

    // Windows-1252, with a trailing slash; empty when none could be made.
    const std::string& path() const { return path_; }
    // The folder it was to be made in, as $TMPDIR names it, and the system's
    // reason (errno) when it could not be made.
    const std::string& base() const { return base_; }
    int error() const { return error_; }

private:
    std::string path_;
    std::string disk_path_;
    std::string base_;
    int error_ = 0;
};

// The deck's stand-in on a terminal: the log's lines go to standard output
// and message boxes to standard error ("Caption: Text"), both as UTF-8; the
// file dialogs are answered from the command line instead of asking. As the
// operations' Progress it passes every event to the log, and tells a failure
// on standard error too, as "vori-tape: PATH: CAUSE".
class Console : public Dialogs, public Progress {
public:
    // Where the log's lines go: nowhere when quiet, standard error when
    // standard output carries the command's data.
    enum class LogTo { kStandardOutput, kStandardError, kNowhere };

    explicit Console(LogTo log_to = LogTo::kStandardOutput);

    // Every open dialog confirms these paths (Windows-1252, see PathArgument).
    void AnswerOpen(const std::vector<std::string>& paths);
    // Every save dialog confirms this path, or is cancelled when there is none.
    void AnswerSave(const std::optional<std::string>& path);

    std::vector<std::string> AskOpen(const OpenRequest& request) override;
    std::optional<std::string> AskSave(const std::string& file_name) override;

    // Shows a message box's text and caption.
    void ShowMessage(const std::string& text, const std::string& caption);

    void Emit(const Event& event) override;

    // True when the run has its temporary folder; else false, said on
    // standard error naming $TMPDIR and the system's reason.
    bool HasTempFolder() const;
    // Every line names the internal file (a standard stream's copy) as shown,
    // "standard input" or "standard output", never by its own name.
    void ShowAs(const std::string& internal, const std::string& shown);

    // The files the operation reads and writes, for naming the one a failure concerns.
    using Files = FailureSite;
    Files files;

    ProgressLog log;
    // Made before temp_folder names it, removed after everything else has gone.
    RunFolder run_folder;
    // The temporary folder of this run, with a trailing slash; empty when none.
    const std::string temp_folder;

private:
    std::string AsKnown(const std::string& name) const;
    // Whether the subject is (or begins with) a file shown as another name.
    bool StandsIn(const std::string& subject) const;

    std::map<std::string, std::string> shown_as_;
    std::vector<std::string> open_answer_;
    std::optional<std::string> save_answer_;
};

// A "-" of the command line: standard input copied into a file of the run's
// temporary folder before the operation reads it, or standard output copied
// from one after the operation has written it. The file goes when this does.
class StandardStream {
public:
    // A file named for this run in temp_folder, ending in suffix (".tap", ".wav").
    StandardStream(const std::string& temp_folder, const std::string& suffix);
    ~StandardStream();
    StandardStream(const StandardStream&) = delete;
    StandardStream& operator=(const StandardStream&) = delete;

    // The file's path, Windows-1252; empty when there is no temporary folder.
    const std::string& path() const { return path_; }
    // Copies all of standard input into the file; false, said on standard error, when it fails.
    bool ReadInput();
    // Copies the file to standard output, the write checked; false, said on
    // standard error, when it fails. Nothing is written when the file is missing.
    bool WriteOutput();
    // True when the operation wrote the file.
    bool Written() const;

private:
    std::string path_;
};

// True for the "-" that stands for standard input or output.
inline bool IsStandardStream(const std::string& path) { return path == "-"; }

// Quiet sends the log nowhere; otherwise it goes to standard output, or to
// standard error when standard output carries data.
Console::LogTo LogDestination(bool quiet, bool data_on_standard_output = false);

// True, said on standard error, when the output named on the command line is
// one of the inputs: it would be destroyed before it is read. A device (say
// /dev/null) is never refused.
bool OutputIsAnInput(const std::vector<std::string>& inputs, const std::string& output);

// True, said on standard error ("Invalid TAPE file"), when the readable file
// at path (Windows-1252; typed as the user named it) is no tape image: no
// signature, or too short to hold one. A command given one does nothing with it.
bool RefusedAsNoTape(const std::string& path, const std::string& typed);

// A path typed on the command line, for a terminal: its control bytes escaped
// as names from tapes are, its bytes that are no character shown as U+FFFD.
std::string PrintablePath(const std::string& typed);

// Flushes standard output and error; false, said on standard error while it
// still takes it, when a write to either failed (a full disk, a closed pipe).
bool StandardStreamsWritten();

// The exit status of an operation that ended so: 0 when complete, else 1.
int ExitStatus(Outcome outcome);

// A path typed on the command line, any bytes, as VORI holds paths (PathFromDisk).
std::string PathArgument(const std::string& typed);
std::vector<std::string> PathArguments(const std::vector<std::string>& typed);
// Names of files on a tape typed on the command line, as Windows-1252; empty,
// said on standard error, when one cannot be written so.
std::optional<std::vector<std::string>> TapeNameArguments(const std::vector<std::string>& typed);
