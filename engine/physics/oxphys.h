// The physics library's record and the event-delivery settings the game gives it before Init.
#pragma once

#include <cstdint>

#include "engine/platform/oxlib.h"
#include "engine/platform/sync/acquire_release.h"

class oxPhys : public oxLib {
  public:
    oxPhys() : oxLib("oxPhys", 1, 2, 0) {}
    uint32_t Init() override;
    void Term() override;

    bool multiThreaded = false;           // events from the kit's threads are queued and locked
    CAcquireRelease* lockPool = nullptr;  // where the queues take their locks
    uint32_t queueCapacity = 1024;
    bool initialised = false;
};

extern oxPhys g_oxPhys;
