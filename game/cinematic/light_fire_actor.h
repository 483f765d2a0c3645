// The light-fire actor (class "ADEA"): an animated actor that offers the hero one action, lighting a fire,
// read from its key "Action_light_fire". The decal manager knows the one light-fire actor of the level,
// picks the fire decal at which the fire is to be lit and moves the actor there; the action is tested and
// offered only while such a fire target is set. Everything else is the actor's.
#pragma once

#include "engine/platform/xmb/xmb_node.h"
#include "game/objects/actors/actor_entity.h"

class CLightFireActor final : public CActorEntity {
  public:
    static CEntityClassDesc s_ClassDesc;  // "ADEA"

    ~CLightFireActor() override;

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void ClearRuntime() override;
    // Records itself in the light-fire slot, then the actor's Init.
    void Init() override;
    // The actor's Term, then the slot is cleared.
    void Term() override;
    void ManageFrame() override;

    // The level's light-fire actor: the last one initialised, null once one of them has ended.
    static CLightFireActor* Current();

    oxXMBNode action;            // "Action_light_fire", the hero action it offers
    void* fireTarget = nullptr;  // the fire decal chosen for it; null while none is
    uint32_t actionUpdates = 0;  // frames in which the action was tested
};

// Registers "ADEA".
void RegisterLightFireActorClass();
