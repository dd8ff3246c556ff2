// SPDX-License-Identifier: GPL-2.0-or-later
#include "file_io.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "codepage.h"
#include "leftovers.h"

namespace {

std::string DiskName(const std::string& path) { return PathToDisk(path); }

// Readers share a lock, so many runs may read one file; a writer needs it alone.
bool Lock(int fd, int flags) {
    return flock(fd, ((flags & O_ACCMODE) == O_RDONLY ? LOCK_SH : LOCK_EX) | LOCK_NB) == 0;
}

}  // namespace

FileHandle::~FileHandle() { Close(); }

FileHandle::FileHandle(FileHandle&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = std::exchange(other.fd_, -1);
    }
    return *this;
}

FileHandle FileHandle::Open(const std::string& path, int flags) {
    // A FIFO without a writer must not hold the run: opening never waits, and
    // only a regular file is taken.
    const int fd = ::open(DiskName(path).c_str(), flags | O_CLOEXEC | O_NONBLOCK | O_NOCTTY, 0644);
    if (fd < 0) return {};
    struct stat info {};
    // The lock comes before any truncation, so a file held elsewhere is never emptied.
    const int refusal = fstat(fd, &info) != 0    ? errno
                        : S_ISDIR(info.st_mode)  ? EISDIR
                        : !S_ISREG(info.st_mode) ? EINVAL
                                                 : 0;
    if (refusal != 0 || !Lock(fd, flags)) {
        const int error = refusal != 0 ? refusal : errno;
        ::close(fd);
        errno = error;
        return {};
    }
    if ((flags & O_CREAT) && ftruncate(fd, 0) != 0) {
        ::close(fd);
        return {};
    }
    return FileHandle(fd);
}

FileHandle FileHandle::OpenRead(const std::string& path) { return Open(path, O_RDONLY); }

FileHandle FileHandle::HoldAlone(const std::string& path) { return Open(path, O_RDWR); }

FileHandle FileHandle::Create(const std::string& path) { return Open(path, O_RDWR | O_CREAT); }

FileHandle FileHandle::CreateNoFollow(const std::string& path) {
    return Open(path, O_RDWR | O_CREAT | O_NOFOLLOW);
}

FileHandle FileHandle::CreateNew(const std::string& path) {
    return Open(path, O_RDWR | O_CREAT | O_EXCL);
}

FileHandle FileHandle::OpenSpecialForWriting(const std::string& path) {
    const int fd = ::open(DiskName(path).c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return {};
    struct stat info {};
    const int flags = fcntl(fd, F_GETFL);
    // Only the open must not wait; the writes may, as a pipe's reader takes them.
    if (fstat(fd, &info) != 0 || S_ISREG(info.st_mode) || S_ISDIR(info.st_mode) || flags < 0 ||
        fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        ::close(fd);
        return {};
    }
    return FileHandle(fd);
}

bool FileHandle::Sync() { return Valid() && ::fsync(fd_) == 0; }

bool FileHandle::Adopt(uint32_t mode, uint32_t owner, uint32_t group) {
    if (!Valid()) return false;
    // Only the owner or root may give a file away; the mode is what must stay.
    if (::fchown(fd_, owner, group) != 0) (void)!::fchown(fd_, static_cast<uid_t>(-1), group);
    return ::fchmod(fd_, mode & 07777) == 0;
}

int64_t FileHandle::Read(void* buffer, size_t size) {
    if (!Valid()) return -1;
    auto* out = static_cast<char*>(buffer);
    size_t done = 0;
    while (done < size) {
        const ssize_t got = ::read(fd_, out + done, size - done);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) return -1;
        if (got == 0) break;
        done += static_cast<size_t>(got);
    }
    return static_cast<int64_t>(done);
}

bool FileHandle::ReadExactly(void* buffer, size_t size) {
    return Read(buffer, size) == static_cast<int64_t>(size);
}

bool FileHandle::Write(const void* buffer, size_t size) {
    if (!Valid()) return false;
    const auto* in = static_cast<const char*>(buffer);
    size_t done = 0;
    while (done < size) {
        const ssize_t put = ::write(fd_, in + done, size - done);
        if (put < 0 && errno == EINTR) continue;
        if (put == 0) errno = ENOSPC;
        if (put <= 0) return false;
        done += static_cast<size_t>(put);
    }
    return true;
}

int64_t FileHandle::SeekFromStart(int64_t offset) {
    return Valid() ? ::lseek(fd_, offset, SEEK_SET) : -1;
}

int64_t FileHandle::SeekToEnd() { return Valid() ? ::lseek(fd_, 0, SEEK_END) : -1; }

bool FileHandle::Close() {
    if (!Valid()) return true;
    const bool ok = ::close(std::exchange(fd_, -1)) == 0;
    return ok;
}

int FileHandle::Release() { return std::exchange(fd_, -1); }

bool FileExists(const std::string& path) { return FileHandle::OpenRead(path).Valid(); }

std::string WhyUnreadable(const std::string& path) {
    if (FileHandle::OpenRead(path).Valid()) return {};
    struct stat info {};
    if (::stat(DiskName(path).c_str(), &info) != 0) return std::strerror(errno);
    if (S_ISDIR(info.st_mode)) return std::strerror(EISDIR);
    if (!S_ISREG(info.st_mode)) return "not a regular file";
    if (::access(DiskName(path).c_str(), R_OK) != 0) return std::strerror(errno);
    return "being written by another program";
}

std::string WhyUnwritable(const std::string& path) {
    namespace fs = std::filesystem;
    const fs::path disk = DiskName(path);
    std::error_code error;
    if (fs::is_directory(disk, error)) return std::strerror(EISDIR);
    if (fs::is_socket(disk, error)) return "a socket cannot be written as a file";
    if (fs::is_fifo(disk, error) && !FileHandle::OpenSpecialForWriting(path).Valid())
        return "no program reads from this FIFO";
    const fs::path parent = fs::absolute(disk, error).parent_path();
    if (!fs::is_directory(parent, error)) return std::strerror(ENOENT);
    if (::access((fs::exists(disk, error) ? disk : parent).c_str(), W_OK) != 0)
        return std::strerror(errno);
    return {};
}

namespace {

// The temporary name keeps the target's start: a name as long as a folder
// entry may be still leaves room for the suffix (a character is at most 3 bytes on disk).
constexpr size_t kKeptNameLength = 80;

// The process id in a name made by CreateBeside from this start, 0 when it is not one.
long MakerOf(const std::string& name, const std::string& start) {
    if (name.compare(0, start.size(), start) != 0) return 0;
    size_t digits = start.size();
    while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
    const size_t dash = digits;
    if (dash == start.size() || dash + 1 >= name.size() || name[dash] != '-') return 0;
    for (size_t i = dash + 1; i < name.size(); ++i) {
        if (name[i] < '0' || name[i] > '9') return 0;
    }
    return std::stol(name.substr(start.size(), dash - start.size()));
}

// A run killed before its rename leaves its file beside the target; nothing else would remove it.
void RemoveStaleBeside(const std::string& start) {
    namespace fs = std::filesystem;
    const fs::path disk_start = PathToDisk(start);
    const std::string name_start = disk_start.filename().string();
    std::error_code error;
    fs::directory_iterator entries(
        disk_start.parent_path().empty() ? fs::path(".") : disk_start.parent_path(), error);
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
        const long maker = MakerOf(entries->path().filename().string(), name_start);
        if (maker > 0 && !ProcessRuns(maker) && entries->is_regular_file(error))
            ::unlink(entries->path().c_str());
    }
}

}  // namespace

bool ProcessRuns(long pid) { return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM; }

FileHandle CreateBeside(const std::string& target, std::string& created) {
    const size_t name_at = target.find_last_of('/') + 1;
    const std::string kept = target.substr(0, name_at + kKeptNameLength);
    RemoveStaleBeside(kept + ".~");
    for (int attempt = 0; attempt < 100; ++attempt) {
        created = kept + ".~" + std::to_string(getpid()) + "-" + std::to_string(attempt);
        FileHandle file;
        CreateAsLeftover([&] {
            file = FileHandle::CreateNew(created);
            return file.Valid() ? created : std::string();
        });
        if (file.Valid() || errno != EEXIST) return file;
    }
    return {};
}

SystemError SystemError::Last() { return {errno != 0 ? errno : EIO}; }

FileResult ReplaceWith(FileHandle& written, const std::string& created, const std::string& target) {
    struct stat old {};
    const bool exists = ::stat(DiskName(target).c_str(), &old) == 0;
    const bool ok = (!exists || written.Adopt(old.st_mode, old.st_uid, old.st_gid)) &&
                    written.Sync() && written.Close() &&
                    ::rename(DiskName(created).c_str(), DiskName(target).c_str()) == 0;
    if (ok) {
        ForgetLeftover(created);
        return {};
    }
    const SystemError error = SystemError::Last();
    written.Close();
    DeleteFileAt(created);
    return error;
}

std::string FollowLinks(const std::string& path) {
    namespace fs = std::filesystem;
    fs::path at = PathToDisk(path);
    // A device or pipe is written into where it is (/dev/stdout names a pipe by no path).
    if (IsSpecialFile(path)) return path;
    // As the system bounds a chain of links (ELOOP): a loop leaves the path as it is.
    for (int hop = 0; hop < 40; ++hop) {
        std::error_code error;
        if (!fs::is_symlink(fs::symlink_status(at, error))) return PathFromDisk(at.string());
        const fs::path to = fs::read_symlink(at, error);
        if (error) break;
        at = to.is_absolute() ? to : at.parent_path() / to;
    }
    return path;
}

EditLock::EditLock(const std::string& path, int max_wait_ms) {
    const std::string disk = DiskName(path);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(max_wait_ms);
    for (;;) {
        bool writable = true;
        int fd = ::open(disk.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        if (fd < 0 && (errno == EACCES || errno == EROFS)) {
            writable = false;
            fd = ::open(disk.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
        }
        struct stat held {};
        // Nothing to lock: the edit itself tells why it cannot read what is there.
        if (fd < 0 || fstat(fd, &held) != 0 || !S_ISREG(held.st_mode)) {
            if (fd >= 0) ::close(fd);
            held_ = true;
            return;
        }
        struct flock lock {};
        lock.l_type = writable ? F_WRLCK : F_RDLCK;
        lock.l_whence = SEEK_SET;
        while (::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
            if (std::chrono::steady_clock::now() >= deadline) {
                ::close(fd);
                errno = EWOULDBLOCK;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // The run before may have put a new file in place: that one is what is edited.
        struct stat now {};
        if (::stat(disk.c_str(), &now) == 0 && now.st_dev == held.st_dev &&
            now.st_ino == held.st_ino) {
            fd_ = fd;
            held_ = true;
            return;
        }
        ::close(fd);
    }
}

EditLock::~EditLock() {
    if (fd_ >= 0) ::close(fd_);
}

bool IsSpecialFile(const std::string& path) {
    struct stat info {};
    return ::stat(DiskName(path).c_str(), &info) == 0 && !S_ISREG(info.st_mode) &&
           !S_ISDIR(info.st_mode);
}

bool IsSameFile(const std::string& one, const std::string& other) {
    struct stat first {
    }, second{};
    return ::stat(DiskName(one).c_str(), &first) == 0 &&
           ::stat(DiskName(other).c_str(), &second) == 0 && first.st_dev == second.st_dev &&
           first.st_ino == second.st_ino;
}

bool AnythingAt(const std::string& path) { return ::access(DiskName(path).c_str(), F_OK) == 0; }

namespace {

bool CopyContents(FileHandle& in, FileHandle& out) {
    std::vector<char> buffer(1 << 16);
    for (;;) {
        const int64_t got = in.Read(buffer.data(), buffer.size());
        if (got <= 0) return got == 0;
        if (!out.Write(buffer.data(), static_cast<size_t>(got))) return false;
    }
}

}  // namespace

FileResult CopyFileTo(const std::string& source, const std::string& target) {
    FileHandle in = FileHandle::OpenRead(source);
    if (!in.Valid()) return SystemError::Last();
    return WriteFileTo(target, [&in](FileHandle& out) { return CopyContents(in, out); });
}

FileResult WriteFileTo(const std::string& named, const std::function<bool(FileHandle&)>& write) {
    // Through a link the file it points to is replaced, and the link stays.
    const std::string target = FollowLinks(named);
    // A device or a pipe stays what it is: the contents go into it.
    if (IsSpecialFile(target)) {
        FileHandle out = FileHandle::OpenSpecialForWriting(target);
        if (out.Valid() && write(out) && out.Close()) return {};
        return SystemError::Last();
    }
    // The file there, held until it is replaced, must be neither a folder nor open elsewhere.
    const FileHandle replaced = FileHandle::OpenRead(target);
    if (!replaced.Valid() && AnythingAt(target)) {
        return SystemError{errno == ENOENT || errno == 0 ? EBUSY : errno};
    }
    // A failed write must never cost the file that was there.
    std::string written;
    FileHandle out = CreateBeside(target, written);
    if (!out.Valid()) return SystemError::Last();
    if (write(out)) return ReplaceWith(out, written, target);
    const SystemError error = SystemError::Last();
    out.Close();
    DeleteFileAt(written);
    return error;
}

bool DeleteFileAt(const std::string& path) {
    const bool deleted = ::unlink(DiskName(path).c_str()) == 0;
    ForgetLeftover(path);
    return deleted;
}

bool CreateFolder(const std::string& path) { return ::mkdir(DiskName(path).c_str(), 0755) == 0; }
