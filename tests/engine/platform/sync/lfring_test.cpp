#include "engine/platform/sync/lfring.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace {

void* Tagged(uint64_t value) {
    return reinterpret_cast<void*>(value << 1);
}
uint64_t Untag(void* pointer) {
    return reinterpret_cast<uint64_t>(pointer) >> 1;
}

TEST(CeilLog2Min2, SmallestBitCountOfAtLeastTwo) {
    struct Case {
        uint64_t count;
        uint32_t bits;
    };
    for (Case c : {Case{0, 2}, Case{1, 2}, Case{4, 2}, Case{5, 3}, Case{16384, 14}, Case{16385, 15},
                   Case{uint64_t{1} << 31, 31}, Case{(uint64_t{1} << 31) + 1, 0}})
        EXPECT_EQ(CeilLog2Min2(c.count), c.bits) << c.count;
}

TEST(LFRing, UninitialisedRingRefusesEverything) {
    oxGfxLFRing ring;
    EXPECT_FALSE(ring.Push(Tagged(1)));
    EXPECT_EQ(ring.Pop(), nullptr);
    EXPECT_FALSE(ring.Init(0));  // the answer of CeilLog2Min2 for an oversized request
    EXPECT_FALSE(ring.Push(Tagged(1)));
}

TEST(LFRing, RefusesNullAndOddPointers) {
    oxGfxLFRing ring;
    ASSERT_TRUE(ring.Init(2));
    EXPECT_FALSE(ring.Push(nullptr));
    EXPECT_FALSE(ring.Push(reinterpret_cast<void*>(uintptr_t{0x1001})));
    EXPECT_EQ(ring.Count(), 0u);
}

// A full ring refuses a push and takes it after one pop, across the 2^32 wrap of its indices.
class LFRingFromIndex : public testing::TestWithParam<uint32_t> {};

TEST_P(LFRingFromIndex, FullRingRefusesUntilOnePopFifoOrder) {
    oxGfxLFRing ring;
    ASSERT_TRUE(ring.Init(CeilLog2Min2(4), GetParam()));
    ASSERT_EQ(ring.Capacity(), 4u);
    uint64_t next = 1, expected = 1;
    for (int round = 0; round < 12; ++round) {  // three full laps of the ring, and the wrap of the indices
        while (ring.Push(Tagged(next)))
            ++next;
        EXPECT_EQ(ring.Count(), 4u);
        EXPECT_FALSE(ring.Push(Tagged(next)));
        EXPECT_EQ(Untag(ring.Pop()), expected++);
        EXPECT_TRUE(ring.Push(Tagged(next++)));
        EXPECT_FALSE(ring.Push(Tagged(next)));
        for (int i = 0; i < 2; ++i)
            EXPECT_EQ(Untag(ring.Pop()), expected++);
    }
    while (void* p = ring.Pop())
        EXPECT_EQ(Untag(p), expected++);
    EXPECT_EQ(expected, next);
}

INSTANTIATE_TEST_SUITE_P(Indices, LFRingFromIndex, testing::Values(0u, 0xFFFFFFF0u, 0xFFFFFFFEu));

TEST(LFRing, KeepFreeSlotsStayForPushesThatAskForNone) {
    oxGfxLFRing ring;
    ASSERT_TRUE(ring.Init(2));
    EXPECT_TRUE(ring.Push(Tagged(1), 2));
    EXPECT_TRUE(ring.Push(Tagged(2), 2));
    EXPECT_FALSE(ring.Push(Tagged(3), 2));  // two slots left, both kept
    EXPECT_TRUE(ring.Push(Tagged(3)));
    EXPECT_TRUE(ring.Push(Tagged(4)));
    EXPECT_FALSE(ring.Push(Tagged(5)));
    EXPECT_FALSE(ring.Push(Tagged(5), 4));  // asking to keep the whole ring never succeeds
}

// Tagged values: producer in the high bits, sequence (from 1) in the low 32 bits.
std::vector<std::thread> StartProducers(oxGfxLFRing& ring, int producers, uint64_t perProducer) {
    std::vector<std::thread> threads;
    for (int p = 0; p < producers; ++p)
        threads.emplace_back([&ring, p, perProducer] {
            for (uint64_t seq = 1; seq <= perProducer; ++seq)
                while (!ring.Push(Tagged(uint64_t(p) << 32 | seq)))
                    std::this_thread::yield();
        });
    return threads;
}

TEST(LFRingThreads, FourProducersFourConsumersDeliverEveryPointerOnce) {
    constexpr int kThreads = 4;
    constexpr uint64_t kPerProducer = 250000;
    constexpr uint64_t kTotal = kPerProducer * kThreads;
    oxGfxLFRing ring;
    ASSERT_TRUE(ring.Init(CeilLog2Min2(64)));  // small, so that the ring wraps and fills all the time
    std::atomic<uint64_t> consumed{0};
    std::vector<std::vector<uint64_t>> received(kThreads);
    std::vector<std::thread> consumers;
    for (int c = 0; c < kThreads; ++c)
        consumers.emplace_back([&, c] {
            while (consumed.load() < kTotal) {
                if (void* p = ring.Pop()) {
                    received[c].push_back(Untag(p));
                    consumed.fetch_add(1);
                } else {
                    std::this_thread::yield();
                }
            }
        });
    std::vector<std::thread> producers = StartProducers(ring, kThreads, kPerProducer);
    for (auto& t : producers)
        t.join();
    for (auto& t : consumers)
        t.join();

    std::vector<std::vector<bool>> seen(kThreads, std::vector<bool>(kPerProducer + 1));
    uint64_t count = 0;
    for (const auto& values : received)
        for (uint64_t v : values) {
            uint64_t producer = v >> 32, seq = v & 0xFFFFFFFF;
            ASSERT_LT(producer, uint64_t(kThreads));
            ASSERT_TRUE(seq >= 1 && seq <= kPerProducer);
            ASSERT_FALSE(seen[producer][seq]) << "delivered twice: " << producer << "/" << seq;
            seen[producer][seq] = true;
            ++count;
        }
    EXPECT_EQ(count, kTotal);
    EXPECT_EQ(ring.Pop(), nullptr);
}

TEST(LFRingThreads, OneConsumerSeesEachProducersItemsInOrder) {
    constexpr int kProducers = 4;
    constexpr uint64_t kPerProducer = 50000;
    oxGfxLFRing ring;
    ASSERT_TRUE(ring.Init(CeilLog2Min2(64)));
    std::vector<std::thread> producers = StartProducers(ring, kProducers, kPerProducer);
    std::vector<uint64_t> last(kProducers, 0);
    uint64_t count = 0, outOfOrder = 0;
    while (count < kPerProducer * kProducers) {
        void* p = ring.Pop();
        if (!p) {
            std::this_thread::yield();
            continue;
        }
        uint64_t v = Untag(p), producer = v >> 32, seq = v & 0xFFFFFFFF;
        if (seq != last[producer] + 1) ++outOfOrder;
        last[producer] = seq;
        ++count;
    }
    for (auto& t : producers)
        t.join();
    EXPECT_EQ(outOfOrder, 0u);
    for (uint64_t l : last)
        EXPECT_EQ(l, kPerProducer);
}

}  // namespace
