// The spawn behaviour 'NPSP' (`CNpcSpawnBehavior`, on 'NPCB'): what an NPC runs while it comes into the
// world. It can place the NPC at a spawn position, plays its entry animation (1014) in state 29, changes
// the character controller's collision settings for the time of the entry, and ends after a delay or at
// the end of the animation, telling the NPC itself ('EBFI') and then its team ('TMSF') that the entry is
// over. Hits are ignored while it runs.
//
// Threads: main thread only.
#pragma once

#include <cstdint>

#include "game/npc/behaviors/npc_behavior.h"
#include "game/world/scene/position.h"

class CNpcSpawnBehavior : public CNpcBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;  // 'NPSP'
    enum EState : int32_t { kEntering = 29, kStateCount = 30 };
    enum EFlags : uint32_t {
        kEndAfterWait = 0x1,
        kEndAtAnimEnd = 0x2,
        kCollisionLayer1 = 0x4,
        kPushConfig1 = 0x8,
        kPhysicsWord = 0x10,
        kSpawnFlag = 0x20,
        kStopAtEnd = 0x40,
    };
    static constexpr int64_t kEntryAnim = 1014;
    static constexpr uint32_t kEntryLayer = 1;
    static constexpr uint32_t kEntryPhysicsWord = 0xa8;
    static constexpr uint32_t kEntitySpawnFlag = 0x2;

    // "OverloadSpawnPosition", "Flags" (its first item), "TimeToWaitBeforeExiting" (5.0).
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    void Init() override;
    void Term() override;
    // The base's start; the NPC put on the spawn position when one is set; the wait from 0.
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    // With 0x8 the locomotion module pushes its configuration 1; then the base's end.
    void End(CBehavior* next) override;
    void EnterState(int32_t state, int32_t previous) override;
    void LeaveState(int32_t state, int32_t next) override;
    void Manage() override;
    int32_t GetEntryState(int32_t requested) const override {
        (void)requested;
        return kEntering;
    }
    int32_t OnMsgHit(CEntity* sender, CMsgEntHit& message) override;
    // 'EBFI' to the NPC itself, then 'TMSF' to its team when it has one.
    virtual void OnSpawnFinished();

    CPositionChoice m_SpawnPosition;
    uint8_t m_HasSpawnPosition = 0;
    uint32_t m_SpawnFlags = 0;
    float m_WaitBeforeExiting = 5.0f;
    float m_WaitTimer = 0.0f;
    float m_TimeInEntry = 0.0f;
    uint8_t m_Finished = 0;
    uint32_t m_SavedLayer = 0;
    uint32_t m_SavedPhysicsWord = 0;
    uint8_t m_SpawnFlagWasClear = 1;
    Mat44 m_StartMatrix = kMat44Identity;
};

// Registers 'NPSP'.
void RegisterNpcSpawnBehaviorClass();
