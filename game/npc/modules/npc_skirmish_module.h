// The hide-and-flee module 'NPHF' (`CNpcSkirmishModule`, under '_NPC'): lets an NPC keep away from the
// hostile NPCs close to it. It measures the threat around the NPC (`EvaluateThreat`: the hostile NPCs it can
// see within its perception radius, weighed by their character category), answers the hide-and-flee block's
// question each frame (an enemy within the threat's far radius), and, while its NPC behaviour is in the
// hide-and-flee state (10), holds: it faces away from the threat and, with an enemy within the mid radius,
// walks 10 m away from it; once nobody is within the far radius it finishes and the NPC behaviour goes back
// to what it did.
//
// Its tuning is the NPC's hide-and-flee block in force ("HideAndFlee"): without one the module finishes at
// once. Its fear threshold is the threat below which the radii are not recomputed, its step-back speed the
// walk, its look-at interval how often the NPC looks at another enemy.
//
// States: 0 idle (holds at once), 1 hold, 2 run, 3 to 5 defensive acts, 6 finished, 7 taunt, 8 melee.
//
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "game/characters/character/character.h"
#include "game/npc/base/npc.h"
#include "game/npc/base/reactions/npc_hide_and_flee.h"
#include "game/npc/behaviors/npc_behavior.h"

class CAiAgent;

// What the threat evaluation found.
struct CNpcThreat {
    uint8_t far = 0;
    uint8_t near = 0;
    uint8_t mid = 0;
    float farRadius = 0.0f;
    float nearRadius = 0.0f;
    float midRadius = 0.0f;
    float sum = 0.0f;
    Vec4 direction = {0, 0, 0, 0};
    uint8_t closeInFront = 0;
    int32_t groupA = 0;
    int32_t groupB = 0;
    int32_t groupC = 0;
    int32_t groupType = 3;
};

// One enemy as the evaluation weighs it: where it stands and its character category.
struct CNpcThreatEnemy {
    Vec4 position = {0, 0, 0, 1};
    int32_t category = 1;
};

// The threat a category adds (0 for the harmless ones) and its group (0 A, 1 B, 2 C; -1 none).
float ThreatOfCategory(int32_t category, int32_t* group);
// The evaluation over a list of enemies around an NPC at `at` facing `front` (its steps 1 to 4); the radii
// keep their earlier values when the threat is below the threshold.
void EvaluateThreatOf(CNpcThreat& threat, const std::vector<CNpcThreatEnemy>& enemies, const Vec4& at,
                      const Vec4& front, float threshold);

class CNpcSkirmishModule : public CCharacterBehavior, public INpcModuleBehavior, public INpcHideAndFleeJudge {
  public:
    static CBehaviorClassDesc s_ClassDesc;  // 'NPHF'
    enum EState : int32_t {
        kIdle = 0,
        kHold = 1,
        kRun = 2,
        kDefensive1 = 3,
        kDefensive2 = 4,
        kDefensive3 = 5,
        kFinished = 6,
        kTaunt = 7,
        kMelee = 8,
        kStateCount = 9
    };
    static constexpr int32_t kCondition = 63;
    static constexpr float kDefaultPerceptionRadius = 20.0f;
    static constexpr float kKeepAwayDistance = 10.0f;

    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void End(CBehavior* next) override;
    void EnterState(int32_t state, int32_t previous) override;
    void LeaveState(int32_t state, int32_t next) override;
    void Manage() override;

    // The hostile NPCs around its NPC, then the evaluation; the result in m_Threat.
    void EvaluateThreat();
    // The hide-and-flee block's question: after an evaluation, an enemy within the far radius.
    bool WantsToHideOrFlee(CNpc& npc) override;

    CNpcThreat m_Threat;
    std::vector<CNpcThreatEnemy> m_Enemies;
    std::vector<CEntity*> m_EnemyEntities;
    float m_LookTimer = 0.0f;
    CNpc* m_Asking = nullptr;

  protected:
    CNpc* Npc() const;
    CAiAgent* Agent() const;
    void SetAgentMode(int32_t mode);
    // The hostile NPCs it can see around its NPC, into m_Enemies and m_EnemyEntities.
    virtual void CollectEnemies();
    void KeepAway();
    void UpdateHold();
};

// Registers 'NPHF'.
void RegisterNpcSkirmishModuleClass();
