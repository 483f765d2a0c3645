/*
 * Reads the kernel's clocks and scales seconds and nanoseconds into one integer, rounding down.
 */
#include "compat/sys/clock.h"

#include <time.h>

namespace compat {

uint64_t TickCount() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
}

uint64_t TickFrequency() {
    return 1000000000ull;
}

uint32_t MillisecondsNow() {
    // The cast keeps the low 32 bits: 4294967297 ms reads as 1, so spans need unsigned
    // subtraction.
    return static_cast<uint32_t>(TickCount() / 1000000ull);
}

uint64_t ThreadCpuMicros() {
    timespec ts;
    if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts) != 0) return 0;
    return static_cast<uint64_t>(ts.tv_sec) * 1000000ull + static_cast<uint64_t>(ts.tv_nsec) / 1000ull;
}

}  // namespace compat
