// High-resolution stopwatch on the monotonic tick counter. A stopwatch belongs to one thread.
#pragma once

#include <cstdint>

struct oxStopwatch {
    uint64_t start = 0;
    uint64_t last = 0;
};

// Seconds per tick, set once while the program's statics are initialised; 0 without a counter.
extern float g_StopwatchPeriod;

// Reads the counter frequency; false (period left unset) when there is no counter.
bool StopwatchInitPeriod();
// Stores the current count as both the start and the last count.
bool StopwatchStart(oxStopwatch* watch);
// Seconds since StopwatchStart.
double StopwatchElapsed(const oxStopwatch* watch);
