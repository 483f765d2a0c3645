// The shared game runs that tests of one class read instead of each making its own: several asked at once
// are made by whoever asks first, and a run another test is making is waited for only after the others.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/game_run.h"

// A namespace of its own: the unity build puts this file beside others.
namespace zorva::test::shared_runs {
namespace {

// Tests started side by side that want the same runs make different ones at the same time: here the lock
// of one run is held as another test's process holds it while it makes that run, and the asker makes the
// run nobody holds first. Waiting for the held run first would make the runs one after another, the other
// tests' processes idle meanwhile.
TEST(SharedGameRuns, TheRunsNobodyIsMakingAreMadeBeforeOneAnotherTestIsMakingIsWaitedFor) {
    const std::string pid = std::to_string(getpid());
    const std::string held = "shared-runs-test-held-" + pid, free = "shared-runs-test-free-" + pid;
    std::filesystem::create_directories(SharedRunFolder(held));
    const int lock = ::open((SharedRunFolder(held) / "lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(::flock(lock, LOCK_EX), 0);

    std::mutex mutex;
    std::condition_variable made;
    std::vector<std::string> order;
    const auto request = [&](const std::string& name, int exitCode) {
        return SharedRunRequest{name,
                                [](GameFolder&) {},
                                [&, name, exitCode](GameFolder&) {
                                    {
                                        std::lock_guard<std::mutex> hold(mutex);
                                        order.push_back(name);
                                    }
                                    made.notify_all();
                                    GameRun run;
                                    run.exitCode = exitCode;
                                    return run;
                                },
                                {}};
    };
    std::vector<const SharedRun*> runs;
    std::thread asker([&] { runs = SharedGameRuns({request(held, 3), request(free, 4)}); });
    {
        // Bounded only so that an asker that waits for the held run first cannot hold the test for good:
        // it makes nothing until the lock is given up below.
        std::unique_lock<std::mutex> hold(mutex);
        made.wait_for(hold, std::chrono::duration<double>(30.0 * GameRunTimeScale()),
                      [&] { return !order.empty(); });
    }
    ::flock(lock, LOCK_UN);
    ::close(lock);
    asker.join();

    EXPECT_EQ(order, (std::vector<std::string>{free, held}));
    ASSERT_EQ(runs.size(), 2u);
    // Each comes back in the order asked, the held one made once its lock was given up.
    EXPECT_EQ(runs[0]->run.exitCode, 3);
    EXPECT_EQ(runs[1]->run.exitCode, 4);
    // Asked again, both are this process's already: nothing is made again.
    const std::vector<const SharedRun*> again = SharedGameRuns({request(free, 5), request(held, 6)});
    EXPECT_EQ(order.size(), 2u);
    EXPECT_EQ(again[0], runs[1]);
    EXPECT_EQ(again[1], runs[0]);
    for (const std::string& name : {held, free})
        std::filesystem::remove_all(SharedRunFolder(name));
}

}  // namespace
}  // namespace zorva::test::shared_runs
