// The AI manager, as far as the rest of the game needs it so far: its lock. The AI thread holds it
// while it runs; whoever changes what the AI thread reads (the active banks, the current game) takes it.
#pragma once

#include "compat/sys/sync.h"

class CAiManager {
  public:
    static compat::CriticalSection& AiLock();
};
