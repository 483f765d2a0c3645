// The animation library's record.
#pragma once

#include "engine/platform/oxlib.h"

class oxAnimBase : public oxLib {
  public:
    oxAnimBase();
    // Marks the library initialised and answers 1, which start-up does not read.
    uint32_t Init() override;
    void Term() override;

    bool initialised = false;
};

extern oxAnimBase g_oxAnimBase;
