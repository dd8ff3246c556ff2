// SPDX-License-Identifier: GPL-2.0-or-later
#include "system_folder.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>

#include "codepage.h"
#include "temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Checks SystemFolder() against real directories. The tests point XDG_CACHE_HOME or HOME into a
// temporary folder, prepare what should already lie there, call the function, and compare the
// returned path or the state of vori/TEMP on disk. TearDown clears XDG_CACHE_HOME, so no test
// inherits another's cache.
class SystemFolderTest : public ::testing::Test {
protected:
    void TearDown() override { unsetenv("XDG_CACHE_HOME"); }
    TempFolder temp_;
    // Refers into temp_, so it must stay declared after it.
    const fs::path& root_ = temp_.path();
};

TEST_F(SystemFolderTest, MakesAPrivateTempFolderInTheCache) {
    setenv("XDG_CACHE_HOME", root_.c_str(), 1);
    EXPECT_EQ(SystemFolder(), (root_ / "vori").string());
    struct stat info {};
    ASSERT_EQ(stat((root_ / "vori/TEMP").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(SystemFolderTest, TightensAnOpenTempFolder) {
    setenv("XDG_CACHE_HOME", root_.c_str(), 1);
    fs::create_directories(root_ / "vori/TEMP");
    // create_directories is subject to the umask (022 would give 0755), so the open mode is set
    // explicitly.
    chmod((root_ / "vori/TEMP").c_str(), 0777);
    SystemFolder();
    struct stat info {};
    ASSERT_EQ(stat((root_ / "vori/TEMP").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(SystemFolderTest, DifferentHomesGetDifferentFolders) {
    unsetenv("XDG_CACHE_HOME");
    const char* saved = getenv("HOME");
    // Copied, since the setenv below may invalidate the pointer from getenv.
    const std::string home = saved ? saved : "";
    setenv("HOME", (root_ / "one").c_str(), 1);
    const std::string first = SystemFolder();
    setenv("HOME", (root_ / "two").c_str(), 1);
    const std::string second = SystemFolder();
    setenv("HOME", home.c_str(), 1);
    EXPECT_EQ(first, (root_ / "one/.cache/vori").string());
    EXPECT_EQ(second, (root_ / "two/.cache/vori").string());
}

TEST_F(SystemFolderTest, AHomeNamedInAnyScriptHasItsFolder) {
    const fs::path cache = root_ / "\xD0\x94\xD0\xBE\xD0\xBC/.cache";  // Дом
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    const std::string folder = SystemFolder();
    ASSERT_FALSE(folder.empty());
    // The returned name goes through PathToDisk before it is compared with the UTF-8 bytes on
    // disk.
    EXPECT_EQ(PathToDisk(folder), (cache / "vori").string());
    EXPECT_TRUE(fs::is_directory(cache / "vori/TEMP"));
}

TEST_F(SystemFolderTest, RefusesALinkPlantedAsTempFolder) {
    setenv("XDG_CACHE_HOME", root_.c_str(), 1);
    fs::create_directories(root_ / "vori");
    fs::create_directories(root_ / "elsewhere");
    fs::create_directory_symlink(root_ / "elsewhere", root_ / "vori/TEMP");
    // The empty string is the refusal.
    EXPECT_EQ(SystemFolder(), "");
}

}  // namespace
