// The Flash player library's record and the player settings the game gives it at start-up.
#pragma once

#include <cstdint>

#include "engine/platform/oxlib.h"

class oxCFlash : public oxLib {
  public:
    oxCFlash() : oxLib("raDuduz", 2, 43, 10, "May 19 2008", "17:54:51") {}
    uint32_t Init() override;
    void Term() override;

    int32_t numActionVars = 64;
    int32_t clipVertexCount = 128;
    int32_t maxButtonInstances = 32;
    float underlineThickness = 100.0f;
    float underlineAscent = 100.0f;
    float cursorThickness = 100.0f;
    int32_t tabulationLength = 4;
    bool debugDrawButtons = false;
    bool initialised = false;
    bool enabled = false;
    uint32_t error = 0;
};

extern oxCFlash g_oxCFlash;
