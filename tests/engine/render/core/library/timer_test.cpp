#include "engine/render/core/library/timer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "compat/sys/clock.h"

namespace {

TEST(GfxTimer, LapsMeasureBetweenReadingsAndElapsedFromTheStart) {
    oxGfxTimer timer;
    EXPECT_TRUE(timer.IsA(MemoryOrderFourCC("TIMR")));
    EXPECT_DOUBLE_EQ(oxGfxTimer::SecondsPerTick(), 1.0 / static_cast<double>(compat::TickFrequency()));
    ASSERT_TRUE(timer.Start());
    EXPECT_EQ(timer.StartCount(), timer.LastCount());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const double first = timer.Lap();
    const double second = timer.Lap();
    const double elapsed = timer.Elapsed();
    EXPECT_GE(first, 0.019);
    EXPECT_LT(first, 5.0);
    EXPECT_GE(second, 0.0);
    EXPECT_LT(second, first);
    // Laps move the last reading only: the elapsed time still counts from the start.
    EXPECT_GE(elapsed, first + second);
    EXPECT_GT(timer.LastCount(), timer.StartCount());
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_GE(timer.Lap(), 0.004);  // from the last lap, not from the start
    EXPECT_GE(timer.Elapsed(), first + 0.004);
}

}  // namespace
