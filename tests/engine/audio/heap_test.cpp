#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "tests/engine/audio/audio_fixture.h"

namespace zorva::test {
namespace {

using AudioHeap = AudioTest;

TEST_F(AudioHeap, InitWithoutAHeapFailsAndMakesNothing) {
    oxAudioHeapInit(nullptr);
    EXPECT_EQ(g_oxAudio.Init(), 4u);
    EXPECT_EQ(g_oxAudio.output, nullptr);
    EXPECT_EQ(g_oxAudio.codecManager, nullptr);
    EXPECT_FALSE(g_oxAudio.initialised);
}

TEST_F(AudioHeap, AnAlignedRegionIsOneFreeBlock) {
    oxAudioHeapStats heap = oxAudioHeapState();
    EXPECT_EQ(heap.total, 5242752u);
    EXPECT_EQ(heap.total - heap.used, 5242752u);
    EXPECT_EQ(oxAudioHeapRecordCount(kAudioBlockFree), 1u);
    EXPECT_EQ(oxAudioHeapRecordCount(kAudioBlockUnused), kAudioHeapRecords - 1);
    // A region that is not aligned starts at its first 128-byte bound.
    oxAudioHeapInit(HeapRegion() + 5);
    EXPECT_EQ(oxAudioHeapState().total, 5242752u);  // the end moves by as much
    char* first = static_cast<char*>(oxAudioAlloc(1));
    EXPECT_EQ(first, HeapRegion() + 128);
}

TEST_F(AudioHeap, BlocksAreWholeGranulesAndExactFitsDoNotSplit) {
    void* one = oxAudioAlloc(1);
    ASSERT_NE(one, nullptr);
    EXPECT_EQ(oxAudioHeapState().used, 128u);
    EXPECT_EQ(oxAudioHeapState().allocations, 1u);
    EXPECT_EQ(oxAudioAlloc(0), nullptr);
    void* second = oxAudioAlloc(129);
    EXPECT_EQ(static_cast<char*>(second) - static_cast<char*>(one), 128);
    EXPECT_EQ(oxAudioHeapState().used, 384u);

    // Free the first block and take exactly its size again: the same block, no split.
    oxAudioFree(one);
    const uint32_t records = kAudioHeapRecords - oxAudioHeapRecordCount(kAudioBlockUnused);
    EXPECT_EQ(oxAudioAlloc(128), one);
    EXPECT_EQ(kAudioHeapRecords - oxAudioHeapRecordCount(kAudioBlockUnused), records);
    // Too large for the heap.
    EXPECT_EQ(oxAudioAlloc(kAudioHeapSize), nullptr);
}

TEST_F(AudioHeap, FreeingBetweenTwoFreeBlocksMergesAllThree) {
    void* a = oxAudioAlloc(128);
    void* b = oxAudioAlloc(256);
    void* c = oxAudioAlloc(384);
    void* d = oxAudioAlloc(128);  // keeps the rest apart from c
    ASSERT_TRUE(a && b && c && d);
    oxAudioFree(a);
    oxAudioFree(c);
    EXPECT_EQ(oxAudioHeapRecordCount(kAudioBlockFree), 3u);  // a, c and the rest
    const uint32_t unused = oxAudioHeapRecordCount(kAudioBlockUnused);
    oxAudioFree(b);
    EXPECT_EQ(oxAudioHeapRecordCount(kAudioBlockFree), 2u);
    EXPECT_EQ(oxAudioHeapRecordCount(kAudioBlockUnused), unused + 2);
    // The merged block serves 768 bytes from a's address.
    EXPECT_EQ(oxAudioAlloc(768), a);
    oxAudioFree(d);
    oxAudioFree(a);
    EXPECT_EQ(oxAudioHeapRecordCount(kAudioBlockFree), 1u);
    EXPECT_EQ(oxAudioHeapState().used, 0u);
}

TEST_F(AudioHeap, ForeignPointersAreIgnored) {
    void* a = oxAudioAlloc(300);
    int local = 0;
    oxAudioFree(&local);
    oxAudioFree(static_cast<char*>(a) + 128);
    oxAudioFree(nullptr);
    EXPECT_EQ(oxAudioHeapState().allocations, 1u);
    oxAudioFree(a);
    oxAudioFree(a);  // twice
    EXPECT_EQ(oxAudioHeapState().allocations, 0u);
    EXPECT_EQ(oxAudioHeapState().used, 0u);
}

// With every record in use a large free block is handed out whole.
TEST_F(AudioHeap, WithoutAnUnusedRecordTheBlockIsHandedOutWhole) {
    std::vector<void*> blocks;
    for (uint32_t i = 0; i + 1 < kAudioHeapRecords; ++i)
        blocks.push_back(oxAudioAlloc(128));
    EXPECT_EQ(oxAudioHeapRecordCount(kAudioBlockUnused), 0u);
    const uint32_t before = oxAudioHeapState().used;
    ASSERT_NE(oxAudioAlloc(128), nullptr);
    EXPECT_EQ(oxAudioHeapState().used, oxAudioHeapState().total);
    EXPECT_GT(oxAudioHeapState().used - before, 128u);
    EXPECT_EQ(oxAudioAlloc(1), nullptr);
}

// The library starts on the heap and gives back everything at Term; a second Init needs the heap again.
TEST_F(AudioHeap, TermClosesTheHeapUntilItIsSetUpAgain) {
    ASSERT_EQ(g_oxAudio.Init(), 0u);
    EXPECT_TRUE(g_oxAudio.initialised);
    EXPECT_NE(g_oxAudio.output, nullptr);
    EXPECT_NE(g_oxAudio.codecManager, nullptr);
    // The PCM, MS-ADPCM and MP3 codecs in the first three slots.
    EXPECT_NE(g_oxAudio.codecManager->codecs[2], nullptr);
    EXPECT_EQ(g_oxAudio.codecManager->codecs[3], nullptr);
    EXPECT_GT(oxAudioHeapState().used, 0u);
    g_oxAudio.Term();
    EXPECT_EQ(g_oxAudio.output, nullptr);
    EXPECT_EQ(oxAudioHeapState().used, 0u);
    EXPECT_EQ(g_oxAudio.Init(), 4u);
    oxAudioHeapInit(HeapRegion());
    EXPECT_EQ(g_oxAudio.Init(), 0u);
}

// The table walk as written: records in table order, first fit, the first unused record for a split, and
// the first free neighbour in table order absorbing a freed block, again and again.
class TableWalkHeap {
  public:
    explicit TableWalkHeap(uint32_t total) : records_(kAudioHeapRecords) { records_[0] = {0, total, 1}; }
    int64_t Alloc(uint32_t size) {
        const uint32_t wanted = (size + 127) & ~127u;
        for (Record& r : records_) {
            if (r.state != 1 || r.size < wanted) continue;
            if (r.size - wanted >= 128) {
                for (Record& rest : records_) {
                    if (rest.state != 0) continue;
                    rest = {r.offset + wanted, r.size - wanted, 1};
                    r.size = wanted;
                    break;
                }
            }
            r.state = 2;
            return r.offset;
        }
        return -1;
    }
    void Free(uint32_t offset) {
        for (Record& f : records_) {
            if (f.state != 2 || f.offset != offset) continue;
            f.state = 1;
            Merge(&f);
            return;
        }
    }

  private:
    struct Record {
        uint32_t offset = 0, size = 0, state = 0;
    };
    void Merge(Record* f) {
        for (Record& r : records_) {
            if (&r == f || r.state != 1) continue;
            if (r.offset == f->offset + f->size) {
                r.offset = f->offset;
                r.size += f->size;
                *f = {};
                return Merge(&r);
            }
            if (r.offset + r.size == f->offset) {
                r.size += f->size;
                *f = {};
                return Merge(&r);
            }
        }
    }
    std::vector<Record> records_;
};

// Thousands of allocations and frees of mixed sizes give the addresses the table walk gives, with the
// record table full at times.
TEST_F(AudioHeap, AddressesAreThoseOfTheTableWalk) {
    TableWalkHeap model(oxAudioHeapState().total);
    char* base = HeapRegion();
    std::vector<uint32_t> live;
    uint32_t seed = 7;
    auto next = [&] {
        seed = seed * 214013 + 2531011;
        return (seed >> 16) & 0x7FFF;
    };
    for (int step = 0; step < 40000; ++step) {
        const bool allocate = live.empty() || next() % 100 < (live.size() < 7000 ? 60u : 30u);
        if (allocate) {
            const uint32_t size = 1 + next() % (next() % 8 == 0 ? 8000 : 600);
            void* p = oxAudioAlloc(size);
            const int64_t expected = model.Alloc(size);
            ASSERT_EQ(p ? static_cast<char*>(p) - base : -1, expected) << "step " << step;
            if (p) live.push_back(uint32_t(expected));
        } else {
            const size_t at = next() % live.size();
            oxAudioFree(base + live[at]);
            model.Free(live[at]);
            live[at] = live.back();
            live.pop_back();
        }
    }
    for (uint32_t offset : live)
        oxAudioFree(base + offset);
    EXPECT_EQ(oxAudioHeapState().used, 0u);
    EXPECT_EQ(oxAudioHeapRecordCount(kAudioBlockFree), 1u);
}

TEST_F(AudioHeap, ARateOfZeroIsRefused) {
    g_oxAudio.config.sampleRate = 0;
    ASSERT_EQ(g_oxAudio.Init(), 0u);
    EXPECT_EQ(g_oxAudio.currentRate, 48000);
}

TEST(AudioTiming, APassSleepsWhatIsLeftOf512Frames) {
    EXPECT_EQ(oxAudioSleepMilliseconds(oxAudioPassSleepSeconds(0.004f, 48000)), 6u);
    EXPECT_EQ(oxAudioSleepMilliseconds(oxAudioPassSleepSeconds(0.0f, 48000)), 10u);
    EXPECT_EQ(oxAudioPassSleepSeconds(0.02f, 48000), 0.0f);
    EXPECT_EQ(oxAudioSleepMilliseconds(-1.0f), 0u);
    EXPECT_EQ(oxAudioDrainMilliseconds(48000, 48000), 1000u);
    EXPECT_EQ(oxAudioDrainMilliseconds(300, 48000), 6u);
}

}  // namespace
}  // namespace zorva::test
