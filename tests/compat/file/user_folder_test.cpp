/*
 * Tests how the per-user data folder is derived from XDG_DATA_HOME and HOME, and how a file is
 * replaced as a whole or not at all. The folder tests set the environment through scoped guards
 * and then call the function, which has to see the values of that moment. The write tests provoke
 * a failure during the write and another at the rename, and check that the old contents survive
 * and that no temporary file is left beside them.
 */
#include "compat/file/user_folder.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using zorva::test::TempDir;

// Sets (or, with no value, removes) an environment variable for its lifetime.
class ScopedEnv {
  public:
    // The old value is copied into a string at once, because the pointer from getenv may become
    // invalid when the variable is changed.
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        if (value)
            setenv(name, value->c_str(), 1);
        else
            unsetenv(name);
    }
    // A variable that was unset is removed again, not set to "", so code that tells the two apart
    // sees the former state.
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

  private:
    // Only the pointer is kept, so the name must outlive the guard; string literals do.
    const char* name_;
    std::optional<std::string> old_;
};

// Turns a failure into a text that equals no expected path, so that it shows up as a readable
// mismatch.
std::string Folder(bool create = false) {
    char out[512];
    return compat::UserDataFolder(out, sizeof(out), create) ? std::string(out) : std::string("<failed>");
}

// An unset, empty or relative value, or one with a "." or ".." element, falls back to HOME. The
// check is by whole element: "..x" is an ordinary name and is accepted. A trailing slash is not
// doubled.
TEST(UserDataFolder, TheDataHomeComesFromTheEnvironmentWhenItIsAPlainAbsolutePath) {
    const std::string home = "/home/player";
    const struct {
        std::optional<std::string> dataHome;
        std::string expected;
    } cases[] = {
        {"/data/x", "/data/x/Dovra/VEXO/"},
        {"/data/x/", "/data/x/Dovra/VEXO/"},
        {std::nullopt, home + "/.local/share/Dovra/VEXO/"},
        {"", home + "/.local/share/Dovra/VEXO/"},
        {"relative/dir", home + "/.local/share/Dovra/VEXO/"},
        {"/data/../etc", home + "/.local/share/Dovra/VEXO/"},
        {"/data/./x", home + "/.local/share/Dovra/VEXO/"},
        {"/data/..x/y", "/data/..x/y/Dovra/VEXO/"},
    };
    ScopedEnv homeEnv("HOME", home);
    for (const auto& c : cases) {
        // Lives for one round of the loop, so each row starts from the original environment.
        ScopedEnv dataEnv("XDG_DATA_HOME", c.dataHome);
        EXPECT_EQ(Folder(), c.expected) << (c.dataHome ? *c.dataHome : "<unset>");
    }
}

TEST(UserDataFolder, WithoutAUsableHomeThereIsNoFolder) {
    ScopedEnv dataEnv("XDG_DATA_HOME", std::nullopt);
    for (std::optional<std::string> home : {std::optional<std::string>(), std::optional<std::string>("x/y"),
                                            std::optional<std::string>("/a/../b")}) {
        ScopedEnv homeEnv("HOME", home);
        // Filled beforehand to show that a failure leaves an empty string, not old text.
        char out[64] = "junk";
        errno = 0;
        EXPECT_FALSE(compat::UserDataFolder(out, sizeof(out), false));
        EXPECT_EQ(errno, ENOENT);
        EXPECT_STREQ(out, "");
    }
}

// With a size of 0 not even a terminator may be written, so the buffer must keep "abc".
TEST(UserDataFolder, NoBufferIsRefused) {
    char out[4] = "abc";
    errno = 0;
    EXPECT_FALSE(compat::UserDataFolder(out, 0, false));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_STREQ(out, "abc");
    EXPECT_FALSE(compat::UserDataFolder(nullptr, 64, false));
}

TEST(UserDataFolder, APathThatDoesNotFitFailsWithoutMakingAnything) {
    TempDir dir;
    ScopedEnv dataEnv("XDG_DATA_HOME", dir.Path().string());
    const std::string expected = dir.Path().string() + "/Dovra/VEXO/";
    char out[512];
    errno = 0;
    // Creation is requested here, yet nothing may appear on disk: the length has to be checked
    // before the first folder is made. One byte more, below, is an exact fit.
    EXPECT_FALSE(compat::UserDataFolder(out, expected.size(), true));  // no room for the terminator
    EXPECT_EQ(errno, ENAMETOOLONG);
    EXPECT_FALSE(fs::exists(dir.Path() / "Dovra"));
    ASSERT_TRUE(compat::UserDataFolder(out, expected.size() + 1, false));
    EXPECT_EQ(out, expected);
    EXPECT_FALSE(fs::exists(dir.Path() / "Dovra"));
}

TEST(UserDataFolder, CreatingMakesEveryMissingFolderPrivate) {
    TempDir dir;
    // Neither "new" nor "share" exists, so four levels have to be created, the data home included.
    const std::string dataHome = (dir.Path() / "new" / "share").string();
    ScopedEnv dataEnv("XDG_DATA_HOME", dataHome);
    ASSERT_EQ(Folder(true), dataHome + "/Dovra/VEXO/");
    for (const fs::path& made : {dir.Path() / "new", dir.Path() / "new/share", dir.Path() / "new/share/Dovra",
                                 dir.Path() / "new/share/Dovra/VEXO"}) {
        struct stat st;
        ASSERT_EQ(stat(made.c_str(), &st), 0) << made;
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
    }
    // A file where a folder belongs fails the creation.
    TempDir other;
    other.Write("Dovra", "not a folder");
    // Nests over dataEnv on the same variable. Locals are destroyed in reverse order, so this
    // guard restores dataEnv's value and dataEnv then restores the original.
    ScopedEnv otherEnv("XDG_DATA_HOME", other.Path().string());
    char out[512];
    EXPECT_FALSE(compat::UserDataFolder(out, sizeof(out), true));
}

TEST(WriteFileAtomically, ThePiecesReplaceTheFileAndNoTemporaryFileStays) {
    TempDir dir;
    const std::string path = dir.Write("f.bin", "old contents");
    // The empty piece in the middle must neither end the list nor add anything: 3 + 0 + 4 bytes.
    const compat::FilePiece pieces[] = {{"abc", 3}, {"", 0}, {"defg", 4}};
    ASSERT_TRUE(compat::WriteFileAtomically(path.c_str(), pieces, 3));
    EXPECT_EQ(zorva::test::ReadFile(path), "abcdefg");
    EXPECT_FALSE(fs::exists(path + ".tmp"));
}

TEST(WriteFileAtomically, AWriteThatFailsLeavesTheOldFileAndNoTemporaryFile) {
    TempDir dir;
    const std::string path = dir.Write("f.bin", "old");
    // A file size limit makes the write fail part-way (EFBIG instead of the signal).
    struct sigaction ignore = {}, previous = {};
    // By default SIGXFSZ ends the process; ignored, it lets the write return an error.
    ignore.sa_handler = SIG_IGN;
    ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
    rlimit limit = {}, saved = {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    limit = saved;
    // Only the soft limit is lowered, since a process may raise that again up to its hard limit.
    limit.rlim_cur = 4;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    const compat::FilePiece piece{"0123456789", 10};
    const bool written = compat::WriteFileAtomically(path.c_str(), &piece, 1);
    // errno is saved before the restoring calls can change it. The limit is lifted before the
    // checks, as it would also apply to test output going to a file.
    const int error = errno;
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);
    EXPECT_FALSE(written);
    EXPECT_EQ(error, EFBIG);
    EXPECT_EQ(zorva::test::ReadFile(path), "old");
    EXPECT_FALSE(fs::exists(path + ".tmp"));
}

TEST(WriteFileAtomically, AFailedRenameLeavesTheOldFileAndNoTemporaryFile) {
    TempDir dir;
    // A folder in the file's place: the rename fails after the bytes were written.
    fs::create_directories(dir.Path() / "f.bin" / "inner");
    // The folder is not empty, and "inner" shows afterwards that its contents were left alone.
    const std::string path = (dir.Path() / "f.bin").string();
    const compat::FilePiece piece{"abc", 3};
    EXPECT_FALSE(compat::WriteFileAtomically(path.c_str(), &piece, 1));
    EXPECT_TRUE(fs::is_directory(path + "/inner"));
    EXPECT_FALSE(fs::exists(path + ".tmp"));
    // A missing folder fails at once.
    const std::string missing = (dir.Path() / "none" / "f.bin").string();
    EXPECT_FALSE(compat::WriteFileAtomically(missing.c_str(), &piece, 1));
    EXPECT_FALSE(fs::exists(dir.Path() / "none"));
}

}  // namespace
