/*
 * Elapsed time is a tick difference times a period stored during static initialisation; the
 * stopwatch itself holds raw ticks only.
 */
#include "engine/platform/stopwatch.h"

#include "compat/sys/clock.h"

float g_StopwatchPeriod = 0.0f;

namespace {
[[maybe_unused]] const bool s_periodReady = StopwatchInitPeriod();
}

bool StopwatchInitPeriod() {
    uint64_t frequency = compat::TickFrequency();
    if (frequency == 0) return false;
    g_StopwatchPeriod = static_cast<float>(1.0 / static_cast<double>(frequency));
    return true;
}

bool StopwatchStart(oxStopwatch* watch) {
    watch->start = compat::TickCount();
    watch->last = watch->start;
    return true;
}

double StopwatchElapsed(const oxStopwatch* watch) {
    // Subtracting as integers before converting keeps a large counter value from costing the
    // difference precision.
    return static_cast<double>(compat::TickCount() - watch->start) * g_StopwatchPeriod;
}
