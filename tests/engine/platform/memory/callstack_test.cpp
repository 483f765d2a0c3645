#include "engine/platform/memory/callstack.h"

#include <gtest/gtest.h>

namespace {

__attribute__((noinline)) uintptr_t ReturnAddress() {
    return reinterpret_cast<uintptr_t>(__builtin_extract_return_addr(__builtin_return_address(0)));
}

// Captures, and answers the return address that a call made from here leaves on the stack.
__attribute__((noinline)) uintptr_t CaptureHere(CCsEntries* record) {
    CallStackCapture(record);
    uintptr_t here = ReturnAddress();
    asm volatile("" ::: "memory");
    return here;
}

TEST(CallStack, FirstEntryIsTheCaller) {
    CCsEntries record;
    uintptr_t here = CaptureHere(&record);
    ASSERT_GE(record.count, 2u);
    EXPECT_LE(record.count, CCsEntries::kCapacity);
    // The first stored address is the return into CaptureHere, just before its second call.
    EXPECT_LT(record.addresses[0], here);
    EXPECT_LT(here - record.addresses[0], 64u);
}

TEST(CallStack, ServiceRunsBetweenStartAndStop) {
    EXPECT_FALSE(CallStackRunning());
    CallStackStart();
    CallStackStart();  // once
    EXPECT_TRUE(CallStackRunning());
    CallStackStop();
    EXPECT_FALSE(CallStackRunning());
}

}  // namespace
