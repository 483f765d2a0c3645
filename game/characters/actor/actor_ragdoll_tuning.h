// "ARDT" (`CActorRagdollTuningBehavior`): a production tool that tunes the joint limits of an actor's
// ragdoll against its animations. It plays the entries of its animation list one after the other (ids 11,
// 12, ...), and for each the ragdoll records a tuning step while its bones are driven to the animated pose;
// after the last one the tuned mechanism is written to "<name>_mecha_tuned.xmlovl" in the temporary folder
// and the owner switches to "ExitBehavior". With [Physics] EnableDebugAutoTuneRagdolls an actor that has
// one runs it instead of any other behaviour. Main thread.
#pragma once

#include <cstdint>
#include <string>

#include "game/objects/behaviors/actor_behavior.h"

class oxPhysControllerRagDoll;

// The overload file's path for an entity name: the temporary folder (the current one when the system names
// none) and one bounded file name, in which path separators, dots and control characters become '_'.
std::string RagdollOverloadPath(const char* entityName);

class CActorRagdollTuningBehavior : public CActorBehavior {
  public:
    enum EState : int32_t { kWaitingForLayer = 0, kRecording = 1 };
    static constexpr int32_t kFirstAnim = 11;
    static CBehaviorClassDesc s_ClassDesc;

    // The actor behaviour's keys, then "ExitBehavior".
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    // The exit behaviour looked up in the bank and its parents.
    void Init() override;
    void Term() override;
    // Takes the owner's ragdoll; the counter back to 11; the owner let into the update pass.
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    void End(CBehavior* next) override;
    // Recording: the ragdoll's bones driven toward the owner's animated pose over the frame time.
    void Update() override;
    // Waiting: once layer 0 blends nothing in, a tuning step begins and the counter's animation plays.
    // Recording: once the ragdoll ends the step, the next animation waits, or after the last one the tuning
    // ends, the file is written and the owner switches to the exit behaviour.
    void Manage() override;

    oxPhysControllerRagDoll* ragdoll = nullptr;
    int32_t counter = kFirstAnim;
    uint64_t exitBehaviorId = 0;  // "ExitBehavior"
    CBehavior* exitBehavior = nullptr;
    bool listAdded = false;
    bool reenabled = false;  // the ragdoll was out of the world and the tuning put it in

  private:
    void Finish();
};

// Registers "ARDT".
void RegisterActorRagdollTuningBehaviorClass();
