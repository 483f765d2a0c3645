// "NGNR" (`CNoiseGenerator`): an actor that makes a noise the AI hears: while its "Noise" runs, an effect is
// linked to it and a sound stimulus is posted around it. The hero may work it through its "Action";
// `CMsgAHPA` commands switch the noise: 0 toggles, 30 starts, 31 stops. Its one behaviour "NGST"
// (`CNoiseGeneratorBehavior`, family "_NGR") has one state and adds nothing. Main thread only.
#pragma once

#include <cstdint>

#include "game/objects/actors/actor_entity.h"
#include "game/objects/behaviors/actor_behavior.h"
#include "game/objects/entities/entity_script_views.h"

class CHeroActionOffer;
class CStimulusFx;

class CNoiseGenerator final : public CActorEntity, public IScriptNoiseGenerator {
  public:
    enum Command : int32_t { kToggle = 0, kStart = 30, kStop = 31 };
    static CEntityClassDesc s_ClassDesc;  // "NGNR"

    // The actor's keys, then "Noise" and "Action" (both records made, also without their child).
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    // The action cleared and forgotten, the noise forgotten (their memory is the bank's), then the actor's
    // runtime.
    void ClearRuntime() override;
    // The actor's Init, the noise and the action resolved, the noise restarted.
    void Init() override;
    // The action unresolved, the noise stopped and its effect forgotten, then the actor's Term.
    void Term() override;
    // The noise restarted, then the entity's Reset.
    void Reset() override;
    // The actor's Manage, the noise's update, then the action offered to the hero.
    void Manage() override;
    int32_t OnMsgAHPA(CEntity* sender, CMsgAHPA& message) override;

    void StartNoise();
    void StopNoise();
    bool NoiseGeneratorSwitchedOn() const override;

    CStimulusFx* noise = nullptr;        // "Noise"
    CHeroActionOffer* action = nullptr;  // "Action"; null when no hero side makes offers
};

class CNoiseGeneratorBehavior final : public CActorBehavior {
  public:
    static CBehaviorClassDesc s_FamilyDesc;  // "_NGR"
    static CBehaviorClassDesc s_ClassDesc;   // "NGST"
};

// Registers "NGNR", "_NGR" and "NGST".
void RegisterNoiseGeneratorClasses();
