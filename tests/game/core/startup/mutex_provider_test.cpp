/*
 * Checks a fixed pool that hands out mutexes as untyped pointers, first for its order and its
 * empty cases, then for the locking itself under four threads. Create fills the pool and must come
 * before Acquire; Release puts a mutex back for reuse, and Destroy ends the pool.
 */
#include "game/core/startup/mutex_provider.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace {

TEST(MutexProvider, HandsOutFromTheFrontAndTakesBackAtTheEnd) {
    CMutexProvider provider;
    EXPECT_FALSE(provider.Exists());
    EXPECT_EQ(provider.Acquire(), nullptr);
    ASSERT_TRUE(provider.Create(3));
    EXPECT_TRUE(provider.Exists());
    void* a = provider.Acquire();
    void* b = provider.Acquire();
    void* c = provider.Acquire();
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(static_cast<char*>(b) - static_cast<char*>(a), sizeof(CCriticalSectionMutex));  // array order
    EXPECT_EQ(static_cast<char*>(c) - static_cast<char*>(b), sizeof(CCriticalSectionMutex));
    EXPECT_EQ(provider.Acquire(), nullptr);
    // Going back as b, then a, they come out again as b, then a: a queue, not a stack. Releasing
    // null adds nothing, as the empty pool afterwards shows.
    provider.Release(b);
    provider.Release(a);
    provider.Release(nullptr);
    EXPECT_EQ(provider.Acquire(), b);
    EXPECT_EQ(provider.Acquire(), a);
    EXPECT_EQ(provider.Acquire(), nullptr);
    provider.Destroy();
    EXPECT_FALSE(provider.Exists());
    EXPECT_FALSE(provider.Create(0));
}

TEST(MutexProvider, MutexesAreReentrantLocks) {
    CMutexProvider provider;
    ASSERT_TRUE(provider.Create(1));
    // The untyped pointer goes back to its own class before it goes to the base, since a base may
    // lie at another address within the object.
    auto* mutex = static_cast<CAcquireRelease*>(static_cast<CCriticalSectionMutex*>(provider.Acquire()));
    int counter = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 1000; ++i) {
                EXPECT_EQ(mutex->Acquire(), mutex);
                mutex->Acquire();  // the holder may enter again
                // A plain int, so the exact total of 4000 depends on the mutex keeping the threads
                // apart.
                ++counter;
                mutex->Release();
                mutex->Release();
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(counter, 4000);
}

}  // namespace
