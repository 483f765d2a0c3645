/*
 * Checks thread naming, thread creation with priority classes, and the stopwatch against what the
 * system itself reports. Names are read back through /proc and priorities through getpriority. The
 * thread tests share one worker function and a Probe on the test's stack: the worker publishes its
 * id, waits for the test's go, then records its nice value. Each test must therefore set go before
 * it joins or destroys the thread.
 */
#include "engine/platform/sync/sync.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <fstream>
#include <string>

#include "compat/sys/thread.h"
#include "engine/platform/stopwatch.h"

namespace {

// Gives an empty string when the thread has no entry under /proc, for example after it has ended.
std::string SystemThreadName(uint64_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/comm");
    std::string name;
    std::getline(in, name);
    return name;
}

TEST(SetThreadName, CallingThreadKeepsFullNameSystemKeeps15) {
    std::string saved = compat::CurrentThreadName();
    SetThreadName(kCurrentThreadId, "File command queue consumer");
    EXPECT_STREQ(compat::CurrentThreadName(), "File command queue consumer");
    EXPECT_EQ(SystemThreadName(compat::CurrentThreadId()), "File command qu");
    SetThreadName(kCurrentThreadId, saved.c_str());
}

struct Probe {
    compat::Event go{true, false};
    compat::Event named{true, false};
    uint64_t tid = 0;
    // Outside the system's range of -20 to 19, so a worker that never measured cannot match an
    // expected value.
    int nice = 99;
};

uint32_t WaitThenMeasure(void* arg) {
    auto* probe = static_cast<Probe*>(arg);
    __atomic_store_n(&probe->tid, compat::CurrentThreadId(), __ATOMIC_RELEASE);
    probe->named.Set();
    // Keeps the thread alive while the test renames it and reads its /proc entry.
    probe->go.Wait();
    errno = 0;
    probe->nice = getpriority(PRIO_PROCESS, static_cast<id_t>(compat::CurrentThreadId()));
    return 0;
}

TEST(SetThreadName, AnotherThreadByItsId) {
    Probe probe;
    oxFwPCXenonThread thread;
    ASSERT_TRUE(thread.Create(&WaitThenMeasure, &probe, 4, "worker"));
    probe.named.Wait();
    uint64_t tid = __atomic_load_n(&probe.tid, __ATOMIC_ACQUIRE);
    SetThreadName(tid, "Renamed from outside");
    EXPECT_EQ(SystemThreadName(tid), "Renamed from ou");
    probe.go.Set();
    oxFwPCXenonThread::Join(thread.Handle());
}

TEST(FwThread, PriorityClasses) {
    // On Linux a new thread inherits its creator's nice value, which class 4 is expected to leave
    // alone.
    int creatorNice = getpriority(PRIO_PROCESS, static_cast<id_t>(compat::CurrentThreadId()));
    struct Case {
        uint32_t priorityClass;
        int nice;
    } cases[] = {
        {kFwPriorityIdle, 19},    // idle: the lowest the system has
        {kFwPriorityLowest, 10},  // lowest
        {4, creatorNice},         // above 3: left as created
    };
    for (const Case& c : cases) {
        Probe probe;
        oxFwPCXenonThread thread;
        ASSERT_TRUE(thread.Create(&WaitThenMeasure, &probe, c.priorityClass, "probe"));
        EXPECT_NE(thread.Handle(), 0u);
        probe.go.Set();
        oxFwPCXenonThread::Join(thread.Handle());
        EXPECT_EQ(probe.nice, c.nice) << "class " << c.priorityClass;
        thread.Close();
        EXPECT_EQ(thread.Handle(), 0u);
    }
    oxFwPCXenonThread::Join(0);  // nothing to wait for
}

TEST(FwThread, SecondCreateOnAHeldThreadFails) {
    // Declared before the thread so that it is destroyed after it: the worker uses the probe until
    // it ends.
    Probe probe;
    oxFwPCXenonThread thread;
    ASSERT_TRUE(thread.Create(&WaitThenMeasure, &probe, 4, "first"));
    EXPECT_FALSE(thread.Create(&WaitThenMeasure, &probe, 4, "second"));
    probe.go.Set();
}  // the destructor waits for the thread and closes it

TEST(Stopwatch, MeasuresSeconds) {
    EXPECT_GT(g_StopwatchPeriod, 0.0f);
    oxStopwatch watch;
    ASSERT_TRUE(StopwatchStart(&watch));
    EXPECT_EQ(watch.start, watch.last);
    double now = StopwatchElapsed(&watch);
    EXPECT_GE(now, 0.0);
    EXPECT_LT(now, 0.5);
    compat::SleepMs(20);
    // Allows 1 ms less than the 20 ms sleep.
    EXPECT_GE(StopwatchElapsed(&watch), 0.019);
}

}  // namespace
