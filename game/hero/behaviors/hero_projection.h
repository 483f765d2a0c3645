// The hero knocked down and getting up: "HPRJ" (`CHeroProjectionBehavior`) is the characters' projection
// ("CCPR") owned by the hero, with a press-gauge prompt that gets him up at once, the locomotion's death
// camera while it runs, death after ten seconds of waiting in the air, and the subjective view remembered;
// "HSUP" (`CHeroStandUpBehavior`) is the characters' get-up ("CCSU") owned by the hero, which gives that
// view back at its end. Main thread only.
#pragma once

#include <cstdint>

#include "game/characters/body/reactions/ragdoll_reactions.h"
#include "game/objects/motions/fades.h"

// The projection's quick-time prompt setup, as the hero's prompt would take it: the press gauge, the
// button it asks for and its help text. The hero's hand behaviours bring the prompt itself; until then
// the projection keeps its setup in this record of its own.
struct CProjectedPromptSetup {
    // "triggering_gauge" (the gauge's keys), "triggering_action" (1) and "Text" (0); the gauge is reset.
    static void Read(CProjectedPromptSetup& prompt, const oxXMBNode& node);

    CPressGauge gauge;
    int32_t triggeringAction = 0;
    uint64_t textId = 0;
};

class CHeroProjectionBehavior : public CCharProjectionBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;
    // Waiting in the air longer than this without reaching the ground kills the hero.
    static constexpr float kWaitBeforeDeath = 10.0f;
    // The get-up direction of a full gauge.
    static constexpr int32_t kGaugeDirection = 4;

    CHeroProjectionBehavior();

    // The base's reader, then "CompProjectedQTE" when the node has it.
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    // The base's, then the view flag forgotten.
    void Init() override;
    // The base's Begin; the subjective view remembered (view flag 0x20 asks to leave it); the locomotion's
    // death camera on the hero's follow camera.
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    // The hero's default follow camera back, the prompt stopped, then the base's End.
    void End(CBehavior* next) override;
    // The base's entry; the lying states (3, 4) show the prompt.
    void EnterState(int32_t state, int32_t previous) override;
    // The base's frame; lying with a full gauge, he gets up at once in direction 4.
    void Manage() override;
    // Consumed in a cinematic or under a camera with flag 0x100; otherwise consumed only when he is
    // already dying, so that the hero's own handler kills him.
    int32_t OnMsgEntDie(CEntity* sender, CMsgEntDie& message) override;
    // The waiting decision of the base, and past ten seconds in the state without it the hero's death.
    void UpdateFalling() override;
    // The lying update: nothing while dying; moving, the lying timer starts again; still, both timers run
    // down, and a full gauge (direction 4) or both timers out with no hold (direction -1) get him up
    // wherever he lies.
    void TryStandUp() override;

    // The hero's prompt gauge, 0 to 1.
    virtual float QteGaugeValue() const;
    // Whether the gauge has reached the prompt's PercentToBeValid.
    bool GaugeFull() const;

    CProjectedPromptSetup CompProjectedQTE;
    uint8_t subjectiveView = 0;  // the subjective view was on when the projection began
};

class CHeroStandUpBehavior : public CCharSupportBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;
    // View flag 0x8 (the subjective view comes back) when the hero's "HPRJ" remembers it; the base's End.
    void End(CBehavior* next) override;
};

// Registers "HPRJ" and "HSUP".
void RegisterHeroProjectionBehaviors();
