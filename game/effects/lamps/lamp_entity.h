// "ASLM" (`CLampEntity`): a lamp model tied to a light entity. Joining update list 3 switches the light on
// (registered in the cells and pushed to what it lights); leaving it switches the light off, so a script
// that stops managing the lamp puts its light out and one that manages it again lights it. The lamp's one
// behaviour "SLST" (`CLampBehavior`, family "_SLM") adds nothing to the actor behaviour's. Main thread only.
#pragma once

#include <cstdint>

#include "game/objects/actors/actor_entity.h"
#include "game/objects/behaviors/actor_behavior.h"

class CLightEntity;

class CLampEntity final : public CActorEntity {
  public:
    static CEntityClassDesc s_ClassDesc;  // "ASLM"
    static constexpr uint32_t kLightList = 3;

    ~CLampEntity() override;
    // The actor's keys, then "LampProps" (its first value; kept for other users, the lamp itself does not
    // read it) and "AssociatedLight".
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    // The actor's Init, then the associated light looked up among the bank's entities.
    void Init() override;
    // The light forgotten (id and pointer), then the actor's Term.
    void Term() override;
    bool JoinList(uint32_t k) override;
    bool LeaveList(uint32_t k) override;

    // A light already on is not registered again; one already off is left as it is.
    void SwitchLightOn();
    void SwitchLightOff();

    int32_t LampProps = 0;
    uint64_t AssociatedLightId = 0;
    CLightEntity* AssociatedLight = nullptr;
};

class CLampBehavior final : public CActorBehavior {
  public:
    static CBehaviorClassDesc s_FamilyDesc;  // "_SLM"
    static CBehaviorClassDesc s_ClassDesc;   // "SLST"
};

// Registers "ASLM", "_SLM" and "SLST".
void RegisterLampClasses();
