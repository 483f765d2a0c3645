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
#include "game/inventory/tools/weapon_object.h"
#include "game/objects/registry/class_registry.h"

namespace {

// State values are the owner's animation transitions; -1 plays none.
constexpr CActorBehaviorStateRecord kNoneState[1] = {{{0, 0}, -1}};
constexpr CActorBehaviorStateRecord kLighterTaken[6] = {{{0, 0}, 0}, {{0, 0}, 1}, {{0, 0}, 2},
                                                        {{0, 0}, 3}, {{0, 0}, 4}, {{0, 0}, 5}};
constexpr CActorBehaviorStateRecord kWeaponTaken[8] = {{{0, 0}, 30}, {{0, 0}, 36}, {{0, 0}, 31},
                                                       {{0, 0}, 37}, {{0, 0}, 32}, {{0, 0}, 40},
                                                       {{0, 0}, 41}, {{0, 0}, 42}};
constexpr uint32_t kAbstractHigh = 0xFFFFFFFFu;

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

CBehaviorClassDesc Abstract(const char* code, CBehaviorClassDesc* parent, const CEntityClassDesc* entity) {
    return {
        .stateRecordSize = sizeof(CActorBehaviorStateRecord),
        .code = MakeClassCode(code),
        .classFlagsHigh = kAbstractHigh,
        .defaultStartState = -1,
        .parent = parent,
        .entityClass = entity,
    };
}

CBehaviorClassDesc s_LampTaken =
    StatesOnly("LTKN", &CObjectTakenBehavior::s_ClassDesc, &CLampObject::s_ClassDesc, 1, kNoneState);
CBehaviorClassDesc s_LighterBase =
    Abstract("_LIG", &CInventoryObject::s_BehaviorClassDesc, &CLighterObject::s_ClassDesc);
CBehaviorClassDesc s_LighterTaken =
    StatesOnly("BLIG", &CObjectTakenBehavior::s_ClassDesc, &CLighterObject::s_ClassDesc, 6, kLighterTaken);
CBehaviorClassDesc s_WeaponTaken =
    StatesOnly("WPTK", &CObjectTakenBehavior::s_ClassDesc, &CWeaponObject::s_ClassDesc, 8, kWeaponTaken);

CBehaviorClassDesc* const kOwnDescs[] = {&CObjectHurledBehavior::s_ClassDesc,
                                         &CObjectStickyBehavior::s_ClassDesc,
                                         &s_LampTaken,
                                         &s_LighterBase,
                                         &s_LighterTaken,
                                         &s_WeaponTaken};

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
