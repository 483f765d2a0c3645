// Small helpers shared by the bank sources: unaligned loads and stores of the little-endian words of
// bank images, and the load deadline check of time-sliced work.
#pragma once

#include <cstdint>
#include <cstring>

#include "engine/platform/oxsys.h"

namespace bank_helpers {

inline uint32_t Load32(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

inline uint16_t Load16(const uint8_t* p) {
    uint16_t v;
    std::memcpy(&v, p, sizeof(v));
    return v;
}

inline void Store32(uint8_t* p, uint32_t v) {
    std::memcpy(p, &v, sizeof(v));
}

// True once the tick count reaches the deadline.
inline bool DeadlinePassed(uint64_t deadline) {
    return TimerReadTicks() >= deadline;
}

}  // namespace bank_helpers
