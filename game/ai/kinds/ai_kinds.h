// The creature kinds' game-side agents: a CAiAgent that also carries what the kind's brain needs beyond
// the common link.
//
// Threads: main thread; Exchange only inside the hand-shake (the AI thread idle, the AI lock held).
#pragma once

#include <cstdint>

#include "game/ai/link/ai_link.h"

// An NPC human's agent: its two move records (twenty 32-bit words each, owned by the NPC's movement code)
// are copied whole into the brain's at each exchange, only when both are given.
class CNPCHumanAiAgent : public CAiAgent {
  public:
    static constexpr int32_t kMoveRecordWords = 20;

    void Exchange(void* brain) override;
    void Reset() override;

    const uint32_t* moveRecordSource = nullptr;
    const uint32_t* secondMoveRecordSource = nullptr;
};
