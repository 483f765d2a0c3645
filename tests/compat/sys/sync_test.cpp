#include "compat/sys/sync.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "compat/sys/clock.h"
#include "compat/sys/thread.h"
#include "compat/sys/vmem.h"
#include "compat/sys/wordwait.h"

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

// Each thread is told its own kernel id, however often it asks, and a forked child its own, not its
// parent's.
TEST(Thread, CurrentThreadIdIsTheCallersOwnAlsoInAForkedChild) {
    const uint64_t mine = compat::CurrentThreadId();
    EXPECT_EQ(mine, static_cast<uint64_t>(syscall(SYS_gettid)));
    EXPECT_EQ(compat::CurrentThreadId(), mine);
    uint64_t other = 0;
    std::thread([&other] {
        other = compat::CurrentThreadId();
        EXPECT_EQ(other, static_cast<uint64_t>(syscall(SYS_gettid)));
    }).join();
    EXPECT_NE(other, mine);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        const bool own = compat::CurrentThreadId() == static_cast<uint64_t>(syscall(SYS_gettid)) &&
                         compat::CurrentThreadId() != mine;
        _exit(own ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "the child was told another thread's id";
}

// A sleep lasts at least what was asked, from under a microsecond to past a whole second.
TEST(Thread, SleepMicrosLastsAtLeastItsTime) {
    for (uint32_t micros : {0u, 1u, 10u, 250u, 1000001u}) {
        const auto start = std::chrono::steady_clock::now();
        compat::SleepMicros(micros);
        const auto slept = std::chrono::steady_clock::now() - start;
        EXPECT_GE(slept, std::chrono::microseconds(micros)) << micros << " us";
        EXPECT_LT(slept, std::chrono::microseconds(micros) + std::chrono::milliseconds(500))
            << micros << " us";
    }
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

// Waiters that sleep (past the spin) are woken: an auto-reset event lets exactly one through per Set, a
// manual-reset one all of them.
TEST(Event, SleepingWaitersAreWokenOneOrAll) {
    for (bool manual : {false, true}) {
        SCOPED_TRACE(manual ? "manual" : "auto");
        compat::Event event(manual, false);
        std::atomic<int> through{0};
        std::vector<std::thread> waiters;
        for (int i = 0; i < 4; ++i)
            waiters.emplace_back([&] {
                event.Wait();
                through.fetch_add(1);
            });
        compat::SleepMs(20);  // long past the spin: they sleep
        EXPECT_EQ(through.load(), 0);
        event.Set();
        if (manual) {
            for (std::thread& t : waiters)
                t.join();
            EXPECT_EQ(through.load(), 4);
            EXPECT_TRUE(event.IsSet());
            continue;
        }
        for (int released = 1; released <= 4; ++released) {
            while (through.load() < released)
                compat::SleepMs(1);
            compat::SleepMs(5);
            EXPECT_EQ(through.load(), released);  // one Set, one waiter
            EXPECT_FALSE(event.IsSet());
            if (released < 4) event.Set();
        }
        for (std::thread& t : waiters)
            t.join();
    }
}

TEST(Event, WaitTimesOutWhenNothingSetsIt) {
    compat::Event event(false, false);
    uint64_t start = compat::TickCount();
    EXPECT_FALSE(event.Wait(30));
    EXPECT_GE(compat::TickCount() - start, compat::TickFrequency() * 29 / 1000);
    std::thread setter([&] {
        compat::SleepMs(10);
        event.Set();
    });
    EXPECT_TRUE(event.Wait(10000));
    setter.join();
}

// Units released one at a time reach sleeping takers; none is lost or taken twice.
TEST(Semaphore, ProducersAndConsumersAcrossThreadsBalance) {
    constexpr int kUnits = 20000;
    compat::Semaphore units(0, kUnits);
    std::atomic<int> taken{0};
    std::atomic<bool> produced{false};
    std::vector<std::thread> takers, producers;
    // A taker stops only once every unit has been released and none came for a while: on a loaded machine
    // a producer may not run for longer than any wait.
    for (int i = 0; i < 3; ++i)
        takers.emplace_back([&] {
            for (;;) {
                if (units.Wait(200))
                    taken.fetch_add(1);
                else if (produced.load())
                    break;
            }
        });
    for (int i = 0; i < 2; ++i)
        producers.emplace_back([&] {
            for (int k = 0; k < kUnits / 2; ++k) {
                ASSERT_TRUE(units.Release());
                if (k % 1000 == 0) compat::SleepMs(1);  // let the takers fall asleep now and then
            }
        });
    for (std::thread& t : producers)
        t.join();
    produced.store(true);
    for (std::thread& t : takers)
        t.join();
    EXPECT_EQ(taken.load(), kUnits);
    EXPECT_EQ(units.Count(), 0);
}

// A unit released while takers sleep always wakes one of them, also when another taker, passing by
// without sleeping, has just taken the unit of the release before (whose wake then found no sleeper).
// Units go one at a time and each must be taken long before the takers' own time-out would find it.
TEST(Semaphore, EveryReleaseReachesASleeperWhileOthersPassBy) {
    constexpr int kRounds = 30000;
    constexpr uint32_t kTakerTimeoutMs = 3000;  // ends a stranded taker's sleep, so the test ends
    constexpr uint64_t kStallMs = 1000;         // far longer than any wake takes
    compat::Semaphore units(0, 100);
    std::atomic<int> taken{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> takers;
    for (int i = 0; i < 3; ++i)
        takers.emplace_back([&] {
            while (!done.load()) {
                if (units.Wait(kTakerTimeoutMs)) taken.fetch_add(1);
            }
        });
    int stalls = 0;
    const uint64_t ticksPerMs = compat::TickFrequency() / 1000;
    for (int round = 1; round <= kRounds && stalls == 0; ++round) {
        ASSERT_TRUE(units.Release());
        const uint64_t start = compat::TickCount();
        while (taken.load() < round) {
            if (compat::TickCount() - start > kStallMs * ticksPerMs) {
                ++stalls;
                break;
            }
            if ((round & 7) == 0) std::this_thread::yield();  // now and then let the takers fall asleep
        }
    }
    EXPECT_EQ(stalls, 0) << "a released unit waited while takers slept";
    done.store(true);
    units.Release(3);
    for (std::thread& t : takers)
        t.join();
}

// Takers that give up after a millisecond, over and over, while units trickle in: a taker whose time
// runs out just as a release counts it must still take that unit, so none is lost or taken twice; the
// count reads 0, never less, while takers sleep, and a release reports the units that were there.
TEST(Semaphore, TimeOutsRacingReleasesKeepTheUnitsExact) {
    constexpr int kUnits = 3000;
    compat::Semaphore units(0, kUnits);
    std::atomic<int> taken{0};
    std::atomic<bool> done{false};
    std::vector<std::thread> takers;
    for (int i = 0; i < 4; ++i)
        takers.emplace_back([&] {
            while (!done.load())
                if (units.Wait(1)) taken.fetch_add(1);
        });
    compat::SleepMs(20);  // the takers are asleep
    EXPECT_EQ(units.Count(), 0);
    int32_t previous = -1;
    ASSERT_TRUE(units.Release(1, &previous));
    EXPECT_EQ(previous, 0);
    for (int k = 1; k < kUnits; ++k) {
        ASSERT_TRUE(units.Release());
        if (k % 64 == 0) compat::SleepMs(1);
    }
    const uint64_t deadline = compat::TickCount() + compat::TickFrequency() * 10;
    while (taken.load() < kUnits && compat::TickCount() < deadline)
        compat::SleepMs(1);
    done.store(true);
    for (std::thread& t : takers)
        t.join();
    EXPECT_EQ(taken.load(), kUnits);
    EXPECT_EQ(units.Count(), 0);
    EXPECT_FALSE(units.Wait(0));
    // The maximum counts the units there, not the sleepers settled before.
    ASSERT_TRUE(units.Release(kUnits));
    EXPECT_FALSE(units.Release(1));
    EXPECT_EQ(units.Count(), kUnits);
}

// Sleeping takers get every unit whether the units come in one release or one by one: a release wakes
// one sleeper itself and each woken taker wakes the next while wakes are owed. A wake lost on the way
// would leave a taker asleep with its unit until its time-out (which then still takes it): every taker
// must be through long before that.
TEST(Semaphore, EverySleeperIsWokenForItsUnitOneReleaseOrMany) {
    constexpr int kTakers = 6;
    constexpr uint32_t kTimeoutMs = 10000;
    for (bool oneRelease : {true, false}) {
        SCOPED_TRACE(oneRelease ? "one release of every unit" : "a release per unit");
        for (int round = 0; round < 20; ++round) {
            compat::Semaphore units(0, kTakers);
            std::atomic<int> took{0};
            std::vector<std::thread> takers;
            for (int i = 0; i < kTakers; ++i)
                takers.emplace_back([&] {
                    if (units.Wait(kTimeoutMs)) took.fetch_add(1);
                });
            compat::SleepMs(5);  // long past the spin: they sleep
            const auto released = std::chrono::steady_clock::now();
            if (oneRelease) {
                ASSERT_TRUE(units.Release(kTakers));
            } else {
                for (int i = 0; i < kTakers; ++i)
                    ASSERT_TRUE(units.Release());
            }
            for (std::thread& t : takers)
                t.join();
            const auto waited = std::chrono::steady_clock::now() - released;
            ASSERT_EQ(took.load(), kTakers);
            ASSERT_LT(waited, std::chrono::milliseconds(kTimeoutMs / 2))
                << "a taker slept until its time-out";
            EXPECT_EQ(units.Count(), 0);
        }
    }
}

// A waiter's spin lasts its time, whatever one pause costs on the processor: the median of a few spins
// lies between half and a hundred times kSpinMicros (a thread switched out mid-spin only lengthens the
// odd one).
TEST(SpinWait, LastsAboutItsTime) {
    EXPECT_EQ(compat::SpinTicks(), compat::SpinTicks());  // measured once
    std::vector<double> micros;
    for (int i = 0; i < 21; ++i) {
        const auto start = std::chrono::steady_clock::now();
        for (compat::SpinWait spin; spin.Pause();) {
        }
        micros.push_back(
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(micros.begin(), micros.end());
    EXPECT_GE(micros[10], compat::kSpinMicros * 0.5);
    EXPECT_LE(micros[10], compat::kSpinMicros * 100.0);
}

// The lock excludes: a plain counter changed under it by several threads adds up (the race detector
// watches the same counter in its build), and the holder may enter again; so does a lock that spins
// longer before sleeping, whose waiter still sleeps and is woken when the holder keeps it past the spin.
TEST(CriticalSection, ExcludesOtherThreadsAndReenters) {
    for (uint32_t spins : {1u, compat::kBusyLockSpins}) {
        SCOPED_TRACE(spins);
        compat::CriticalSection cs(spins);
        int64_t counter = 0;
        std::vector<std::thread> threads;
        for (int i = 0; i < 4; ++i)
            threads.emplace_back([&] {
                for (int k = 0; k < 50000; ++k) {
                    compat::ScopedLock outer(cs);
                    compat::ScopedLock inner(cs);
                    ++counter;
                }
            });
        for (std::thread& t : threads)
            t.join();
        EXPECT_EQ(counter, 200000);
        std::thread other([&] {
            EXPECT_TRUE(cs.TryEnter());
            cs.Leave();
        });
        other.join();
        cs.Enter();
        std::thread blocked([&] { EXPECT_FALSE(cs.TryEnter()); });
        blocked.join();
        // Held far past any spin: the waiter sleeps, and gets the lock once it is left.
        std::atomic<bool> entered{false};
        std::thread waiter([&] {
            compat::ScopedLock hold(cs);
            entered = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        EXPECT_FALSE(entered.load());
        cs.Leave();
        waiter.join();
        EXPECT_TRUE(entered.load());
    }
}

TEST(AwaitWordChange, SleeperIsWokenByTheChange) {
    std::atomic<uint32_t> word{7};
    std::atomic<uint32_t> sleepers{0};
    std::thread waiter([&] { compat::AwaitWordChange(word, 7, sleepers); });
    while (sleepers.load() == 0)
        compat::SleepMs(1);
    word.store(8, std::memory_order_seq_cst);
    compat::WakeWordWaiters(word, sleepers);
    waiter.join();
    EXPECT_EQ(sleepers.load(), 0u);
}

// Two threads hand a turn to and fro through two words, each changed with the light-fenced store and
// waited for with AwaitWordChange; a wake lost between a store and a sleeper would hang the test. Now
// and then the player pauses before its move, so that the other side has gone to sleep and the
// sleeping path is taken as well as the spinning one.
TEST(AwaitWordChange, LightStoreNeverMissesASleeper) {
    constexpr uint32_t kTurns = 4000;
    std::atomic<uint32_t> words[2] = {0, 0};
    std::atomic<uint32_t> sleepers[2] = {0, 0};
    // words[k] holds the last turn thread k played (0 before any); thread 0 plays the odd turns.
    auto run = [&](int me) {
        int other = 1 - me;
        for (uint32_t turn = 1 + me; turn <= kTurns; turn += 2) {
            // Wait until the other thread has played the turn before this one.
            for (;;) {
                uint32_t seen = words[other].load(std::memory_order_acquire);
                if (seen + 1 >= turn) break;
                compat::AwaitWordChange(words[other], seen, sleepers[other]);
            }
            if (turn % 64 < 2) compat::SleepMs(1);
            compat::StoreWordAndWake(words[me], turn, sleepers[me]);
        }
    };
    std::thread a(run, 0);
    std::thread b(run, 1);
    a.join();
    b.join();
    EXPECT_EQ(words[0].load() + words[1].load(), 2 * kTurns - 1);
    EXPECT_EQ(sleepers[0].load() + sleepers[1].load(), 0u);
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
