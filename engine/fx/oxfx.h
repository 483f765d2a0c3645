// The effect library's record.
#pragma once

#include <cstdint>

#include "engine/platform/oxlib.h"

class CAcquireRelease;
class CAllocator;

class oxFx : public oxLib {
  public:
    oxFx() : oxLib("oxFx", 2, 0, 0, "May 15 2008", "18:05:58") {}
    // Marks the library initialised and started; answers the init result (0 after a good start).
    uint32_t Init() override;
    void Term() override;

    bool initialised = false;
    bool started = false;
    uint32_t initResult = 0;

    // What the library allocates with, given by its host: allocate and free, the allocator behind them.
    struct Memory {
        void* (*allocate)(uint32_t bytes) = nullptr;
        void (*free)(void* block) = nullptr;
        CAllocator* allocator = nullptr;
        bool enabled = false;
    } memory;
    // Hands out effect instances by type (the key) and takes them back.
    CAcquireRelease* instanceProvider = nullptr;
};

extern oxFx g_oxFx;
