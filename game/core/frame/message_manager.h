// The game's message manager (manager slot 0, updated every frame, also while the game does not run): in
// its third update pass it takes back what the render thread replied. A display list's reply marks the
// list as made; every reply is then destroyed and its block of the reply ring given back.
#pragma once

#include <cstdint>

#include "game/objects/registry/manager.h"

class CMessageManager final : public CManagerInterface {
  public:
    static constexpr uint32_t kManagerId = 0;

    CMessageManager() : CManagerInterface(kManagerId, "g_MessageManager", true) {}

    void UpdatePass2() override { DrainRenderReplies(); }

    // Main thread: every reply queued so far. The number taken back.
    static uint32_t DrainRenderReplies();
};

extern CMessageManager g_MessageManager;
