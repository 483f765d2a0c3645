#include "game/objects/doors/door_entity.h"

#include "engine/platform/contract.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_managers.h"

CEntityClassDesc CDoorEntity::s_ClassDesc = {
    .code = MakeClassCode("ADOR"),
    .manager = &g_ActorManager,
    .kindMask = kEntityKindActor,
    .size = sizeof(CDoorEntity),
    .factory = &ConstructIn<CEntity, CDoorEntity>,
    .destroy = &DestroyIn<CEntity>,
    .parent = &CActorEntity::s_ClassDesc,
};

void RegisterDoorEntityClass() {
    ZORVA_ASSERT_MAIN_THREAD();
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterEntityClass(CDoorEntity::s_ClassDesc);
}
