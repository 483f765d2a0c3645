// The door module 'NPOD' (`CNpcDoorModule`, under '_NPC'): gets an NPC through a door in its way while its
// NPC behaviour is in state 11. It lets the character's door opening ("COPN") work, pushes the leaf open,
// or breaks it down in two steps, and gives up after the time limit (the next try then waits the retry
// delay).
//
// What the NPC may do comes from its behaviour block, read each time: bit 2 of its flags breaks doors, bit 1
// pushes doors that accept the NPC. The door is the first leaf (`CPhysDoor`) of the door entity's set. A
// door entity ("ADOR") with an AI edge for the NPC's category gives the break its approach point (the end of
// the edge the NPC stands nearer, grounded) and, when it names one, the break-through clip for that side,
// which the play-anim module 'NPGA' plays from the NPC's `animRequest`. Any other door is broken where the
// NPC stands, without a clip. The hit lands when the first step ends.
//
// States: 0 approach (the locomotion module moves the NPC), 1 push, 2 and 3 break, 4 done.
//
// Threads: main thread only.
#pragma once

#include <cstdint>

#include "game/characters/character/character.h"
#include "game/npc/base/npc.h"
#include "game/npc/behaviors/npc_behavior.h"

class CDoor;
class CEntity;
class CPhysDoor;
struct CPropertiesBlock;

class CNpcDoorModule : public CCharacterBehavior, public INpcModuleBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;  // 'NPOD'
    enum EState : int32_t {
        kApproach = 0,
        kPush = 1,
        kBreakFirst = 2,
        kBreakSecond = 3,
        kDone = 4,
        kStateCount = 5
    };
    static constexpr uint32_t kBlockBreaks = 0x4;
    static constexpr uint32_t kBlockPushes = 0x2;
    static constexpr float kShutTolerance = 0.01f;
    static constexpr float kHitImpulse = 128.0f;
    // The locomotion module's door state the approach hands to it.
    static constexpr int32_t kLocomotionDoorState = 7;
    // How far below the NPC's height the approach point looks for the ground.
    static constexpr float kGroundRayLength = 2.0f;

    // The door's settings of the NPC's "OpenDoor" use: "BreakTimeDuration",
    // "UnactivationDurationAfterFailure".
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void End(CBehavior* next) override;
    void Reset() override;
    void EnterState(int32_t state, int32_t previous) override;
    void LeaveState(int32_t state, int32_t next) override;
    void Manage() override;
    // The NPC behaviour's 'EOPD': the request byte, the door entity, the second entity the door names.
    void TakeDoor(uint8_t flag, CEntity* door, CEntity* second, uint32_t word) override;

    bool CanBreak() const;
    bool IsOpenable() const;
    bool IsDoorShut() const;
    bool IsDoorBehind() const;
    bool IsBreakState() const { return state == kBreakFirst || state == kBreakSecond; }

    // The door entity's first leaf; null without door.
    CPhysDoor* Leaf() const;
    // The door as a door entity with AI rules; null for any other entity.
    CDoor* DoorEntity() const;
    // The NPC's behaviour block (null: none). Tests replace it.
    virtual const CPropertiesBlock* Block() const;
    // The game time the next try waits for; giving up sets it.
    void GiveUp();

    CEntity* m_Door = nullptr;
    CEntity* m_DoorSecond = nullptr;
    uint8_t m_DoorRequested = 0;
    float m_BreakTimeDuration = 3.0f;
    float m_UnactivationDurationAfterFailure = 5.0f;
    float m_DisabledUntil = -1.0f;
    Vec4 m_PushDirection{0, 0, 0, 0};
    Vec4 m_DoorPosition{0, 0, 0, 1};
    uint8_t m_PushRunning = 0;
    uint8_t m_PushDone = 0;
    uint8_t m_HitDone = 0;
    uint8_t m_ImpactQueried = 0;
    float m_BreakEventTime = -1.0f;
    int32_t m_Pushes = 0;
    int32_t m_Hits = 0;
    // Where the break happens (Begin's choice; the NPC's own transform without a door entity's edge).
    Mat44 m_ApproachMatrix{};
    uint8_t m_HasApproach = 0;
    // The door's break-through clip for the NPC's side (0: none, the door breaks in place).
    uint64_t m_BreakClip = 0;
    uint8_t m_ClipPlayed = 0;
    uint8_t m_ClipRunning = 0;

  protected:
    CNpc* Npc() const;
    bool HasDoor() const { return m_Door && Leaf(); }
    void StartPush();
    bool PushDone();
    void HitDoor();
    void ClearDoor();
    bool LayerFinished() const;
    bool BreakStepFinished() const;
    void ChooseApproach();
    void PlayBreakClip();
    void LogState(int32_t entered) const;
};

// Registers 'NPOD'.
void RegisterNpcDoorModuleClass();
