// The Flash player library's record: the settings every player copies when it is created (the game sets
// them at start-up), the pointer input all players share, and where the Trace action reports.
#pragma once

#include <cstdint>

#include "engine/flash/player/player_config.h"
#include "engine/platform/oxlib.h"

class oxCFlash : public oxLib {
  public:
    oxCFlash() : oxLib("raDuduz", 2, 43, 10, "May 19 2008", "17:54:51") {}
    uint32_t Init() override;
    void Term() override;

    const char* platform = "PC";
    const char* platformShort = "O";
    uint32_t number = 1400;
    flash::PlayerConfig config;
    flash::PointerState pointer;
    oxLogSink* reportSink = nullptr;  // the Trace action's output; null: traces go nowhere
    bool initialised = false;
    bool enabled = false;
    uint32_t error = 0;
};

extern oxCFlash g_oxCFlash;
