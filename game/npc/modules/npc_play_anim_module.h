// The play-anim module 'NPGA' (`CNpcPlayAnimModule`, under '_NPC'): plays the animation asked of the NPC
// from outside its behaviours (its `animRequest`) while the NPC behaviour is in state 25. A start, a main
// and an end animation each may be absent; a main animation that does not play once loops until a stop is
// asked. When something else takes layer 0, the current part of the sequence is played again.
//
// States: 0 the sequence runs while the locomotion module may move the NPC (held while the request's bit 3
// is set), 1 the sequence runs (the default), 2 finished.
//
// Threads: main thread only.
#pragma once

#include <cstdint>

#include "game/characters/character/character.h"
#include "game/npc/base/npc.h"
#include "game/npc/behaviors/npc_behavior.h"

struct CAnimRef;

// The play parameters the next animation start takes: the first two values and the blend time (-1: the
// animation's own).
struct CAnimPlayParams {
    float first = -5.0f;
    float second = 0.0f;
    float blendTime = -1.0f;
};
extern CAnimPlayParams g_AnimPlayParams;
void ResetAnimPlayParams();

class CNpcPlayAnimModule : public CCharacterBehavior, public INpcModuleBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;  // 'NPGA'
    enum EState : int32_t { kRunMoving = 0, kRun = 1, kFinished = 2, kStateCount = 3 };
    enum EPhase : int32_t { kNone = 0, kStart = 1, kMain = 2, kEnd = 3 };
    static constexpr float kEdgeBlend = 0.1f;
    static constexpr float kEndMargin = 0.05f;
    static constexpr uint32_t kHoldMoving = 0x8;
    static constexpr int32_t kSituation = 69;

    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void End(CBehavior* next) override;
    void EnterState(int32_t state, int32_t previous) override;
    void Manage() override;

    // One step of the sequence; true once it is done.
    bool Advance();
    // The stop a looping main animation waits for.
    void RequestStop() { m_Stop = 1; }

    const void* m_Completion = nullptr;
    const CAnimRef* m_Start = nullptr;
    const CAnimRef* m_Main = nullptr;
    const CAnimRef* m_End = nullptr;
    float m_MainBlendTime = 0.0f;
    int32_t m_Phase = kNone;
    uint8_t m_Stop = 0;
    uint8_t m_FirstPlayPending = 0;
    int32_t m_Plays = 0;  // animation starts this run

  protected:
    CNpc* Npc() const;
    void Play(const CAnimRef* ref, float blend);
    // The animation playing on layer 0, finishing within the margin.
    bool Ending() const;
};

// Registers 'NPGA'.
void RegisterNpcPlayAnimModuleClass();
