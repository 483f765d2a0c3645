// Two actor behaviours that hand the actor to something else for a while and then switch it on:
// - "ASCI" (`CActorCinematicBehavior`): an in-engine cinematic drives the actor. It asks the cinematic to
//   start when it begins, reports itself finished ("EBFI") in every frame the cinematic is not playing,
//   and when the actor leaves the cinematic switches it to "EndOfCinBehavior", or to the behaviour that
//   the cinematic's record of the actor names. It never stops the main layer.
// - "AMWA" (`CActorMoveWithAnimBehavior`): an animation whose root motion moves the actor. Either the
//   entity follows the animation's accumulated root from where it began ("Props" bit 0), or each frame's
//   root motion becomes the velocities of its body (a walking character's controller walks by them). When
//   the animation ends it reports itself finished, logs how far it moved and switches to
//   "EndOfAnimBehavior". What it plays blends in over "ForcedAnimTransitionDuration".
// Main thread.
#pragma once

#include <cstdint>

#include "game/objects/behaviors/actor_behavior.h"

class CActorCinematicBehavior : public CActorBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;

    // The actor behaviour's keys, then "Cinematic" and "EndOfCinBehavior".
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    // Both looked up in the bank and its parents (null for 0 or unknown).
    void Init() override;
    void Term() override;
    // Asks a cinematic that is not playing to start (the cinematic refuses a replay it does not allow).
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    // Asks a cinematic that is not guarded to stop.
    void End(CBehavior* next) override;
    void Manage() override;
    int32_t OnMsgEnterCinematic(CEntity* sender, CMsgEntEnterCinematic& message) override;
    int32_t OnMsgLeaveCinematic(CEntity* sender, CMsgEntLeaveCinematic& message) override;
    // A null reference on the main layer (0 or -1) is ignored; anything else plays as the base plays it.
    void PlayAnim(const CAnimRef* ref, int32_t layer) override;

    uint64_t cinematicId = 0;  // "Cinematic"
    CEntity* cinematic = nullptr;
    uint64_t followUpId = 0;  // "EndOfCinBehavior"
    CBehavior* followUp = nullptr;

  private:
    bool CinematicPlaying() const;
};

class CActorMoveWithAnimBehavior : public CActorBehavior {
  public:
    static constexpr uint32_t kKinematic = 0x1;        // "Props" bit 0: the entity matrix is set directly
    static constexpr uint32_t kStopBodyAtEnd = 0x2;    // "Props" bit 1
    static constexpr uint32_t kPlacedOption = 0x4;     // the owner's option held during kinematic placement
    static constexpr float kDefaultTransition = 0.2f;  // seconds
    static CBehaviorClassDesc s_ClassDesc;

    // The actor behaviour's keys, then "Props", "EndOfAnimBehavior" and "ForcedAnimTransitionDuration".
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Init() override;
    void Term() override;
    // Saves the owner's matrix; kinematic placement makes a movable body keyframed; the owner let into
    // the update pass.
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void End(CBehavior* next) override;
    void Update() override;
    // Once the main layer finishes (or the owner is not animated): "EBFI", and the follow-up.
    void Manage() override;
    // With a forced duration above 0, the play's transition takes it: the shared transition override is
    // (-5, 0, duration) around the play and (-5, 0, -1) after it.
    void PlayAnim(const CAnimRef* ref, int32_t layer) override;

    uint32_t props = 0;       // "Props"
    uint64_t followUpId = 0;  // "EndOfAnimBehavior"
    CBehavior* followUp = nullptr;
    float forcedTransition = kDefaultTransition;  // "ForcedAnimTransitionDuration"
    bool listAdded = false;
    bool optionWasClear = true;
    Mat44 startMatrix = kMat44Identity;  // the owner's world matrix at Begin
    bool reported = false;               // the distance is logged once a run
    bool firstFrame = false;             // Manage has not run since Begin
};

// Registers "ASCI" and "AMWA".
void RegisterActorHandoverBehaviorClasses();
