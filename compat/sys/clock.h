// Monotonic tick counter with its frequency, a millisecond clock, and the calling thread's processor time.
#pragma once

#include <cstdint>

namespace compat {

// Ticks of a monotonic clock; TickFrequency() ticks make one second.
uint64_t TickCount();
uint64_t TickFrequency();
// Milliseconds of the same clock, wrapping at 2^32 like the system's millisecond timer.
uint32_t MillisecondsNow();
// Microseconds of processor time the calling thread has used: it stands still while the thread waits or
// is kept off the processor, so a thread measured by it is slow only when it works slowly.
uint64_t ThreadCpuMicros();

}  // namespace compat
