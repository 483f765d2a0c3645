/*
 * Checks the file layer that lets game code use Windows-style paths on a POSIX disk. The
 * GameFolder tests build a small temporary tree, register it as the process-wide game root, pass
 * game-form paths to the compat functions and look at the outcome through std::filesystem under
 * the same root. The root has to be set before a drive path is mapped, and teardown puts the
 * former root back so that tests stay independent. The wildcard table needs no folder and calls
 * the matcher directly.
 */
#include "compat/file/disk.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <set>
#include <string>

#include "support/test_support.h"

namespace {

namespace fs = std::filesystem;
using zorva::test::TempDir;

// A game folder with mixed-case names on disk, as the game's own files are spelled.
class GameFolder : public ::testing::Test {
  protected:
    // The old root is saved before it is replaced, for TearDown. The new one is made canonical
    // because the system reports the working directory with symlinks resolved; with an unresolved
    // temporary path the two could be spelled differently and WorkingDirectoryInGameForm could
    // fail.
    void SetUp() override {
        previousRoot_ = compat::GameRoot();
        dir_.Write("Data/Levels/a.bnk", "bank");
        dir_.Write("Data/readme.TXT", "hello");
        root_ = fs::canonical(dir_.Path()).string();
        compat::SetGameRoot(root_.c_str());
    }
    void TearDown() override { compat::SetGameRoot(previousRoot_.c_str()); }

    // Uses EXPECT because gtest's ASSERT macros return without a value, which a function returning
    // a string cannot do.
    std::string Host(const char* gamePath) {
        char out[compat::kHostPathMax];
        EXPECT_TRUE(compat::HostPath(gamePath, out, sizeof(out))) << gamePath;
        return out;
    }

    TempDir dir_;
    // Has no trailing separator: expectations append "/Data/..." to it, and "C:" must map to
    // exactly this string.
    std::string root_;
    std::string previousRoot_;
};

// The drive letter is dropped whichever it is, "." and doubled separators vanish, and existing
// elements take their spelling from the disk. In a relative path ".." is not clamped: in
// "a\..\..\x" the first ".." cancels "a" and the second stays, giving "../x".
TEST_F(GameFolder, HostPathMapsDrivesSeparatorsAndCase) {
    struct Case {
        const char* game;
        std::string host;
    } cases[] = {
        {"C:\\DATA\\LEVELS\\A.BNK", root_ + "/Data/Levels/a.bnk"},
        {"c:/data/levels/a.bnk", root_ + "/Data/Levels/a.bnk"},
        {"D:\\Data\\.\\Levels\\\\a.bnk", root_ + "/Data/Levels/a.bnk"},
        // ".." never climbs above the game root.
        {"C:\\DATA\\..\\..\\..\\DATA\\README.txt", root_ + "/Data/readme.TXT"},
        // Missing elements are kept as written (so that they can be created).
        {"\\DATA\\NEW\\File.txt", root_ + "/Data/NEW/File.txt"},
        {"C:", root_},
        {"C:\\", root_},
        // Without drive or leading separator a path stays relative to the working directory.
        {"x\\y", "x/y"},
        {"..\\..\\x", "../../x"},
        {"a\\..\\..\\x", "../x"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Host(c.game), c.host) << c.game;
}

// The mapped name ends in "/Data/Levels/a.bnk", 18 characters, so it cannot fit in 16 bytes
// whatever the root's length. The second input has kHostPathMax characters after the drive and
// overflows even a full-size buffer.
TEST_F(GameFolder, HostPathRefusesWhatDoesNotFit) {
    char small[16];
    errno = 0;
    EXPECT_FALSE(compat::HostPath("C:\\DATA\\LEVELS\\A.BNK", small, sizeof(small)));
    EXPECT_EQ(errno, ENAMETOOLONG);
    std::string longPath = "C:\\" + std::string(compat::kHostPathMax, 'x');
    char out[compat::kHostPathMax];
    EXPECT_FALSE(compat::HostPath(longPath.c_str(), out, sizeof(out)));
}

// The root itself becomes "C:\" with its separator, a folder below it has none at the end, and the
// root's parent has no game form, so the call fails. The working directory belongs to the whole
// process and is therefore put back at the end.
TEST_F(GameFolder, WorkingDirectoryInGameForm) {
    fs::path saved = fs::current_path();
    char out[512];
    fs::current_path(root_);
    ASSERT_TRUE(compat::GameWorkingDirectory(out, sizeof(out)));
    EXPECT_STREQ(out, "C:\\");
    fs::current_path(root_ + "/Data/Levels");
    ASSERT_TRUE(compat::GameWorkingDirectory(out, sizeof(out)));
    EXPECT_STREQ(out, "C:\\Data\\Levels");
    fs::current_path(fs::path(root_).parent_path());
    EXPECT_FALSE(compat::GameWorkingDirectory(out, sizeof(out)));
    fs::current_path(saved);
}

// The file holds the 5 bytes "hello". Three bytes from offset 1 give "ell", 16 from offset 3 are
// cut to 2, and a read at offset 5 succeeds with a count of 0: reaching the end is not an error.
TEST_F(GameFolder, ReadsStopOnlyAtTheEnd) {
    int fd = compat::FileOpen("C:\\DATA\\README.TXT", compat::kFileRead);
    ASSERT_GE(fd, 0);
    char buffer[16] = {};
    // Starts at a value no read here can give, so a call that leaves it unwritten shows up.
    size_t count = 99;
    ASSERT_TRUE(compat::FileReadAt(fd, buffer, 3, 1, &count));
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(std::string(buffer, 3), "ell");
    ASSERT_TRUE(compat::FileReadAt(fd, buffer, sizeof(buffer), 3, &count));
    EXPECT_EQ(count, 2u);
    ASSERT_TRUE(compat::FileReadAt(fd, buffer, sizeof(buffer), 5, &count));
    EXPECT_EQ(count, 0u);
    uint64_t size = 0;
    ASSERT_TRUE(compat::FileSize(fd, &size));
    EXPECT_EQ(size, 5u);
    EXPECT_TRUE(compat::FileClose(fd));

    EXPECT_EQ(compat::FileOpen("C:\\DATA\\MISSING.TXT", compat::kFileRead), -1);
    EXPECT_EQ(errno, ENOENT);
    EXPECT_EQ(compat::FileOpen("C:\\DATA", compat::kFileRead), -1);
    EXPECT_EQ(errno, EISDIR);
}

// Only regular files open, and never with a wait: a pipe would wait for a writer, a device never ends.
// A search tells them apart from files.
TEST_F(GameFolder, PipesAndDevicesNeitherOpenNorWait) {
    ASSERT_EQ(mkfifo((root_ + "/Data/PIPE.BNK").c_str(), 0600), 0);
    // The link itself is neither file nor device, so the refusal and the device flag both depend
    // on looking at its target.
    fs::create_symlink("/dev/zero", root_ + "/Data/ZERO.BNK");
    for (const char* name : {"C:\\DATA\\PIPE.BNK", "C:\\DATA\\ZERO.BNK"}) {
        EXPECT_EQ(compat::FileOpen(name, compat::kFileRead), -1) << name;
        EXPECT_EQ(errno, EINVAL) << name;
    }
    compat::DirSearch search;
    compat::DirEntry entry;
    // a.bnk lies in Levels and a search does not descend, so the pattern finds just the pipe and
    // the link.
    ASSERT_TRUE(search.First("C:\\DATA\\*.BNK", &entry));
    int devices = 0;
    do {
        EXPECT_FALSE(entry.directory) << entry.name;
        devices += entry.device ? 1 : 0;
    } while (search.Next(&entry));
    EXPECT_EQ(devices, 2);
    ASSERT_TRUE(search.First("C:\\DATA\\README.TXT", &entry));
    EXPECT_FALSE(entry.device);
}

// One call covers three cases: it creates a missing file, leaves one of the right size alone and
// cuts a longer one. The marker written at offset 10 shows that the second call did not recreate
// the file.
TEST_F(GameFolder, SetSizeCreatesAndKeepsAnExactFile) {
    ASSERT_TRUE(compat::FileSetSize("C:\\DATA\\SAVE.BIN", 1000));
    EXPECT_EQ(fs::file_size(root_ + "/Data/SAVE.BIN"), 1000u);
    int fd = compat::FileOpen("C:\\DATA\\SAVE.BIN", compat::kFileRead | compat::kFileWrite);
    ASSERT_GE(fd, 0);
    size_t count = 0;
    ASSERT_TRUE(compat::FileWriteAt(fd, "xyz", 3, 10, &count));
    EXPECT_EQ(count, 3u);
    compat::FileClose(fd);
    // Same size: the contents stay.
    ASSERT_TRUE(compat::FileSetSize("C:\\data\\save.bin", 1000));
    EXPECT_EQ(zorva::test::ReadFile(root_ + "/Data/SAVE.BIN").substr(10, 3), "xyz");
    ASSERT_TRUE(compat::FileSetSize("C:\\data\\save.bin", 4));
    EXPECT_EQ(fs::file_size(root_ + "/Data/SAVE.BIN"), 4u);
    EXPECT_TRUE(compat::FileDelete("C:\\DATA\\SAVE.BIN"));
    EXPECT_FALSE(fs::exists(root_ + "/Data/SAVE.BIN"));
}

TEST_F(GameFolder, DirectoriesAndReadOnly) {
    // The second argument decides whether a folder that already exists counts as success; with
    // false it fails with EEXIST.
    EXPECT_TRUE(compat::DirectoryCreate("C:\\DATA\\SAVES", false));
    EXPECT_FALSE(compat::DirectoryCreate("C:\\DATA\\SAVES", false));
    EXPECT_EQ(errno, EEXIST);
    EXPECT_TRUE(compat::DirectoryCreate("C:\\DATA\\SAVES", true));
    EXPECT_TRUE(compat::DirectoryRemove("C:\\DATA\\SAVES"));

    ASSERT_TRUE(compat::SetReadOnly("C:\\DATA\\README.TXT", true));
    // Read-only must clear the write bits of owner, group and others; lifting it is only required
    // to give the owner's back.
    const fs::perms anyWrite = fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write;
    EXPECT_EQ(fs::status(root_ + "/Data/readme.TXT").permissions() & anyWrite, fs::perms::none);
    ASSERT_TRUE(compat::SetReadOnly("C:\\DATA\\README.TXT", false));
    EXPECT_NE(fs::status(root_ + "/Data/readme.TXT").permissions() & fs::perms::owner_write, fs::perms::none);

    uint64_t free = 0;
    EXPECT_TRUE(compat::FreeSpace("C:\\", &free));
    EXPECT_GT(free, 0u);
}

// The named folder stays and is left empty. A missing folder is a failure, and the caller's
// working directory must be the same afterwards.
TEST_F(GameFolder, DeleteTreeEmptiesOnlyBelowTheFolder) {
    dir_.Write("Data/Old/a.txt", "1");
    dir_.Write("Data/Old/Sub/Deep/b.txt", "2");
    dir_.Write("Outside/keep.txt", "3");
    fs::create_directory_symlink(root_ + "/Outside", root_ + "/Data/Old/link");
    // An ordinary user cannot remove Deep from a folder without write permission, so the deletion
    // has to deal with the protection of Sub first.
    fs::permissions(root_ + "/Data/Old/Sub",
                    fs::perms::owner_read | fs::perms::owner_exec);  // write-protected
    fs::path saved = fs::current_path();

    EXPECT_TRUE(compat::DeleteTree("C:\\DATA\\OLD"));
    EXPECT_TRUE(fs::is_directory(root_ + "/Data/Old"));
    EXPECT_TRUE(fs::is_empty(root_ + "/Data/Old"));
    EXPECT_TRUE(fs::exists(root_ + "/Outside/keep.txt"));  // the link went, not what it pointed to
    EXPECT_TRUE(fs::exists(root_ + "/Data/Levels/a.bnk"));
    EXPECT_EQ(fs::current_path(), saved);
    EXPECT_FALSE(compat::DeleteTree("C:\\DATA\\NOWHERE"));
}

// "*.*" also matches a name without a dot, as on Windows. "?" takes exactly one character, so
// "A?C.*" refuses "ac.txt", and a pattern must cover the name to its end: "*a*b" refuses "xxaxxbx"
// because of the last x.
TEST(Wildcard, WindowsPatterns) {
    struct Case {
        const char* pattern;
        const char* name;
        bool match;
    } cases[] = {
        {"*.*", "README", true},
        {"*.*", "a.b.c", true},
        {"*", "anything", true},
        {"*.BIG", "data.big", true},
        {"*.BIG", "data.bigger", false},
        {"A?C.*", "abc.txt", true},
        {"A?C.*", "ac.txt", false},
        {"*a*b", "xxaxxb", true},
        {"*a*b", "xxaxxbx", false},
        {"exact", "EXACT", true},
        {"", "", true},
        {"", "x", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(compat::WildcardMatch(c.pattern, c.name), c.match) << c.pattern << " " << c.name;
}

TEST_F(GameFolder, SearchListsMatchingEntriesWithoutDots) {
    dir_.Write("Data/b.BNK", "12345");
    compat::DirSearch search;
    compat::DirEntry entry;
    std::set<std::string> names;
    // First already delivers an entry, hence the do-while loop; a plain while on Next would skip
    // it.
    ASSERT_TRUE(search.First("C:\\DATA\\*.*", &entry));
    do {
        names.insert(entry.name);
        if (std::string(entry.name) == "Levels") {
            EXPECT_TRUE(entry.directory);
        }
        if (std::string(entry.name) == "b.BNK") {
            EXPECT_EQ(entry.size, 5u);
            EXPECT_FALSE(entry.directory);
            EXPECT_GT(entry.modified, 0);
            EXPECT_GT(entry.created, 0);
        }
    } while (search.Next(&entry));
    EXPECT_EQ(names, (std::set<std::string>{"Levels", "readme.TXT", "b.BNK"}));
    // Running out of entries does not close the search: the first Close still succeeds, and the
    // second finds nothing open.
    EXPECT_TRUE(search.Close());
    EXPECT_FALSE(search.Close());

    ASSERT_TRUE(search.First("c:\\data\\*.bnk", &entry));
    EXPECT_STREQ(entry.name, "b.BNK");
    EXPECT_FALSE(search.Next(&entry));
    // A First without a match also ends the search that was open on this object.
    EXPECT_FALSE(search.First("C:\\DATA\\*.NONE", &entry));
    EXPECT_FALSE(search.IsOpen());
}

}  // namespace
