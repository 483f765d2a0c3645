// The hero's side of two scenes another entity drives. "HWAK" (`CHeroWakeUpBehavior`): reactions announced
// by custom messages, a turn, a shuffle or a pull back on the move stick, the pull reported to the partner
// with "GOBA", and "ENDC" back to the locomotion. "HHEA" (`CHeroHeadUpBehavior`): the view does not pitch
// until the first firm vertical push, whose direction sets the vertical inversion option. The first of
// the two to see the hero blink records it once per game. Main thread only.
#pragma once

#include <cstdint>

#include "game/camera/subjective_view_params.h"
#include "game/hero/base/hero_behavior.h"
#include "game/hero/entity/hero_services.h"
#include "game/objects/weak_ref.h"

class VoskarEntity;

// The byte `gHeroHasBlinkEyes` reports: 0 at a new game, set once by the first blink.
extern uint8_t g_HeroBlinkEyes;
// What writes the persistent records after the first blink, installed by the start-up; null writes
// nothing.
using HeroBlinkRecordWriter = void (*)();
void SetHeroBlinkRecordWriter(HeroBlinkRecordWriter writer);
// The first blink: when the hero closes his eyes while the byte is 0, the byte is set and the records are
// written. Once per game.
void UpdateHeroFirstBlink(VoskarEntity& hero);

class CHeroWakeUpBehavior : public CHeroMainBehavior, public IHeroPartnerBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;
    static constexpr float kStickThreshold = 0.7f;
    static constexpr float kShuffleMagnitude = 0.1f;
    enum : int32_t { kEntry = 0, kStick = 1, kWaiting = 2, kTurning = 3, kExec = 13 };

    // The base's Init and no partner. The generator is not reseeded: nothing here draws from it.
    void Init() override;
    // The base's End; the scene's hold of the hero released.
    void End(CBehavior* next) override;
    // The common entry; the entry state holds the hero (the scene's hold bit) and every state but the
    // stick-driven one stops his body.
    void EnterState(int32_t state, int32_t previous) override;
    void Manage() override;
    // The reaction codes set their states, "EXEC" state 13, "ENDC" the locomotion; 1 for a handled code.
    int32_t OnMsgCustom(CEntity* sender, CMsgEntCustom& message) override;
    void SetPartner(CEntity* entity) override;
    CEntity* Partner() const;

    // The turn with the look stick; the body moves along the move input above magnitude 0.1.
    void ShuffleWithInput();
    // The look stick's turn, through the hero's locomotion; none without one.
    virtual void ApplyTurn();
    // The main layer's animation has reached its end.
    virtual bool ReactionEnded() const;

    CWeakRef partner;
};

class CHeroHeadUpBehavior : public CHeroMainBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;
    // sin(85 degrees): a push less vertical than this is no head-up push.
    static constexpr float kVerticalPush = 0.99619f;

    // The base's reader, "PadClampToHeadUp" and "HeadUpSubjectiveViewContext".
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    // The view's records let go, then the base's.
    void ClearRuntime() override;
    void Init() override;
    // The scene's second hold bit cleared; the base's End.
    void End(CBehavior* next) override;
    // The common entry; waiting (state 1) the view's vertical limits are saved and set to 0.
    void EnterState(int32_t state, int32_t previous) override;
    // Leaving state 1 gives the limits back.
    void LeaveState(int32_t state, int32_t next) override;
    void Manage() override;

    float padClampToHeadUp = 0.15f;
    CSubjectiveViewParams headUpView;
    float savedAngleUpMax = 0.0f;
    float savedAngleDownMax = 0.0f;
};

// Registers "HWAK" and "HHEA".
void RegisterHeroWakeUpBehaviors();
