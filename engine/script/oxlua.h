// The script library's record and the settings the game gives it before Init.
#pragma once

#include <cstdint>

#include "engine/platform/oxlib.h"

class oxLua : public oxLib {
  public:
    oxLua() : oxLib("OxLua", 1, 1, 1) {}
    uint32_t Init() override;
    void Term() override;

    void* heap = nullptr;  // the script heap's block
    uint32_t heapSize = 0;
    int32_t threadObjectLimit = 128;  // collection limit for live script threads
    uint32_t librarySelection = 0;    // optional standard libraries to open
    bool initialised = false;
};

extern oxLua g_oxLua;
