// SPDX-License-Identifier: GPL-2.0-or-later
#include "file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "codepage.h"
#include "file_limit.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Exercises the file layer on real files in a fresh temporary folder for each test: handles that
// lock what they open, copies and writes that replace a file whole or leave it alone, edit locks,
// links and folders. Tests set files up with plain streams and look at them with Contents, which
// goes round the handles under test. Paths handed to the tested functions are Windows-1252, while
// std::filesystem and the streams take the bytes on disk; for the plain ASCII names used in most
// tests the two are the same.
class FileIo : public ::testing::Test {
protected:
    std::string Path(const std::string& name) const { return temp_ / name; }
    // The stream takes no lock, so this can look into a file that a handle still holds. A file
    // that cannot be opened reads as an empty string.
    static std::string Contents(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }
    TempFolder temp_;
    // Bound to temp_'s path, so temp_ must stay declared before it.
    const fs::path& folder_ = temp_.path();
};

TEST_F(FileIo, CreateReplacesAndReadsBack) {
    { std::ofstream(Path("a.bin")) << "old contents that are longer"; }
    FileHandle out = FileHandle::Create(Path("a.bin"));
    ASSERT_TRUE(out.Valid());
    ASSERT_TRUE(out.Write("new", 3));
    // The position returned is the file's length: 3 shows that the longer old contents were cut
    // off, not just overwritten at the front.
    EXPECT_EQ(out.SeekToEnd(), 3);
    ASSERT_TRUE(out.Close());
    EXPECT_EQ(Contents(Path("a.bin")), "new");

    FileHandle in = FileHandle::OpenRead(Path("a.bin"));
    char buffer[8] = {};
    // Asking for 8 bytes of a 3-byte file is no error: Read returns the count it got.
    EXPECT_EQ(in.Read(buffer, sizeof buffer), 3);
    EXPECT_EQ(in.SeekFromStart(1), 1);
    EXPECT_TRUE(in.ReadExactly(buffer, 2));
    EXPECT_EQ(std::string(buffer, 2), "ew");
    // Offset 1 plus the two bytes just read is the end of the file, and ReadExactly fails when it
    // cannot fill the whole request.
    EXPECT_FALSE(in.ReadExactly(buffer, 1));
}

TEST_F(FileIo, ReadersShareAFileThatNoWriterMayEmptyMeanwhile) {
    { std::ofstream(Path("held.wav")) << "samples"; }
    FileHandle held = FileHandle::OpenRead(Path("held.wav"));
    ASSERT_TRUE(held.Valid());
    FileHandle second = FileHandle::OpenRead(Path("held.wav"));
    ASSERT_TRUE(second.Valid());
    char first_read[7], second_read[7];
    // Each handle has a position of its own, so both read from the first byte.
    EXPECT_TRUE(held.ReadExactly(first_read, 7));
    EXPECT_TRUE(second.ReadExactly(second_read, 7));
    EXPECT_EQ(std::string(first_read, 7), "samples");
    EXPECT_EQ(std::string(second_read, 7), "samples");
    // Closing one reader must not release the other's hold, as it would with classic fcntl record
    // locks, which belong to the process.
    second.Close();
    // Create has to get its lock before it empties the file; truncating while opening would lose
    // the samples even though the handle is refused.
    EXPECT_FALSE(FileHandle::Create(Path("held.wav")).Valid());
    EXPECT_EQ(Contents(Path("held.wav")), "samples");
    held.Close();
    EXPECT_TRUE(FileHandle::OpenRead(Path("held.wav")).Valid());
}

TEST_F(FileIo, AFileBeingWrittenIsNeitherReadNorWrittenElsewhere) {
    FileHandle writer = FileHandle::Create(Path("busy.tap"));
    ASSERT_TRUE(writer.Valid());
    ASSERT_TRUE(writer.Write("image", 5));
    EXPECT_FALSE(FileHandle::OpenRead(Path("busy.tap")).Valid());
    EXPECT_FALSE(FileHandle::Create(Path("busy.tap")).Valid());
    // Still before Close: Write has already passed its bytes to the system, and the refused Create
    // has not emptied the file.
    EXPECT_EQ(Contents(Path("busy.tap")), "image");
    writer.Close();
    EXPECT_TRUE(FileHandle::OpenRead(Path("busy.tap")).Valid());
}

TEST_F(FileIo, FailuresGiveInvalidHandles) {
    EXPECT_FALSE(FileHandle::OpenRead(Path("missing")).Valid());
    // POSIX lets a folder be opened for reading, so OpenRead has to turn it down itself.
    EXPECT_FALSE(FileHandle::OpenRead(folder_.string()).Valid());
    EXPECT_FALSE(FileHandle::Create(folder_.string()).Valid());
    EXPECT_FALSE(FileHandle::Create(Path("no/such/folder/x")).Valid());
    FileHandle invalid;
    // On an invalid handle the calls fail with -1 or false, and the null buffer is never filled.
    EXPECT_EQ(invalid.Read(nullptr, 1), -1);
    EXPECT_FALSE(invalid.Write("x", 1));
    EXPECT_EQ(invalid.SeekToEnd(), -1);
}

TEST_F(FileIo, CreateNoFollowRefusesAPlantedLink) {
    { std::ofstream(Path("victim")) << "keep me"; }
    fs::create_symlink(Path("victim"), Path("trap"));
    // Following the link would empty victim, a file the caller never named.
    EXPECT_FALSE(FileHandle::CreateNoFollow(Path("trap")).Valid());
    EXPECT_EQ(Contents(Path("victim")), "keep me");
    EXPECT_TRUE(FileHandle::CreateNoFollow(Path("fresh")).Valid());
}

TEST_F(FileIo, ACopyKeepsTheReplacedFilesPermissionBits) {
    { std::ofstream(Path("src")) << "new image"; }
    { std::ofstream(Path("dst")) << "old image"; }
    // Set outright, since the mode the stream gave the file depends on the umask. The copy must
    // carry 0640 over to the new contents.
    ASSERT_EQ(chmod(Path("dst").c_str(), 0640), 0);
    ASSERT_TRUE(CopyFileTo(Path("src"), Path("dst")));
    struct stat info {};
    ASSERT_EQ(stat(Path("dst").c_str(), &info), 0);
    // The mask drops the file type that st_mode also holds.
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(Contents(Path("dst")), "new image");
}

TEST_F(FileIo, ACopyCutShortByAFullDiskLeavesTheOldFileWhole) {
    { std::ofstream(Path("src")) << std::string(100000, 'n'); }
    { std::ofstream(Path("dst")) << "old image"; }
    {
        const FileSizeLimit full(4096);
        const FileResult copied = CopyFileTo(Path("src"), Path("dst"));
        EXPECT_FALSE(copied);
        // EFBIG is the system's error for a write past the file size limit, which stands in here
        // for a full disk.
        EXPECT_EQ(copied.error().code, EFBIG);
    }
    EXPECT_EQ(Contents(Path("dst")), "old image");
    // Just src and dst: a third entry would be a partial copy left behind.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder_), fs::directory_iterator()), 2);
}

TEST_F(FileIo, ACopyIntoASpecialFileWritesIntoItAndNeverReplacesIt) {
    { std::ofstream(Path("src")) << "image"; }
    // Putting a new file in the target's place, as for regular files, would turn the device into
    // an ordinary file.
    EXPECT_TRUE(CopyFileTo(Path("src"), "/dev/null"));
    EXPECT_TRUE(fs::is_character_file("/dev/null"));
    // A pipe nobody reads is refused at once rather than waited on, and stays a pipe.
    ASSERT_EQ(mkfifo(Path("pipe").c_str(), 0600), 0);
    EXPECT_FALSE(CopyFileTo(Path("src"), Path("pipe")));
    EXPECT_TRUE(fs::is_fifo(Path("pipe")));
}

TEST_F(FileIo, NamesGoToDiskAsUtf8) {
    // Path("") ends in a slash, so the name can be appended as raw bytes without passing through
    // std::filesystem.
    const std::string name = Path("") + "caf\xE9.tap";  // Windows-1252 e acute
    ASSERT_TRUE(FileHandle::Create(name).Valid());
    // Asked of std::filesystem with the UTF-8 spelling, so the name on disk is checked without the
    // conversion under test.
    EXPECT_TRUE(fs::exists(folder_ / "caf\u00E9.tap"));
    EXPECT_TRUE(FileExists(name));
    EXPECT_TRUE(DeleteFileAt(name));
    EXPECT_FALSE(FileExists(name));
}

TEST_F(FileIo, CopyReplacesTheTargetAndReportsFailure) {
    {
        std::ofstream(Path("src")) << "image";
        std::ofstream(Path("dst")) << "older and longer";
    }
    EXPECT_TRUE(CopyFileTo(Path("src"), Path("dst")));
    EXPECT_EQ(Contents(Path("dst")), "image");
    // A failure carries the system's reason for it.
    const FileResult missing = CopyFileTo(Path("missing"), Path("dst2"));
    EXPECT_FALSE(missing);
    EXPECT_EQ(missing.error().code, ENOENT);
    const FileResult folder = CopyFileTo(Path("src"), folder_.string());
    EXPECT_FALSE(folder);
    // Just some reason is required here, as the step that fails on a folder decides which error it
    // is.
    EXPECT_NE(folder.error().code, 0);
    const FileResult nowhere = CopyFileTo(Path("src"), Path("no/such/folder/x"));
    EXPECT_FALSE(nowhere);
    EXPECT_EQ(nowhere.error().code, ENOENT);
}

TEST_F(FileIo, AnEditLockWaitsItsTimeAndThenGivesUp) {
    { std::ofstream(Path("T.TAP")) << "image"; }
    const EditLock first(Path("T.TAP"), 0);
    ASSERT_TRUE(first.Held());
    // Both locks are taken in one process and still conflict, so two edits inside one program
    // exclude each other as well. The second argument is the longest wait in milliseconds; 0 tries
    // without waiting.
    const EditLock second(Path("T.TAP"), 30);
    EXPECT_FALSE(second.Held());
    // The constructor's errno must still be there for the caller, so no other system call may come
    // between.
    EXPECT_EQ(errno, EWOULDBLOCK);
    EXPECT_TRUE(EditLock(Path("missing"), 0).Held()) << "nothing there to keep from others";
}

// The run before replaces the file it held: the next one must hold the new file, not the old.
TEST_F(FileIo, AnEditLockTakesTheFileThatReplacedTheOneItWaitedFor) {
    { std::ofstream(Path("T.TAP")) << "old"; }
    { std::ofstream(Path("new")) << "new"; }
    // Held by pointer so that the thread can release it while the main thread waits.
    auto first = std::make_unique<EditLock>(Path("T.TAP"), 0);
    std::thread replacer([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The name T.TAP now leads to a new file, while first still locks the old one. Releasing
        // it wakes a waiter whose lock is on a file that no longer has the name, so it must look
        // the name up again.
        ASSERT_TRUE(CopyFileTo(Path("new"), Path("T.TAP")));
        first.reset();
    });
    // 5000 is just a ceiling; the wait should end soon after the thread's 50 ms.
    const EditLock second(Path("T.TAP"), 5000);
    // Joined before the assertion, because a failed ASSERT returns at once and destroying a
    // running thread ends the program.
    replacer.join();
    ASSERT_TRUE(second.Held());
    // This is refused only if second holds the file now called T.TAP; a lock left on the old one
    // would let it through.
    EXPECT_FALSE(EditLock(Path("T.TAP"), 0).Held());
}

TEST_F(FileIo, WritingThroughALinkReplacesWhatItPointsTo) {
    { std::ofstream(Path("real")) << "old"; }
    // Relative targets count from the link's own folder, not the working directory. chain needs
    // two steps to reach real, and dangling points to a file that does not exist yet and has to be
    // created.
    fs::create_symlink("real", folder_ / "link");
    fs::create_symlink("link", folder_ / "chain");
    fs::create_symlink("nowhere", folder_ / "dangling");
    for (const char* name : {"link", "chain", "dangling"}) {
        ASSERT_TRUE(WriteFileTo(Path(name), [](FileHandle& out) { return out.Write("new", 3); }));
        // Replacing the name itself would leave a regular file here and the real target unchanged.
        EXPECT_TRUE(fs::is_symlink(folder_ / name)) << name;
        EXPECT_EQ(Contents(Path(name)), "new") << name;
    }
    EXPECT_EQ(Contents(Path("real")), "new");
    EXPECT_EQ(Contents(Path("nowhere")), "new");
}

TEST_F(FileIo, CreateFolderMakesOneLevel) {
    EXPECT_TRUE(CreateFolder(Path("GAME")));
    // A folder already there counts as failure, so true means this call made it.
    EXPECT_FALSE(CreateFolder(Path("GAME")));
    // The parent a is missing and is not made along the way.
    EXPECT_FALSE(CreateFolder(Path("a/b")));
    EXPECT_TRUE(fs::is_directory(folder_ / "GAME"));
}

}  // namespace
