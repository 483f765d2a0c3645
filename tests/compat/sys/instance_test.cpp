#include "compat/sys/instance.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "support/test_support.h"

namespace {

// A forked copy of this test program that holds the lock at path until it is killed.
class LockHolder {
  public:
    explicit LockHolder(const std::string& path) {
        int ready[2];
        if (pipe(ready) != 0) std::abort();
        pid_ = fork();
        if (pid_ == 0) {
            compat::InstanceLock lock(path);
            char ok = lock.TryAcquire() ? 1 : 0;
            if (write(ready[1], &ok, 1) != 1) _exit(2);
            for (;;)
                pause();
        }
        close(ready[1]);
        char ok = 0;
        held_ = read(ready[0], &ok, 1) == 1 && ok == 1;
        close(ready[0]);
    }
    ~LockHolder() {
        if (pid_ > 0 && !reaped_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // Waits for the holder's end and answers the signal that ended it (0 for none).
    int EndSignal() {
        int status = 0;
        waitpid(pid_, &status, 0);
        reaped_ = true;
        return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    bool Alive() const { return kill(pid_, 0) == 0 && waitpid(pid_, nullptr, WNOHANG) == 0; }
    pid_t Pid() const { return pid_; }
    bool Held() const { return held_; }

  private:
    pid_t pid_ = -1;
    bool held_ = false;
    bool reaped_ = false;
};

TEST(InstanceLock, OneHolderAtATimeRecordingItsProcessId) {
    zorva::test::TempDir dir;
    std::string path = dir / "Lock.lock";
    {
        compat::InstanceLock first(path);
        compat::InstanceLock second(path);
        ASSERT_TRUE(first.TryAcquire());
        EXPECT_TRUE(first.TryAcquire());  // holding it already
        EXPECT_FALSE(second.TryAcquire());
        EXPECT_EQ(second.LastError(), 0);  // held, not broken
        EXPECT_EQ(second.HolderProcessId(), getpid());
        EXPECT_FALSE(second.Acquire(30));
        first.Release();
        EXPECT_TRUE(second.TryAcquire());
    }
    // Destruction released it.
    compat::InstanceLock third(path);
    EXPECT_TRUE(third.TryAcquire());
}

TEST(InstanceLock, FileThatCannotBeCreatedIsAnError) {
    zorva::test::TempDir dir;
    compat::InstanceLock lock(dir / "missing/Lock.lock");
    EXPECT_FALSE(lock.TryAcquire());
    EXPECT_EQ(lock.LastError(), ENOENT);
    EXPECT_FALSE(lock.Held());
}

// Whatever sits at the lock's path and was not made by a lock is left as it is and refused: the lock
// never writes through a symbolic link, into a file with a second name, or over someone's content.
TEST(InstanceLock, NeverWritesAFileItDidNotMake) {
    zorva::test::TempDir dir;
    const std::string precious = "a file that matters\n";
    std::string target = dir.Write("precious.txt", precious);
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        int error;
    };
    const Case cases[] = {
        {"symbolic link", [&](const std::string& at) { ASSERT_EQ(symlink(target.c_str(), at.c_str()), 0); },
         ELOOP},
        {"hard link", [&](const std::string& at) { ASSERT_EQ(link(target.c_str(), at.c_str()), 0); }, EEXIST},
        {"other content",
         [&](const std::string& at) {
             dir.Write("Lock.lock", precious);
             (void)at;
         },
         EEXIST},
        {"fifo", [&](const std::string& at) { ASSERT_EQ(mkfifo(at.c_str(), 0600), 0); }, EEXIST},
    };
    for (const Case& c : cases) {
        std::string path = dir / "Lock.lock";
        c.make(path);
        compat::InstanceLock lock(path);
        EXPECT_FALSE(lock.TryAcquire()) << c.name;
        EXPECT_EQ(lock.LastError(), c.error) << c.name;
        EXPECT_FALSE(lock.ErrorText().empty()) << c.name;
        EXPECT_EQ(zorva::test::ReadFile(target), precious) << c.name;
        std::remove(path.c_str());
    }
    // A record of an earlier holder, longer than this one's, is replaced whole.
    dir.Write("Lock.lock", "1234567890\n");
    compat::InstanceLock lock(dir / "Lock.lock");
    ASSERT_TRUE(lock.TryAcquire());
    EXPECT_EQ(zorva::test::ReadFile(dir / "Lock.lock"), std::to_string(getpid()) + "\n");
}

TEST(UserLockFolder, RuntimeFolderOfTheUserOrAPrivateFolderBelowTemp) {
    zorva::test::TempDir dir;
    auto setEnv = [](const char* name, const std::string& value) {
        if (value.empty())
            unsetenv(name);
        else
            setenv(name, value.c_str(), 1);
    };
    const char* savedTmp = std::getenv("TMPDIR");
    const char* savedRuntime = std::getenv("XDG_RUNTIME_DIR");
    std::string previousTmp = savedTmp ? savedTmp : "", previousRuntime = savedRuntime ? savedRuntime : "";
    setEnv("TMPDIR", dir.Path().string());

    std::string runtime = dir / "run";
    ASSERT_EQ(mkdir(runtime.c_str(), 0700), 0);
    setEnv("XDG_RUNTIME_DIR", runtime);
    EXPECT_EQ(compat::UserLockFolder(), runtime);

    // A runtime folder others may write to, or a relative one, is passed over.
    std::string below = dir / ("zorva-" + std::to_string(geteuid()));
    ASSERT_EQ(chmod(runtime.c_str(), 0777), 0);
    EXPECT_EQ(compat::UserLockFolder(), below);
    setEnv("XDG_RUNTIME_DIR", "run");
    EXPECT_EQ(compat::UserLockFolder(), below);
    struct stat st;
    ASSERT_EQ(lstat(below.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // A symbolic link in the folder's place is no folder of the user's.
    ASSERT_EQ(rmdir(below.c_str()), 0);
    ASSERT_EQ(symlink(runtime.c_str(), below.c_str()), 0);
    std::string error;
    EXPECT_EQ(compat::UserLockFolder(&error), "");
    EXPECT_NE(error.find(below), std::string::npos) << error;

    setEnv("TMPDIR", previousTmp);
    setEnv("XDG_RUNTIME_DIR", previousRuntime);
}

TEST(InstanceLock, HolderProcessIdOfBadFilesIsZero) {
    zorva::test::TempDir dir;
    for (const char* text : {"", "abc\n", "12x\n", "-5\n", "99999999999\n"}) {
        compat::InstanceLock lock(dir.Write("Lock.lock", text));
        EXPECT_EQ(lock.HolderProcessId(), 0) << '"' << text << '"';
    }
    compat::InstanceLock missing(dir / "none.lock");
    EXPECT_EQ(missing.HolderProcessId(), 0);
}

// The text is read as far as it goes, never past its size, with no terminating zero needed.
TEST(InstanceLock, ProcessIdTextIsReadWithinItsSize) {
    struct Case {
        std::string text;
        int pid;
    };
    const Case cases[] = {{"1234\n", 1234},
                          {"1234", 1234},
                          {std::string("77\0x", 4), 77},
                          {"2147483647\n", INT_MAX},
                          {"2147483648\n", 0},
                          {std::string(40, '7'), 0},
                          {"12 ", 0},
                          {std::string(1, '\0'), 0}};
    for (const Case& c : cases)
        EXPECT_EQ(compat::ParseLockProcessId(c.text.data(), c.text.size()), c.pid) << '"' << c.text << '"';
    // A size that ends within the number reads only the digits before it.
    EXPECT_EQ(compat::ParseLockProcessId("123456", 3), 123);
}

TEST(InstanceLock, LockOfADeadProcessIsFree) {
    zorva::test::TempDir dir;
    std::string path = dir / "Lock.lock";
    LockHolder holder(path);
    ASSERT_TRUE(holder.Held());
    compat::InstanceLock lock(path);
    EXPECT_FALSE(lock.TryAcquire());
    EXPECT_EQ(lock.HolderProcessId(), holder.Pid());
    EXPECT_TRUE(compat::IsProcessOfThisProgram(holder.Pid()));
    ASSERT_TRUE(compat::KillProcess(holder.Pid()));
    EXPECT_EQ(holder.EndSignal(), SIGKILL);
    EXPECT_TRUE(lock.Acquire(2000));
}

TEST(ProcessChecks, OnlyOtherProcessesOfThisProgramMatch) {
    EXPECT_FALSE(compat::IsProcessOfThisProgram(getpid()));
    EXPECT_FALSE(compat::IsProcessOfThisProgram(0));
    EXPECT_FALSE(compat::IsProcessOfThisProgram(-1));
    pid_t other = fork();
    if (other == 0) {
        execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        _exit(127);
    }
    ASSERT_GT(other, 0);
    // Wait until the child runs the other program.
    for (int i = 0; i < 500 && compat::IsProcessOfThisProgram(other); ++i)
        usleep(2000);
    EXPECT_FALSE(compat::IsProcessOfThisProgram(other));
    kill(other, SIGKILL);
    waitpid(other, nullptr, 0);
    EXPECT_FALSE(compat::KillProcess(0));
}

TEST(TempFolder, FollowsTmpdirWithoutTrailingSlash) {
    zorva::test::TempDir dir;
    const char* saved = std::getenv("TMPDIR");
    std::string previous = saved ? saved : "";
    setenv("TMPDIR", (dir.Path().string() + "/").c_str(), 1);
    EXPECT_EQ(compat::TempFolder(), dir.Path().string());
    if (saved)
        setenv("TMPDIR", previous.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

}  // namespace
