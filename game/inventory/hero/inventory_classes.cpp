#include "game/inventory/hero/inventory_classes.h"

#include <cstring>

#include "engine/platform/contract.h"
#include "game/inventory/hero/hero_inventory.h"
#include "game/inventory/liquids/pooled_actor.h"
#include "game/inventory/objects/hurled_behavior.h"
#include "game/inventory/objects/inventory_object.h"
#include "game/inventory/objects/object_behaviors.h"
#include "game/inventory/objects/path_preview.h"
#include "game/inventory/tools/key_object.h"
#include "game/inventory/tools/lamp_object.h"
#include "game/inventory/tools/lighter_object.h"
#include "game/inventory/tools/medallion_object.h"
#include "game/inventory/tools/weapon_object.h"
#include "game/objects/registry/class_registry.h"

namespace {

// State values are the owner's animation transitions; -1 plays none.
constexpr CActorBehaviorStateRecord kNoneStates2[2] = {{{0, 0}, -1}, {{0, 0}, -1}};
// Bit 32 of the class flag word.
constexpr uint32_t kFlagBit32 = 1;

CBehaviorClassDesc StatesOnly(const char* code, CBehaviorClassDesc* parent, const CEntityClassDesc* entity,
                              uint32_t states, const CActorBehaviorStateRecord* table, uint32_t high = 0) {
    return {
        .stateRecordSize = sizeof(CActorBehaviorStateRecord),
        .code = MakeClassCode(code),
        .classFlagsHigh = high,
        .defaultStartState = 0,
        .parent = parent,
        .entityClass = entity,
        .stateCount = states,
        .stateTable = table,
    };
}

CBehaviorClassDesc s_Stick = StatesOnly("OSTK", &CInventoryObject::s_BehaviorClassDesc,
                                        &CInventoryObject::s_ClassDesc, 2, kNoneStates2, kFlagBit32);
CBehaviorClassDesc* const kOwnDescs[] = {&CObjectHurledBehavior::s_ClassDesc, &s_Stick};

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
    RegisterMedallionObjectClass();
    RegisterKeyObjectClasses();
    RegisterPooledActorClass();
    for (CBehaviorClassDesc* desc : kOwnDescs)
        RegisterBehaviorClass(*desc);
    // The aimed throw's preview is drawn by the scene's effects pass.
    InstallPathPreviewInScene();
}
