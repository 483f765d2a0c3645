#include "game/inventory/hero/inventory_classes.h"

#include <cstring>

#include "engine/platform/contract.h"
#include "game/inventory/hero/hero_inventory.h"
#include "game/inventory/liquids/pooled_actor.h"
#include "game/inventory/objects/hurled_behavior.h"
#include "game/inventory/objects/inventory_object.h"
#include "game/inventory/objects/object_behaviors.h"
#include "game/inventory/objects/path_preview.h"
#include "game/inventory/objects/sticky_behavior.h"
#include "game/inventory/tools/key_object.h"
#include "game/inventory/tools/lamp_object.h"
#include "game/inventory/tools/lighter_object.h"
#include "game/inventory/tools/medallion_object.h"
#include "game/inventory/tools/spray_object.h"
#include "game/inventory/tools/weapons/weapon_object.h"
#include "game/objects/registry/class_registry.h"

namespace {

CBehaviorClassDesc* const kOwnDescs[] = {&CObjectHurledBehavior::s_ClassDesc,
                                         &CObjectStickyBehavior::s_ClassDesc};

}  // namespace

const CBehaviorClassDesc& InventoryClassDesc(const char* code) {
    const uint32_t wanted = MakeClassCode(code);
    for (const CBehaviorClassDesc* desc : kOwnDescs)
        if (desc->code == wanted) return *desc;
    return *kOwnDescs[0];
}

void RegisterInventoryClasses() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The objects' own libraries register their classes once each ("AOBJ", "_OBJ", the state behaviours and
    // the plain kinds; the hero inventory with "BHHI" and "BHID"; the tools); the registry links a descriptor
    // only once, so these calls check what is there.
    RegisterInventoryObjectClasses();
    RegisterHeroInventoryClasses();
    RegisterLampObjectClass();
    RegisterWeaponObjectClasses();
    RegisterLighterObjectClass();
    RegisterSprayObjectClasses();
    RegisterMedallionObjectClass();
    RegisterKeyObjectClasses();
    RegisterPooledActorClass();
    RegisterStickyBehaviorClass();
    for (CBehaviorClassDesc* desc : kOwnDescs)
        RegisterBehaviorClass(*desc);
    // The aimed throw's preview is drawn by the scene's effects pass.
    InstallPathPreviewInScene();
}
