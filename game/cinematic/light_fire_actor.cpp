/*
 * Ties one hero action to the decal manager's single ignition slot. Init resolves the action that
 * Load created and fills the slot; Term unresolves it and empties the slot, and ClearRuntime
 * destroys it. In between, ManageFrame depends on the fireTarget set through the decal manager's
 * interface.
 */
#include "game/cinematic/light_fire_actor.h"

#include "game/objects/behaviors/hero_action_offer.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_managers.h"

CEntityClassDesc CLightFireActor::s_ClassDesc = EntityClassDescOf<CLightFireActor>(
    MakeClassCode("ADEA"), &g_ActorManager, 0x10, &CActorEntity::s_ClassDesc);

void RegisterLightFireActorClass() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterEntityClass(CLightFireActor::s_ClassDesc);
}

CLightFireActor::~CLightFireActor() {
    // A later actor's Init may have taken the slot, so only this actor's own entry is cleared.
    if (g_DecalManager.ignitionTarget == this) g_DecalManager.ignitionTarget = nullptr;
}

CLightFireActor* CLightFireActor::Current() {
    // The slot holds the base interface; an empty slot or another kind of target gives null.
    return dynamic_cast<CLightFireActor*>(g_DecalManager.ignitionTarget);
}

void CLightFireActor::Load(CResourceBank* owner, const oxXMBNode& node) {
    // A repeated Load would otherwise leak the previous action.
    DestroyHeroActionOffer(action);
    action = CreateHeroActionOffer(owner, this, node.GetChildByName("Action_light_fire"));
    CActorEntity::Load(owner, node);
}

void CLightFireActor::ClearRuntime() {
    DestroyHeroActionOffer(action);
    action = nullptr;
    fireTarget = nullptr;
    CActorEntity::ClearRuntime();
}

void CLightFireActor::Init() {
    g_DecalManager.ignitionTarget = this;
    if (action) action->Resolve(bank);
    CActorEntity::Init();
}

void CLightFireActor::Term() {
    if (action) action->Unresolve();
    CActorEntity::Term();
    g_DecalManager.ignitionTarget = nullptr;
}

void CLightFireActor::ManageFrame() {
    // Without a fire target the action is neither tested nor offered.
    if (fireTarget) {
        ++actionUpdates;
        if (action) action->UpdateOffer(this);
    }
    CActorEntity::ManageFrame();
}
