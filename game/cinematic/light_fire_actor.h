// The light-fire actor (class "ADEA"): an animated actor that offers the hero one action, lighting a fire,
// read from its key "Action_light_fire". The decal manager knows the one light-fire actor of the level,
// picks the fire decal at which the fire is to be lit and moves the actor there; the action is tested and
// offered only while such a fire target is set. Everything else is the actor's.
#pragma once

#include "game/effects/decals/decal_manager.h"
#include "game/objects/actors/actor_entity.h"

class CHeroActionOffer;

class CLightFireActor final : public CActorEntity, public CDecalIgnitionTarget {
  public:
    static CEntityClassDesc s_ClassDesc;  // "ADEA"

    ~CLightFireActor() override;

    // The action from "Action_light_fire", then the actor's keys.
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    // The action cleared, then the actor's runtime.
    void ClearRuntime() override;
    // Becomes the decal manager's ignition target, resolves the action, then the actor's Init.
    void Init() override;
    // The action unresolved, the actor's Term, then the ignition target is cleared.
    void Term() override;
    // With a fire target, the action's tests, hand-over and camera; then the actor's frame.
    void ManageFrame() override;

    // The decal manager moves it to the fire segment it could light and names that segment. No reach is
    // given to the decal manager's search yet: no radius, nothing reachable.
    float IgnitionRadiusSquared() const override { return 0.0f; }
    void MoveIgnitionTarget(const Vec4& position) override { SetPosition(position, false); }
    void SetIgnitionDecal(CDecal* decal) override { fireTarget = decal; }
    bool ReachIgnitionPoint(const Vec4& point, float& distance) override {
        (void)point, (void)distance;
        return false;
    }

    // The level's light-fire actor: the last one initialised, null once one of them has ended.
    static CLightFireActor* Current();

    CHeroActionOffer* action = nullptr;  // "Action_light_fire"; null when no hero side makes one
    void* fireTarget = nullptr;          // the fire decal chosen for it; null while none is
    uint32_t actionUpdates = 0;          // frames in which the action was tested
};

// Registers "ADEA".
void RegisterLightFireActorClass();
