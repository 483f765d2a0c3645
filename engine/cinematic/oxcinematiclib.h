// The cinematic library's record.
#pragma once

#include "engine/platform/oxlib.h"

// Passes a name and version to oxLib; Init and Term do nothing.
class oxCinematicLib : public oxLib {
  public:
    oxCinematicLib();
    uint32_t Init() override;
    void Term() override;
};

extern oxCinematicLib g_oxCinematicLib;
