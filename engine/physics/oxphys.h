// The physics library's record and the event-delivery settings the game gives it before Init.
#pragma once

#include <cstdint>

#include "engine/platform/acquire_release.h"
#include "engine/platform/oxlib.h"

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
