#include "engine/platform/sync/ringbuffer.h"

#include <gtest/gtest.h>
#include <sanitizer/asan_interface.h>

#include <cstdint>

#include "tests/engine/platform/sync/report_capture.h"

namespace {

TEST(RingBuffer, ABlockThatFillsTheRingLeavesNoRoom) {
    oxGfxRingBuffer ring;
    ASSERT_TRUE(ring.Init(64));
    void* block = ring.Allocate(56);  // 56 bytes and the header fill the 64 exactly
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % oxGfxRingBuffer::kAlignment, 0u);
    EXPECT_EQ(ring.WriteOffset(), 0u);
    EXPECT_EQ(ring.FreeBytes(), 0u);
    EXPECT_EQ(ring.Allocate(1), nullptr);
    ring.FreeOldest();
    EXPECT_EQ(ring.FreeBytes(), 64u);
    EXPECT_EQ(ring.ReadOffset(), 0u);
    EXPECT_EQ(ring.WriteOffset(), 0u);
}

TEST(RingBuffer, WrapsToTheStartBehindTheOldestBlock) {
    oxGfxRingBuffer ring;
    ASSERT_TRUE(ring.Init(64));
    void* a = ring.Allocate(16);  // 24 ring bytes each
    void* b = ring.Allocate(16);
    ASSERT_TRUE(a && b);
    ring.FreeOldest();
    EXPECT_EQ(ring.ReadOffset(), 24u);
    EXPECT_EQ(ring.FreeBytes(), 40u);
    void* c = ring.Allocate(16);  // 48 + 24 passes the end: offset 0, the tail is marked unused
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c, a);
    EXPECT_EQ(ring.WriteOffset(), 24u);
    EXPECT_EQ(ring.FreeBytes(), 0u);
    ring.FreeOldest();  // b; the read offset meets the marker and starts again at 0
    EXPECT_EQ(ring.ReadOffset(), 0u);
    EXPECT_EQ(ring.FreeBytes(), 40u);
    ring.FreeOldest();
    EXPECT_EQ(ring.LiveCount(), 0u);
    EXPECT_EQ(ring.FreeBytes(), 64u);
    EXPECT_EQ(ring.WriteOffset(), 0u);
}

TEST(RingBuffer, BlocksReleasedOutOfOrderComeBackWithTheOlderOnes) {
    oxGfxRingBuffer ring;
    ASSERT_TRUE(ring.Init(96));
    void* a = ring.Allocate(16);
    void* b = ring.Allocate(16);
    void* c = ring.Allocate(16);
    ring.Release(b);  // younger than a: only marked
    EXPECT_EQ(ring.LiveCount(), 3u);
    EXPECT_EQ(ring.FreeBytes(), 24u);
    ring.Release(a);  // a, then b behind it
    EXPECT_EQ(ring.LiveCount(), 1u);
    EXPECT_EQ(ring.ReadOffset(), 48u);
    ring.Release(c);
    EXPECT_EQ(ring.LiveCount(), 0u);
    EXPECT_EQ(ring.FreeBytes(), 96u);
}

// Giving back the last live block leaves the ring empty without looking at the bytes after it, which no
// block has written (under AddressSanitizer they are made unreadable, so a look stops the test).
TEST(RingBuffer, FreeingTheLastBlockReadsNothingBehindIt) {
    for (bool byRelease : {false, true}) {
        oxGfxRingBuffer ring;
        ASSERT_TRUE(ring.Init(64));
        void* a = ring.Allocate(8);  // 16 ring bytes at offset 0
        void* b = ring.Allocate(8);  // 16 more at offset 16
        ASSERT_TRUE(a && b);
        unsigned char* untouched = static_cast<unsigned char*>(b) + 8;  // offset 32: never written
        ring.FreeOldest();
        ASAN_POISON_MEMORY_REGION(untouched, 32);
        if (byRelease)
            ring.Release(b);
        else
            ring.FreeOldest();
        ASAN_UNPOISON_MEMORY_REGION(untouched, 32);
        EXPECT_EQ(ring.LiveCount(), 0u);
        EXPECT_EQ(ring.FreeBytes(), 64u);
        EXPECT_EQ(ring.ReadOffset(), 0u);
        EXPECT_EQ(ring.WriteOffset(), 0u);
    }
}

TEST(RingBuffer, AReserveKeepsRoomForOneMoreBlock) {
    oxGfxRingBuffer ring;
    ASSERT_TRUE(ring.Init(64));
    EXPECT_NE(ring.Allocate(16, 24), nullptr);  // 24 used, 40 left: room for 24 more
    EXPECT_EQ(ring.Allocate(16, 24), nullptr);  // would leave 16
    EXPECT_NE(ring.Allocate(16), nullptr);      // without a reserve it fits
    EXPECT_EQ(ring.LiveCount(), 2u);
}

TEST(RingBuffer, ReportsPeakDemandAtTermination) {
    ReportCapture capture;
    oxGfxRingBuffer ring;
    ASSERT_TRUE(ring.Init(2 * 1024 * 1024));
    EXPECT_EQ(ring.Allocate(3000000), nullptr);  // too big, but the demand is remembered
    ring.Term();
    ASSERT_EQ(capture.Lines().size(), 1u);
    EXPECT_EQ(capture.Lines()[0], "Terminating ringbuffer : 2929/2048 kb (used/max) ");
    ring.Term();  // once
    EXPECT_EQ(capture.Lines().size(), 1u);
}

}  // namespace
