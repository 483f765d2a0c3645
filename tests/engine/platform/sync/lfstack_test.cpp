#include "engine/platform/sync/lfstack.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

// A pop that read the head, was held up while other threads popped its top and its successor and pushed
// the top back over a new successor, must fail when it resumes, however many changes went by: a 16-bit
// change count would have wrapped here and linked the successor that is now in use.
TEST(LFStack, APopHeldUpAcrossManyChangesFailsInsteadOfLinkingAStaleSuccessor) {
    alignas(8) uint64_t a = 0, b = 0, c = 0;
    oxGfxLFStack stack;
    stack.Push(&a);
    stack.Push(&b);
    oxGfxLFStack::Head seen = stack.Load();  // top b, b links to a
    ASSERT_EQ(seen.top, &b);

    EXPECT_EQ(stack.Pop(), &b);
    EXPECT_EQ(stack.Pop(), &a);  // a is in use from here on
    stack.Push(&c);
    stack.Push(&b);  // b on top again, now over c
    for (int i = 0; i < 32766; ++i) {
        ASSERT_EQ(stack.Pop(), &b);
        stack.Push(&b);
    }
    oxGfxLFStack::Head now = stack.Load();
    EXPECT_EQ(now.top, &b);
    EXPECT_EQ(now.changes, seen.changes + 65536);  // what a 16-bit count would have taken for the same

    oxGfxLFStack::Head stale = seen;
    void* taken = nullptr;
    EXPECT_FALSE(stack.TryPop(stale, &taken));
    EXPECT_EQ(stale.top, now.top);
    EXPECT_EQ(stale.changes, now.changes);
    EXPECT_TRUE(stack.TryPop(stale, &taken));  // with the current head it succeeds
    EXPECT_EQ(taken, &b);
    EXPECT_EQ(stack.Pop(), &c);
    EXPECT_EQ(stack.Pop(), nullptr);
    EXPECT_TRUE(stack.Empty());
}

TEST(LFStack, ClearEmptiesAndCountsAsAChange) {
    alignas(8) uint64_t a = 0;
    oxGfxLFStack stack;
    stack.Push(&a);
    oxGfxLFStack::Head before = stack.Load();
    stack.Clear();
    EXPECT_TRUE(stack.Empty());
    void* taken = &a;
    EXPECT_FALSE(stack.TryPop(before, &taken));
    EXPECT_TRUE(stack.TryPop(before, &taken));
    EXPECT_EQ(taken, nullptr);
}

// Threads take elements and give them back all the time; every element stays owned by one thread at a
// time (an element taken twice at once would show as a count above 1).
TEST(LFStackThreads, EachElementHasOneOwnerAtATime) {
    constexpr int kThreads = 4;
    constexpr int kElements = 8;
    constexpr int kRounds = 100000;
    struct alignas(8) Element {
        uint64_t link;
        std::atomic<int> owners{0};
    };
    std::vector<Element> elements(kElements);
    oxGfxLFStack stack;
    for (Element& e : elements)
        stack.Push(&e);
    std::atomic<int> doubleOwned{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                auto* e = static_cast<Element*>(stack.Pop());
                if (!e) continue;
                if (e->owners.fetch_add(1) != 0) doubleOwned.fetch_add(1);
                e->owners.fetch_sub(1);
                stack.Push(e);
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_EQ(doubleOwned.load(), 0);
    int count = 0;
    while (stack.Pop())
        ++count;
    EXPECT_EQ(count, kElements);
}

}  // namespace
