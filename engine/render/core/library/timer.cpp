/*
 * Turns differences of the system tick counter into seconds, with a scale computed once and shared
 * by all timers.
 */
#include "engine/render/core/library/timer.h"

#include "compat/sys/clock.h"

double oxGfxTimer::SecondsPerTick() {
    static const double kSecondsPerTick = [] {
        const uint64_t frequency = compat::TickFrequency();
        // 10,000,000 ticks per second give 0.0000001; a frequency of 0 gives 1.0 and avoids the
        // division.
        return frequency ? 1.0 / static_cast<double>(frequency) : 1.0;
    }();
    return kSecondsPerTick;
}

oxGfxTimer::oxGfxTimer() : oxGfxTaggedObject(kTag) {
    SecondsPerTick();
}

bool oxGfxTimer::Start() {
    start_ = last_ = compat::TickCount();
    return true;
}

double oxGfxTimer::Elapsed() const {
    return static_cast<double>(compat::TickCount() - start_) * SecondsPerTick();
}

double oxGfxTimer::Lap() {
    // One reading ends this lap and starts the next, so no ticks fall between them.
    const uint64_t now = compat::TickCount();
    const double seconds = static_cast<double>(now - last_) * SecondsPerTick();
    last_ = now;
    return seconds;
}
