// Two fight blocks: "AttackActing" (short acts a fighting NPC plays for numbered fight situations, asked
// through `TryAct`, played by its attack-acting behaviour on the request 'NMAA') and "Wounded" (under a life
// threshold the NPC walks wounded, its wounded situations raised, and slowly gets life back).
//
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "game/npc/base/npc_module.h"
#include "game/objects/motions/fades.h"

class CEntity;
class CNpc;
class oxXMBNode;

struct CNpcAttackActingDescription {
    int32_t m_Condition = 0;
    float m_TrialChance = 50.0f;
    float m_MinDistance = 3.0f;
    float m_MaxDistance = 20.0f;
    // The "RandomAnimations" entries and the next one to play.
    int32_t m_AnimationCount = 0;
    int32_t m_Cursor = 0;
    CRandomRange m_MinDelay;
    float m_Delay = 0.0f;
    uint32_t m_ValidInDynamic = 0;
    uint8_t m_StimulusEnabled = 0;
    float m_StimulusIntensity = 100.0f;
    float m_StimulusRadius = 15.0f;
};

class CNpcAttackActingModule : public CNpcModule {
  public:
    void Load(CNpc* owner, const oxXMBNode& node) override;
    // Every description's delay and the global one drawn.
    void Start() override;
    // The delays run down; outside a fight the remembered target goes.
    void Update() override;
    // The record's start: cursors drawn, then Start.
    void Init();
    // The first description of that condition that may act asks the NPC to play it; true when it did.
    bool TryAct(int32_t condition);
    // Whether the condition holds for the NPC now.
    bool ConditionHolds(int32_t condition);

    std::vector<CNpcAttackActingDescription> m_Descriptions;
    CRandomRange m_GlobalMinDelay;
    float m_GlobalDelay = 0.0f;
    const CEntity* m_LastTarget = nullptr;

  private:
    bool MayAct(CNpcAttackActingDescription& description);
};

class CNpcWoundedModule : public CNpcModule {
  public:
    static constexpr int32_t kWoundedConfigId = 6;
    void Load(CNpc* owner, const oxXMBNode& node) override;
    void Start() override;
    // Wounded at or below the level (the wounded walk pushed), healthy above it; while wounded the life
    // bonus comes every "LifeBonusFrequency" seconds.
    void Update() override;

    float m_WoundedLevel = 30.0f;
    float m_LifeBonusFrequency = 30.0f;
    float m_LifeBonusAmount = 30.0f;
    uint8_t m_Wounded = 0;
    float m_BonusTimer = 0.0f;
    int32_t m_ConfigHandle = -1;
};
