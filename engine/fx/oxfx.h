// The effect library's record: Init starts the "Fx Thread", Term stops it. The library's state and
// operations are oxFxLib's (engine/fx/effects/fx_library.h).
#pragma once

#include <cstdint>

#include "engine/platform/oxlib.h"

class oxFx : public oxLib {
  public:
    oxFx() : oxLib("oxFx", 2, 0, 0, "May 15 2008", "18:05:58") {}
    // Marks the library started (and initialised when the init result is 0), starts the Fx thread;
    // answers the init result (0 after a good start).
    uint32_t Init() override;
    // Clears the initialised flag and stops the Fx thread.
    void Term() override;

    bool initialised = false;
    bool started = false;
    uint32_t initResult = 0;
};

extern oxFx g_oxFx;
