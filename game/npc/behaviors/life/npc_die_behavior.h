// The die behaviour 'NPDI' (`CNpcDieBehavior`, on 'NPCB'): how an NPC dies. The cause of death chooses one of
// eight death configurations (`CNpcDeathConfig`); the configuration plays the death animation, switches the
// body to ragdoll or freezes it where it lies, and can freeze a ragdoll after a while. The death is told to
// the NPC's team, a dying human is heard by the AI world every 0.33 s, and the NPC's pool learns through
// 'EPRI' when the corpse may be taken back. While it dies the NPC takes no attack order, inspection, dodge
// or projection.
//
// The Ratz die behaviour builds on it and calls its destructor body, ClearRuntime, Init, Term and End.
//
// Threads: main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "game/ai/ai_stimulus.h"
#include "game/npc/behaviors/npc_behavior.h"
#include "game/objects/entities/entity_links.h"
#include "game/objects/resource.h"

class CFxResource;

// One death: its animation and what becomes of the body.
class CNpcDeathConfig : public CResource {
  public:
    // "Animation", "RagDoll" (true), "PlayAnim", "StopFxesWhenHiding" (true), "DurationAfterRagdollMode"
    // (-1: never frozen), "DisableControllersAtAnimationEnd", "RagDollFXes", "OnEachBonesFX".
    void Read(CResourceBank* owner, const oxXMBNode& node);
    // The animation bound, the ragdoll effects and the bones' effect resolved in the bank.
    void Init(CResourceBank* owner);
    // The running effects' links and the resolved records forgotten.
    void ClearRuntime();

    CAnimRef anim;
    uint8_t ragDoll = 1;
    uint8_t playAnim = 0;
    uint8_t stopFxesWhenHiding = 1;
    float ragdollDuration = -1.0f;
    uint8_t disableControllers = 0;
    std::vector<CCarriedFx> ragdollFxes;
    // Read and resolved; nothing is spawned from it here.
    CCarriedFx bonesFx;
    const CFxResource* bonesFxResource = nullptr;
};

class CNpcDieBehavior : public CNpcBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;  // 'NPDI'
    enum EState : int32_t {
        kDefault = 29,
        kFailSafe = 30,
        kFatality = 31,
        kFire = 32,
        kShaderZ = 33,
        kElectrocution = 34,
        kTentacle = 35,
        kFissureBurn = 36,
        kInVehicle = 37,
        kCause8 = 38,
        kStateCount = 39
    };
    static constexpr int32_t kConfigCount = 8;
    static constexpr uint32_t kRecycleAllowed = 0x1, kRecycleAfterDelay = 0x2, kRecycleNotDrawn = 0x4,
                              kRecycleCameraAway = 0x8;
    // The death stimulus of a dying human: heard within 5 m at 100, posted every 0.33 of its period.
    static constexpr float kStimulusRadius = 5.0f, kStimulusIntensity = 100.0f, kStimulusPeriod = 1.0f,
                           kStimulusRate = 0.33f;
    static constexpr uint32_t kStimulusMask = 0x4061;

    // "Flags", "TimeToWaitBeforeAutomaticRecycling" (5), "DistanceToWaitBeforeAutomaticRecycling" (5),
    // "CanUseFailSafe" (true) and the eight configurations ("ConfigDieDefault" into slots 0 and 7).
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Init() override;
    void Term() override;
    // Chooses the state by the cause (the NPC's death kind when it has one), then the base's start; tells
    // the team and prepares the death stimulus.
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void End(CBehavior* next) override;
    void EnterState(int32_t state, int32_t previous) override;
    void Manage() override;
    int32_t GetEntryState(int32_t requested) const override {
        (void)requested;
        return m_ChosenState;
    }

    // The state a cause of death chooses (the fail-safe and the vehicle left aside).
    static int32_t StateForCause(int32_t cause);
    // The configuration slot of a state: its own for 29 to 36, 7 for any other but 37 and 38 (-1).
    static int32_t SlotForState(int32_t state);

    void GoRagdoll();
    void FreezeBody();
    bool IsRecyclable() const;

    int32_t OnMsgEPRI(CEntity* sender, CMsgEPRI& message) override;
    int32_t OnMsgNPCAttack(CEntity* sender, CMsgNPCAttack& message) override;
    int32_t OnMsgNPCInspect(CEntity* sender, CMsgNPCInspect& message) override;
    int32_t OnMsgNPCGuard(CEntity* sender, CMsgNPCGuard& message) override;
    int32_t OnMsgNpcDodge(CEntity* sender, CMsgNpcDodge& message) override;
    int32_t OnMsgActProjected(CEntity* sender, CMsgActProjected& message) override;

    // Whether the NPC is drawn, where the current camera stands, and the NPC's kind (1 and 7 are heard
    // dying). The game installs all three at start-up; tests install their own.
    static bool (*s_IsDrawn)(const CNpc& npc);
    static bool (*s_CameraPosition)(Vec4& out);
    static int32_t (*s_NpcKind)(const CNpc& npc);

    uint32_t m_RecycleFlags = 0;
    float m_RecycleDelay = 5.0f;
    float m_RecycleDistance = 5.0f;
    uint8_t m_CanUseFailSafe = 1;
    CNpcDeathConfig m_Configs[kConfigCount];

    int32_t m_Cause = 0;
    int32_t m_ChosenState = kDefault;
    CNpcDeathConfig* m_CurrentConfig = nullptr;
    int32_t m_RagdollHandle = -1;
    float m_TimeInRagdoll = 0.0f;
    float m_TimeDead = 0.0f;
    float m_RecycleTimer = 0.0f;
    uint8_t m_Recyclable = 0;
    uint8_t m_RagdollOff = 0, m_PhysicsOff = 0, m_Frozen = 0;
    uint8_t m_PostStimulus = 0;
    uint8_t m_AnimSeenPlaying = 0;
    AiStimulusRecord m_Stimulus;
    float m_StimulusTimer = 0.0f;
    int32_t m_StimulusPosts = 0;

  private:
    void StopRagdoll(CNpcDeathConfig* config);
    void StopConfigFxes(CNpcDeathConfig* config);
};

// Registers 'NPDI'.
void RegisterNpcDieBehaviorClass();
