// The knock-out module 'NPKO' (`CNpcKnockOutBehavior`, under '_NPC'): an NPC knocked out by a hit whose
// malus knocks out plays a reaction, loops while the knock-out lasts and ends. Its NPC behaviour starts it
// in state 16 on the knock-out request ('NMKO') and hands it the malus first: the malus's kind is the
// knock-out's phase (2 waits for the animation, 3 and 4 for the malus's duration), its hit animations
// are the reactions and its post animations the loop.
//
// Threads: main thread only.
#pragma once

#include <cstdint>

#include "game/characters/character/character.h"
#include "game/npc/base/npc.h"
#include "game/npc/behaviors/npc_behavior.h"

class CNpcMalus;

class CNpcKnockOutBehavior : public CCharacterBehavior, public INpcModuleBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;  // 'NPKO'
    enum EState : int32_t { kReaction = 0, kLoop = 1, kFinished = 2, kStateCount = 3 };
    // The knock-out levels' animations (1, 2, 3).
    static constexpr int64_t kLevelAnims[3] = {589, 590, 591};

    void TakeKnockOut(const void* malus) override;
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void End(CBehavior* next) override;
    void EnterState(int32_t state, int32_t previous) override;
    void LeaveState(int32_t state, int32_t next) override;
    void Manage() override;

    // The animation a state plays on entry: 589 for the reaction; for the loop a random post animation
    // (the same one twice in a row starts again, its variant word switched); else the knock-out level's.
    const CAnimRef* ChooseStateAnim(int32_t state);

    // The source's questions: its phase (the malus's kind), whether it reacts (hit animations), the
    // reaction for a direction, its duration and its loop list.
    int32_t SourcePhase() const;
    bool SourceReacts() const;
    const CAnimRef* SourceReaction(const Vec4& direction) const;
    float SourceDuration() const;
    int32_t SourceLoopCount() const;
    const CAnimRef* SourceLoop(int32_t index) const;

    const CNpcMalus* m_Source = nullptr;
    float m_LoopTime = 0.0f;
    int32_t m_Phase = 0;
    // The loop entry last picked, with its variant word.
    CAnimRef m_LoopRef;
    int32_t m_LoopIndex = -1;
    // The index the next loop pick takes (tests; -1 draws one).
    static int32_t s_ForcedLoopPick;

  protected:
    CNpc* Npc() const;
    void StopBody();
    bool LayerFinished() const;
    void PlayOnLayer(const CAnimRef* ref);
    void UpdateReaction();
    void UpdateLoop();
    void LogState() const;
};

// Registers 'NPKO'.
void RegisterNpcKnockOutBehaviorClass();
