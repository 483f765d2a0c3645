// The render library's high-resolution timer ("TIMR") on the monotonic tick counter: elapsed time since
// a start and lap times between readings, in seconds. Time budgets (the link step's, the shader look-up's)
// and measurements use it. A timer belongs to the thread that measures with it.
#pragma once

#include <cstdint>

#include "engine/platform/memory/gfxobject.h"

class oxGfxTimer : public oxGfxTaggedObject {
  public:
    static constexpr uint32_t kTag = MemoryOrderFourCC("TIMR");

    // Makes sure the library-wide seconds per tick are known.
    oxGfxTimer();

    // Reads the counter into both the start and the last reading. True.
    bool Start();
    // Seconds since Start.
    double Elapsed() const;
    // Seconds since the previous Lap (or since Start); the last reading becomes now.
    double Lap();

    uint64_t StartCount() const { return start_; }
    uint64_t LastCount() const { return last_; }

    // The seconds one tick of the counter lasts: 1 / its frequency, or 1.0 without a counter.
    static double SecondsPerTick();

  private:
    uint64_t start_ = 0;
    uint64_t last_ = 0;
};
