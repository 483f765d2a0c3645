#include "compat/sys/sync.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "compat/sys/clock.h"
#include "compat/sys/thread.h"
#include "compat/sys/vmem.h"

namespace {

TEST(Event, ManualResetStaysSetAutoResetReleasesOne) {
    compat::Event manual(true, false);
    EXPECT_FALSE(manual.Wait(0));
    manual.Set();
    EXPECT_TRUE(manual.Wait(0));
    EXPECT_TRUE(manual.Wait(0));
    manual.Reset();
    EXPECT_FALSE(manual.Wait(10));

    compat::Event autoReset(false, true);
    EXPECT_TRUE(autoReset.Wait(0));
    EXPECT_FALSE(autoReset.Wait(0));
}

struct PingPong {
    compat::Event ping{false, false};
    compat::Event pong{false, false};
    std::atomic<int> rounds{0};
};

uint32_t Ponger(void* arg) {
    auto* p = static_cast<PingPong*>(arg);
    for (int i = 0; i < 1000; ++i) {
        p->ping.Wait();
        p->rounds.fetch_add(1);
        p->pong.Set();
    }
    return 42;
}

TEST(Thread, RunsNamedAndReturnsExitCode) {
    PingPong p;
    compat::Thread t;
    ASSERT_TRUE(t.Start(&Ponger, &p, "A thread with a long name"));
    for (int i = 0; i < 1000; ++i) {
        p.ping.Set();
        ASSERT_TRUE(p.pong.Wait(5000));
    }
    uint32_t code = 0;
    ASSERT_TRUE(t.Join(compat::kInfinite, &code));
    EXPECT_EQ(code, 42u);
    EXPECT_EQ(p.rounds.load(), 1000);
    EXPECT_STREQ(t.Name(), "A thread with a long name");
}

uint32_t NameEcho(void* arg) {
    std::strcpy(static_cast<char*>(arg), compat::CurrentThreadName());
    return 0;
}

TEST(Thread, EngineKeepsFullName) {
    char seen[64] = {};
    compat::Thread t;
    ASSERT_TRUE(t.Start(&NameEcho, seen, "oxFramework Thread 12"));
    ASSERT_TRUE(t.Join());
    EXPECT_STREQ(seen, "oxFramework Thread 12");
}

uint32_t Sleeper(void* arg) {
    static_cast<compat::Event*>(arg)->Wait();
    return 0;
}

TEST(Thread, JoinTimesOut) {
    compat::Event release(true, false);
    compat::Thread t;
    ASSERT_TRUE(t.Start(&Sleeper, &release, "sleeper"));
    EXPECT_FALSE(t.Join(20));
    release.Set();
    EXPECT_TRUE(t.Join());
}

TEST(CriticalSection, IsReentrant) {
    compat::CriticalSection cs;
    cs.Enter();
    EXPECT_TRUE(cs.TryEnter());
    cs.Leave();
    cs.Leave();
}

TEST(Semaphore, CountsAndRefusesPastMaximum) {
    compat::Semaphore s(1, 2);
    EXPECT_TRUE(s.Wait(0));
    EXPECT_FALSE(s.Wait(10));
    int32_t previous = -1;
    EXPECT_TRUE(s.Release(2, &previous));
    EXPECT_EQ(previous, 0);
    EXPECT_FALSE(s.Release(1));
    EXPECT_EQ(s.Count(), 2);
}

TEST(Clock, MonotonicWithFrequency) {
    uint64_t a = compat::TickCount();
    compat::SleepMs(5);
    uint64_t b = compat::TickCount();
    EXPECT_GE(b - a, compat::TickFrequency() / 1000 * 4);
}

TEST(VirtualMemory, CommitDecommitReadsZeroAgain) {
    size_t page = compat::PageSize();
    auto* base = static_cast<unsigned char*>(compat::VmReserve(page * 4));
    ASSERT_NE(base, nullptr);
    ASSERT_TRUE(compat::VmCommit(base + page, page));
    base[page] = 0xAB;
    ASSERT_TRUE(compat::VmDecommit(base + page, page));
    ASSERT_TRUE(compat::VmCommit(base + page, page));
    EXPECT_EQ(base[page], 0);
    EXPECT_TRUE(compat::VmRelease(base, page * 4));
}

TEST(VirtualMemoryDeathTest, NoAccessPageFaults) {
    size_t page = compat::PageSize();
    auto* base = static_cast<volatile unsigned char*>(compat::VmReserve(page));
    ASSERT_NE(base, nullptr);
    EXPECT_DEATH(base[0] = 1, "");
    compat::VmRelease(const_cast<unsigned char*>(base), page);
}

}  // namespace
