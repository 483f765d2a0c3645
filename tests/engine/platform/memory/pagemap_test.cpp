#include "engine/platform/memory/pagemap.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace {

const void* At(uint64_t address) {
    return reinterpret_cast<const void*>(static_cast<uintptr_t>(address));
}

constexpr uint64_t kPage = 4096;
constexpr uint64_t kWindow = uint64_t{1} << 24;    // the bytes one leaf covers
constexpr uint64_t kRootStep = uint64_t{1} << 36;  // the bytes one middle covers

struct Stretch {
    uint64_t base;
    uint64_t bytes;
    uintptr_t word;
};

// Stretches that end on, start on and straddle the edges of leaves and middles, side by side.
const Stretch kStretches[] = {
    {5 * kWindow - 3 * kPage, 3 * kPage, 0x1000},        // ends on a leaf's edge
    {5 * kWindow, kPage, 0x2000},                        // the next leaf's first page
    {9 * kWindow - kPage, 2 * kPage, 0x3001},            // straddles two leaves
    {3 * kRootStep - 2 * kWindow, 5 * kWindow, 0x4002},  // straddles two middles
    {0x7ffffffff000, kPage, 0x5003},                     // the span's last page
};

TEST(PageMap, EveryPageOfAStretchMapsToItsWordAndNoOtherPageDoes) {
    CPageMap map;
    EXPECT_EQ(map.Find(At(5 * kWindow)), 0u);
    for (const Stretch& s : kStretches) {
        ASSERT_TRUE(map.Prepare(At(s.base), s.bytes));
        map.Set(At(s.base), s.bytes, s.word);
    }
    for (const Stretch& s : kStretches) {
        for (uint64_t off = 0; off < s.bytes; off += kPage / 2)
            EXPECT_EQ(map.Find(At(s.base + off)), s.word) << std::hex << s.base + off;
        EXPECT_EQ(map.Find(At(s.base + s.bytes - 1)), s.word);
        // The pages beside the stretch belong to no stretch, but where two stretches meet.
        if (s.base != 5 * kWindow) {
            EXPECT_EQ(map.Find(At(s.base - 1)), 0u) << std::hex << s.base;
        }
        if (s.base + s.bytes != 5 * kWindow) {
            EXPECT_EQ(map.Find(At(s.base + s.bytes)), 0u) << std::hex << s.base;
        }
    }
    // Released: its pages map to nothing, its neighbours' stay.
    map.Set(At(kStretches[0].base), kStretches[0].bytes, 0);
    EXPECT_EQ(map.Find(At(kStretches[0].base)), 0u);
    EXPECT_EQ(map.Find(At(kStretches[0].base + kStretches[0].bytes - 1)), 0u);
    EXPECT_EQ(map.Find(At(kStretches[1].base)), kStretches[1].word);
    // The nodes are made once and kept: preparing a stretch again makes none.
    const uint64_t nodes = map.NodeBytes();
    EXPECT_GT(nodes, 0u);
    EXPECT_TRUE(map.Prepare(At(kStretches[0].base), kStretches[0].bytes));
    EXPECT_EQ(map.NodeBytes(), nodes);
}

TEST(PageMap, AddressesBeyondTheSpanAreRefusedAndFindNothing) {
    CPageMap map;
    EXPECT_FALSE(map.Prepare(At(uint64_t{1} << 47), kPage));
    EXPECT_FALSE(map.Prepare(At((uint64_t{1} << 47) - kPage), 2 * kPage));
    EXPECT_EQ(map.Find(At(uint64_t{1} << 47)), 0u);
    EXPECT_EQ(map.Find(At(~uint64_t{0})), 0u);
    EXPECT_TRUE(map.Prepare(At(kPage), 0));
}

// A map of 64 KiB pages (the range allocators' directory): every address of a block maps to the word of
// the stretch that covers any of it, and the leaves and middles still split where their spans end.
TEST(PageMap, LargePagesMapWholeBlocksAtTheEdgesOfLeavesAndMiddles) {
    using Map = TPageMap<16>;
    constexpr uint64_t kBlock = uint64_t{1} << 16;
    constexpr uint64_t kLeafSpan = kBlock << Map::kLeafBits;
    constexpr uint64_t kMidSpan = kLeafSpan << Map::kMidBits;
    const Stretch stretches[] = {
        {3 * kLeafSpan - 2 * kBlock, 2 * kBlock, 0x1000},   // ends on a leaf's edge
        {3 * kLeafSpan + 5 * kBlock, kBlock / 16, 0x2000},  // a stretch smaller than its block
        {7 * kLeafSpan - kBlock, 2 * kBlock, 0x3001},       // straddles two leaves
        {2 * kMidSpan - kLeafSpan, 3 * kLeafSpan, 0x4002},  // straddles two middles
        {(uint64_t{1} << 47) - kBlock, kBlock, 0x5003},     // the span's last block
    };
    Map map;
    for (const Stretch& s : stretches) {
        ASSERT_TRUE(map.Prepare(At(s.base), s.bytes));
        map.Set(At(s.base), s.bytes, s.word);
    }
    for (const Stretch& s : stretches) {
        const uint64_t end = (s.base + s.bytes + kBlock - 1) / kBlock * kBlock;  // the block's end
        for (uint64_t at = s.base; at < end; at += kBlock / 4)
            EXPECT_EQ(map.Find(At(at)), s.word) << std::hex << at;
        EXPECT_EQ(map.Find(At(end - 1)), s.word);
        EXPECT_EQ(map.Find(At(s.base - 1)), 0u) << std::hex << s.base;
        if (end < (uint64_t{1} << 47)) {
            EXPECT_EQ(map.Find(At(end)), 0u) << std::hex << end;
        }
    }
    map.Set(At(stretches[2].base), stretches[2].bytes, 0);
    EXPECT_EQ(map.Find(At(stretches[2].base)), 0u);
    EXPECT_EQ(map.Find(At(stretches[2].base + kBlock)), 0u);
    EXPECT_EQ(map.Find(At(stretches[1].base)), stretches[1].word);
    EXPECT_FALSE(map.Prepare(At(uint64_t{1} << 47), kBlock));
    EXPECT_EQ(map.Find(At(uint64_t{1} << 47)), 0u);
}

// Readers look pointers up while one writer sets and clears stretches all around: a stretch that stays
// set is always found, and a stretch announced as set (a flag stored after the map) is found at once.
TEST(PageMap, ReadersWithoutALockSeeStretchesAsTheWriterLeavesThem) {
    CPageMap map;
    const uint64_t steady = 40 * kWindow;
    ASSERT_TRUE(map.Prepare(At(steady), 16 * kPage));
    map.Set(At(steady), 16 * kPage, 0x7770);
    constexpr int kRounds = 3000;
    std::atomic<int> published{-1};
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    auto base = [](int round) { return 41 * kWindow + static_cast<uint64_t>(round % 700) * 3 * kWindow / 2; };
    std::vector<std::thread> readers;
    // The readers give their processor up every few dozen looks: on two processors three readers that
    // never did held the writer off for whole time slices, and its 3,000 rounds took 44 s.
    for (int r = 0; r < 3; ++r)
        readers.emplace_back([&] {
            for (uint32_t look = 1; !done.load(std::memory_order_acquire); ++look) {
                if (look % 64 == 0) std::this_thread::yield();
                if (map.Find(At(steady + 5 * kPage + 17)) != 0x7770) wrong.fetch_add(1);
                const int round = published.load(std::memory_order_acquire);
                if (round >= 0 &&
                    map.Find(At(base(round) + kPage)) != static_cast<uintptr_t>(round + 1) * 16) {
                    // Cleared since, if the writer has moved on: only then may it be missing.
                    if (published.load(std::memory_order_acquire) == round) wrong.fetch_add(1);
                }
            }
        });
    for (int round = 0; round < kRounds; ++round) {
        const uint64_t b = base(round);
        ASSERT_TRUE(map.Prepare(At(b), 2 * kPage));
        map.Set(At(b), 2 * kPage, static_cast<uintptr_t>(round + 1) * 16);
        published.store(round, std::memory_order_release);
        for (int k = 0; k < 3; ++k)
            std::this_thread::yield();
        published.store(-1, std::memory_order_release);
        map.Set(At(b), 2 * kPage, 0);
    }
    done.store(true, std::memory_order_release);
    for (std::thread& t : readers)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(map.Find(At(base(kRounds - 1) + kPage)), 0u);
}

}  // namespace
