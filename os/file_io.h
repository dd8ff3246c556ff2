// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

// Why a file operation failed, as the system told it: an errno value, never 0.
struct SystemError {
    int code;
    // The reason errno tells now; EIO when it tells none.
    static SystemError Last();
};

// How a whole-file operation ended: true when done, else the system's reason why not.
class FileResult {
public:
    FileResult() = default;
    FileResult(SystemError error) : error_(error.code) {}
    explicit operator bool() const { return error_ == 0; }
    // Only for a failed result.
    SystemError error() const { return {error_}; }

private:
    int error_ = 0;
};

// The thin, handle-based file routines the engine and the manager work with.
// Paths are held as codepage.h's PathFromDisk keeps them; on disk they are the
// bytes they came from. Readers share a file: any number may read it at once. A
// writer holds an exclusive lock until closed, so a file being written is
// neither read nor written elsewhere meanwhile, and a file being read is not
// emptied under its readers.
class FileHandle {
public:
    FileHandle() = default;
    ~FileHandle();
    FileHandle(FileHandle&& other) noexcept;
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    // Opens an existing file for reading; invalid when it cannot be opened or a writer holds it.
    static FileHandle OpenRead(const std::string& path);
    // Creates a file for reading and writing, replacing an existing one; invalid on failure.
    static FileHandle Create(const std::string& path);
    // As Create, but never follows a symbolic link standing at the path.
    static FileHandle CreateNoFollow(const std::string& path);
    // Creates a file that does not exist yet; invalid when anything stands at the path.
    static FileHandle CreateNew(const std::string& path);
    // Opens an existing file and holds it alone, as Create would, without emptying it.
    static FileHandle HoldAlone(const std::string& path);

    // Opens a special file (device, FIFO) to write into it as it is, as a shell
    // redirection would; invalid when nothing reads it yet, never waiting for one.
    static FileHandle OpenSpecialForWriting(const std::string& path);

    bool Valid() const { return fd_ >= 0; }
    // Reads up to size bytes; the count read, or -1 on failure.
    int64_t Read(void* buffer, size_t size);
    // True only when every byte was read.
    bool ReadExactly(void* buffer, size_t size);
    // True only when every byte was written.
    bool Write(const void* buffer, size_t size);
    // The new position, or -1 on failure.
    int64_t SeekFromStart(int64_t offset);
    // Moves to the end; the file's length, or -1 on failure.
    int64_t SeekToEnd();
    // False when the bytes written could not be committed to the disk.
    bool Sync();
    // Gives the file these permission bits, and this owner where allowed.
    bool Adopt(uint32_t mode, uint32_t owner, uint32_t group);
    // False when the last writes could not be committed.
    bool Close();
    // Hands the descriptor over to its new owner; the handle is invalid after.
    int Release();

private:
    static FileHandle Open(const std::string& path, int flags);
    explicit FileHandle(int fd) : fd_(fd) {}
    int fd_ = -1;
};

// An existence test as the original performs it: open for reading, close at once.
bool FileExists(const std::string& path);
// Why OpenRead refuses the path, in the system's words ("not a regular file"
// for a device, FIFO or socket); empty when it opens.
std::string WhyUnreadable(const std::string& path);
// Why a file cannot be written at path, as far as it can be told without
// writing; empty when none is seen.
std::string WhyUnwritable(const std::string& path);
// Copies source over target, replacing it only once the copy is complete and on
// disk, with the old file's permission bits (and owner where allowed); failed,
// with the target as it was, when any step fails or a writer holds the target.
// A special file as target is written into, never replaced.
FileResult CopyFileTo(const std::string& source, const std::string& target);
// As CopyFileTo, with write filling the new file: failed, with the target as it
// was, when write (errno telling why) or any step after it fails. A link at
// target stays: the file it points to is replaced (FollowLinks).
FileResult WriteFileTo(const std::string& target, const std::function<bool(FileHandle&)>& write);
// A file that replaces target once complete: written beside it under a unique
// temporary name (created), then put in place by ReplaceWith. Such names left
// beside target by runs that no longer exist (killed) are removed first.
FileHandle CreateBeside(const std::string& target, std::string& created);
// The file a chain of symbolic links at path ends in, as an editor writes
// through a link; path itself when no link stands there.
std::string FollowLinks(const std::string& path);
// True when a process of this id runs (or may: one of another user's counts).
bool ProcessRuns(long pid);

// Keeps other runs from editing one file while this one reads, edits and
// replaces it: an advisory lock on the file itself, which a second run waits
// for. A replaced file is a new one, so the lock is taken again on whatever
// stands at the path once the wait ends. Independent of FileHandle's locks.
class EditLock {
public:
    // Waits at most max_wait_ms for the lock; Held() is false when it gave up
    // (errno EWOULDBLOCK) or the file cannot be opened (errno telling why).
    EditLock(const std::string& path, int max_wait_ms);
    ~EditLock();
    EditLock(const EditLock&) = delete;
    EditLock& operator=(const EditLock&) = delete;
    bool Held() const { return held_; }

private:
    int fd_ = -1;
    bool held_ = false;
};
// Gives the file written beside target the old target's mode and owner, puts it
// on disk and renames it over target; failed, with target as it was, when a step fails.
FileResult ReplaceWith(FileHandle& written, const std::string& created, const std::string& target);
// True when a device, FIFO or socket stands at path: written into, never replaced.
bool IsSpecialFile(const std::string& path);
// True when both paths name one file (the same device and inode).
bool IsSameFile(const std::string& one, const std::string& other);
// True when anything at all stands at path.
bool AnythingAt(const std::string& path);
bool DeleteFileAt(const std::string& path);
// Creates one folder level; false when it cannot be made or already exists.
bool CreateFolder(const std::string& path);
