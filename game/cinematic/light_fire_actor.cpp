#include "game/cinematic/light_fire_actor.h"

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
    if (g_DecalManager.ignitionTarget == this) g_DecalManager.ignitionTarget = nullptr;
}

CLightFireActor* CLightFireActor::Current() {
    return dynamic_cast<CLightFireActor*>(g_DecalManager.ignitionTarget);
}

void CLightFireActor::Load(CResourceBank* owner, const oxXMBNode& node) {
    action = node.GetChildByName("Action_light_fire");
    CActorEntity::Load(owner, node);
}

void CLightFireActor::ClearRuntime() {
    action = oxXMBNode();
    fireTarget = nullptr;
    CActorEntity::ClearRuntime();
}

void CLightFireActor::Init() {
    g_DecalManager.ignitionTarget = this;
    CActorEntity::Init();
}

void CLightFireActor::Term() {
    CActorEntity::Term();
    g_DecalManager.ignitionTarget = nullptr;
}

void CLightFireActor::ManageFrame() {
    // Without a fire target the action is neither tested nor offered.
    if (fireTarget) ++actionUpdates;
    CActorEntity::ManageFrame();
}
