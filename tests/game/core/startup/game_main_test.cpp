/*
 * Exercises the option parser, the single-instance check and the exit values of GameMain.
 * OlderCopy forks a child that holds the instance lock, so the tests meet a real second process of
 * the same program. RecordingStages notes the stages in journal_, and an empty journal shows that
 * start-up was not reached. IsAnotherInstanceRunning answers true when this copy has to stop; its
 * second argument tells whether this copy was relaunched and may end the older one. A lock that
 * cannot be used counts as no other copy.
 */
#include "game/core/startup/game_main.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

#include "tests/game/core/startup_fixture.h"

namespace zorva::test {
namespace {

// The words are taken by value because the parser wants pointers to writable characters, and these
// must stay valid until the call returns.
GameOptions Parse(std::vector<std::string> words) {
    std::vector<char*> args;
    for (std::string& w : words)
        args.push_back(w.data());
    return ParseGameOptions(static_cast<int>(args.size()), args.data());
}

TEST(GameOptions, WholeWordsInAnyCaseAmongTheFirstNineArguments) {
    struct Case {
        std::vector<std::string> args;
        bool mce, res, revoke;
    };
    // Eight fillers put /Revoke at argument 9, where it still counts; nine fillers put it at
    // argument 10, where it is ignored. Longer, shorter or undashed words do not match.
    const Case cases[] = {
        {{""}, false, false, false},
        {{"", "-mce"}, true, false, false},
        {{"", "-MCE", "-Res"}, true, true, false},
        {{"", "-res", "-mce"}, true, true, false},
        {{"", "-mcex", "-re", "/Revoked", "mce"}, false, false, false},
        {{"", "/REVOKE"}, false, false, true},
        {{"", "1", "2", "3", "4", "5", "6", "7", "8", "/Revoke"}, false, false, true},
        {{"", "1", "2", "3", "4", "5", "6", "7", "8", "9", "/Revoke", "-mce"}, false, false, false},
    };
    for (const Case& c : cases) {
        GameOptions o = Parse(c.args);
        EXPECT_EQ(o.launchedFromMediaCenter, c.mce) << c.args.size();
        EXPECT_EQ(o.relaunched, c.res) << c.args.size();
        EXPECT_EQ(o.revoke, c.revoke) << c.args.size();
    }
    // A null entry is stepped over and does not end the search, so -res behind it is still found.
    char* withNull[] = {const_cast<char*>(""), nullptr, const_cast<char*>("-res")};
    EXPECT_TRUE(ParseGameOptions(3, withNull).relaunched);
}

// A forked copy of this test program holding the game's instance lock, as an older copy of the game.
class OlderCopy {
  public:
    // The pipe makes the parent wait until the child has tried to take the lock. Without it a test
    // could run its own check before the child holds anything.
    OlderCopy() {
        int ready[2];
        if (pipe(ready) != 0) std::abort();
        pid_ = fork();
        // The child must not return into the test runner, so it leaves through _exit or sleeps
        // here until a signal ends it. The lock object stays in scope all that time.
        if (pid_ == 0) {
            compat::InstanceLock lock(InstanceLockPath());
            char ok = lock.TryAcquire() ? 1 : 0;
            if (write(ready[1], &ok, 1) != 1) _exit(2);
            for (;;)
                pause();
        }
        // With the parent's write end closed, a child that dies early makes the read answer 0
        // rather than block, and holding_ stays false.
        close(ready[1]);
        char ok = 0;
        holding_ = read(ready[0], &ok, 1) == 1 && ok == 1;
        close(ready[0]);
    }
    // Kills and reaps the child unless EndSignal has reaped it already. After that the process id
    // may belong to someone else and must not be signalled.
    ~OlderCopy() {
        if (!ended_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    // Blocks until the child ends, then answers the signal that ended it, or 0 if it left by
    // itself.
    int EndSignal() {
        int status = 0;
        waitpid(pid_, &status, 0);
        ended_ = true;
        return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    // With WNOHANG waitpid does not block and answers 0 while the child is still alive.
    bool Running() { return !ended_ && waitpid(pid_, nullptr, WNOHANG) == 0; }
    bool Holding() const { return holding_; }
    pid_t Pid() const { return pid_; }

  private:
    pid_t pid_ = -1;
    bool holding_ = false;
    bool ended_ = false;
};

using GameMainRun = GameRunTest;

TEST_F(GameMainRun, RevokeEndsWithOneBeforeAnythingRuns) {
    OlderCopy other;  // not even the single-instance check runs
    ASSERT_TRUE(other.Holding());
    RecordingStages stages(journal_);
    // With -res alone the older copy would be ended; /revoke is acted on first, so it survives.
    char* args[] = {const_cast<char*>(""), const_cast<char*>("-res"), const_cast<char*>("/revoke")};
    EXPECT_EQ(GameMain(3, args, stages), 1);
    EXPECT_TRUE(journal_.empty());
    EXPECT_TRUE(other.Running());
}

TEST_F(GameMainRun, SecondCopyWithoutResEndsWithZero) {
    OlderCopy other;
    ASSERT_TRUE(other.Holding());
    RecordingStages stages(journal_);
    char* args[] = {const_cast<char*>(""), const_cast<char*>("-mce")};
    EXPECT_EQ(GameMain(2, args, stages), 0);
    EXPECT_TRUE(journal_.empty());
    EXPECT_EQ(messages_, std::vector<std::string>{"Zorva|Another copy of the game is running (process " +
                                                  std::to_string(other.Pid()) + "): this copy ends."});
    EXPECT_TRUE(other.Running());
}

TEST_F(GameMainRun, RelaunchedCopyEndsTheOlderCopyAndRuns) {
    OlderCopy other;
    ASSERT_TRUE(other.Holding());
    RecordingStages stages(journal_);
    // The copy that runs would wait at the main menu: it takes Quit there by itself.
    char* args[] = {const_cast<char*>(""), const_cast<char*>("-res"), const_cast<char*>("-quitatmenu")};
    EXPECT_EQ(GameMain(3, args, stages), 1);
    // Waiting here proves that the older process really died from SIGKILL, and reaps it.
    EXPECT_EQ(other.EndSignal(), SIGKILL);
    EXPECT_FALSE(journal_.empty());
}

// The lock's record names a process of another program: it is left alone and this copy stops.
TEST_F(GameMainRun, RelaunchedCopyNeverSignalsAnotherProgram) {
    OlderCopy other;
    ASSERT_TRUE(other.Holding());
    pid_t stranger = fork();
    if (stranger == 0) {
        execl("/bin/sleep", "sleep", "30", static_cast<char*>(nullptr));
        _exit(127);
    }
    // Between fork and execl the child is still this program and would pass for an older copy of
    // the game, so the test waits until sleep has replaced it.
    while (compat::IsProcessOfThisProgram(stranger))
        usleep(2000);
    // Truncating keeps the same file, so the older copy still holds its lock while the record now
    // names the stranger.
    std::ofstream(InstanceLockPath(), std::ios::trunc) << stranger << "\n";

    compat::InstanceLock lock(InstanceLockPath());
    EXPECT_TRUE(IsAnotherInstanceRunning(lock, true));
    EXPECT_FALSE(lock.Held());
    EXPECT_EQ(waitpid(stranger, nullptr, WNOHANG), 0);  // still running
    EXPECT_TRUE(other.Running());
    kill(stranger, SIGKILL);
    waitpid(stranger, nullptr, 0);
}

// Two lock objects in one process: the second finds the lock taken, but its holder is this very
// process, so ending it would end the test run. The check waits at least 500 ms and then answers
// that this copy must stop. Asking with the object that already holds the lock answers false.
TEST_F(GameMainRun, RelaunchedCopyNeverEndsItself) {
    compat::InstanceLock mine(InstanceLockPath());
    ASSERT_TRUE(mine.TryAcquire());
    compat::InstanceLock again(InstanceLockPath());
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(IsAnotherInstanceRunning(again, true));
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_FALSE(IsAnotherInstanceRunning(mine, false));
}

// A lock that cannot be made says so and lets the game run.
TEST_F(GameMainRun, UnusableLockFolderDoesNotStopTheGame) {
    // The folder "missing" does not exist, so the lock file cannot be created. LastError keeps the
    // reason, while the answer false lets the game go on.
    compat::InstanceLock lock(dir_ / "missing/VEXO5AppMutex.lock");
    EXPECT_FALSE(IsAnotherInstanceRunning(lock, false));
    EXPECT_NE(lock.LastError(), 0);
}

// Without a runtime folder the lock lives in a folder of the user's own below the temporary folder.
TEST_F(GameMainRun, LockLivesInAFolderOfTheUserUnderTheMutexName) {
    std::string folder = dir_.Path().string() + "/zorva-" + std::to_string(geteuid());
    EXPECT_EQ(InstanceLockPath(), folder + "/VEXO5AppMutex.lock");
    struct stat st;
    // lstat does not follow a symbolic link, so the mode belongs to the entry itself, which has to
    // be open to its owner alone.
    ASSERT_EQ(lstat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ScopedEnv runtime("XDG_RUNTIME_DIR", dir_.Path().c_str());
    // The runtime folder is closed to others first; the lock then lies directly in it, without a
    // zorva- folder between.
    ASSERT_EQ(chmod(dir_.Path().c_str(), 0700), 0);
    EXPECT_EQ(InstanceLockPath(), dir_.Path().string() + "/VEXO5AppMutex.lock");
}

// A lock folder that others may write to is no lock folder: the game says so and runs.
TEST_F(GameMainRun, SharedLockFolderIsRefusedAndTheGameRuns) {
    std::string folder = dir_.Path().string() + "/zorva-" + std::to_string(geteuid());
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    // The mode given to mkdir is cut down by the umask, so chmod sets the open mode for certain.
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    std::string error;
    EXPECT_EQ(InstanceLockPath(&error), "");
    EXPECT_NE(error.find("only this user can write to"), std::string::npos) << error;
    compat::InstanceLock lock(InstanceLockPath());
    EXPECT_FALSE(IsAnotherInstanceRunning(lock, false));
}

}  // namespace
}  // namespace zorva::test
