// Monotonic tick counter with its frequency, and a millisecond clock.
#pragma once

#include <cstdint>

namespace compat {

// Ticks of a monotonic clock; TickFrequency() ticks make one second.
uint64_t TickCount();
uint64_t TickFrequency();
// Milliseconds of the same clock, wrapping at 2^32 like the system's millisecond timer.
uint32_t MillisecondsNow();

}  // namespace compat
