#include "compat/sys/clock.h"

#include <gtest/gtest.h>

#include "compat/sys/thread.h"

namespace {

// A thread's processor time grows with its work and stands still while it sleeps: a quit that waits for
// the bank loader measures the loader by it, so a loader kept off the processor is never taken for stuck.
TEST(Clock, ThreadProcessorTimeCountsWorkNotWaiting) {
    const uint64_t beforeSleep = compat::ThreadCpuMicros();
    compat::SleepMs(200);
    const uint64_t slept = compat::ThreadCpuMicros() - beforeSleep;
    EXPECT_LT(slept, 50000u);

    const uint64_t beforeWork = compat::ThreadCpuMicros();
    const uint64_t wallStart = compat::TickCount();
    volatile uint64_t sum = 0;
    while (compat::ThreadCpuMicros() - beforeWork < 100000)
        for (int i = 0; i < 10000; ++i)
            sum = sum + static_cast<uint64_t>(i);
    const uint64_t wallMicros = (compat::TickCount() - wallStart) * 1000000 / compat::TickFrequency();
    // Processor time never runs ahead of the wall clock, but the two clocks are read and rounded apart:
    // a microsecond either way is their grain, not a lead.
    EXPECT_GE(wallMicros + 10, 100000u);
}

}  // namespace
