// The "SwitchDynamic" block: switches the NPC into another walking style (a locomotion configuration pushed
// on its configuration stack) once a set of conditions has held for a drawn delay, and back once a second
// set has. `CNpc::UpdateSwitchDynamic` runs it each frame.
//
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "game/npc/base/npc_module.h"
#include "game/objects/motions/fades.h"

class CNpc;
class oxXMBNode;

// One test of the NPC's situation or gait, holding when its result equals `m_State`.
struct CNpcCondition {
    int32_t m_Type = 4;
    bool m_State = false;
    // The test's result for the NPC (situation 71 makes every type but 10 false).
    static bool Test(const CNpc& npc, int32_t type);
    bool Holds(const CNpc& npc) const { return Test(npc, m_Type) == m_State; }
};

struct CNpcConditionSet {
    std::vector<CNpcCondition> m_Conditions;
    CRandomRange m_Delay;
    float m_Elapsed = 0.0f;

    void Load(const oxXMBNode& node);
    bool Empty() const { return m_Conditions.empty(); }
    // Every condition holds: the time they have held grows by dt; any fails: it restarts. True once that
    // time reaches the drawn delay.
    bool Evaluate(const CNpc& npc, float dt);
    void Redraw();
};

struct CNpcSwitchConfig {
    int32_t m_SwitchTo = 1;
    CNpcConditionSet m_Enter;
    CNpcConditionSet m_Exit;
    uint8_t m_Ready = 0;
    int32_t m_Handle = -1;

    void Redraw();
};

class CNpcSwitchDynamicModule : public CNpcModule {
  public:
    void Load(CNpc* owner, const oxXMBNode& node) override;
    // The record's start: delays drawn, nothing ready, nothing pushed.
    void Init();
    void Clear() {
        m_Configs.clear();
        m_Active = nullptr;
    }
    // It became the NPC's block in force: delays drawn anew, timers and readiness cleared.
    void Begin();
    // Without an active configuration every one is tried and the last ready one becomes active; with one,
    // only it is, and it is released when ready. True when one was ready.
    bool Evaluate(CNpc& npc, float dt);
    // Pushes (or pops) the active configuration's walking style once it is ready.
    void Apply(CNpc& npc);
    // The active configuration's style popped; none active.
    void Stop(CNpc& npc);

    std::vector<CNpcSwitchConfig> m_Configs;
    CNpcSwitchConfig* m_Active = nullptr;

  private:
    bool EvaluateConfig(CNpc& npc, CNpcSwitchConfig& config, float dt);
};
