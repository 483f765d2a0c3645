/*
 * Holds descriptors and state tables for character behaviour classes, registers them, and resets
 * the record that links a character to a vehicle. The two classes with state tables have no code
 * of their own here: their factories build plain CCharacterBehavior objects, and the tables alone
 * tell them apart.
 */
#include "game/characters/actor/character_behavior_classes.h"

#include "game/objects/hashes.h"
#include "game/objects/registry/class_registry.h"

namespace {

constexpr CActorBehaviorStateRecord kEscortStates[4] = {
    {{0, 0}, 581},
    {{0, 0}, kKeepAnim},
    {{0, 0}, kKeepAnim},
    {{0, 0}, kKeepAnim},
};

// The position in the table is the state number, so inserting a record would shift the states
// after it. States 0, 2 and 5 share animation 572, and state 4 plays 582.
constexpr CActorBehaviorStateRecord kExecutionStates[12] = {
    {{0, 0}, 572}, {{0, 0}, 573}, {{0, 0}, 572}, {{0, 0}, 575}, {{0, 0}, 582},       {{0, 0}, 572},
    {{0, 0}, 577}, {{0, 0}, 578}, {{0, 0}, 579}, {{0, 0}, 580}, {{0, 0}, kKeepAnim}, {{0, 0}, kKeepAnim},
};

}  // namespace

// No factory, size or state table is given, so this descriptor serves as a parent for other
// classes and not as something to instantiate.
CBehaviorClassDesc g_CharacterPartBehaviorClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("CHPB"),
    .defaultStartState = -1,
    .parent = &CCharacterBehavior::s_ClassDesc,
    .entityClass = &CCharacter::s_ClassDesc,
};

CBehaviorClassDesc g_NpcEscortBehaviorClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("CHUP"),
    .defaultStartState = 0,
    .parent = &CCharacterBehavior::s_ClassDesc,
    .entityClass = &CCharacter::s_ClassDesc,
    .stateCount = 4,
    .size = sizeof(CCharacterBehavior),
    .factory = &ConstructIn<CBehavior, CCharacterBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kEscortStates,
};

// The size must stay that of the type the factory constructs, so both change together if this
// class gets its own type.
CBehaviorClassDesc g_NpcExecutionBehaviorClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("CWK1"),
    .defaultStartState = 0,
    .parent = &CCharacterBehavior::s_ClassDesc,
    .entityClass = &CCharacter::s_ClassDesc,
    .stateCount = 12,
    .size = sizeof(CCharacterBehavior),
    .factory = &ConstructIn<CBehavior, CCharacterBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kExecutionStates,
};

void RegisterCharacterBehaviorClasses() {
    RegisterBehaviorClass(g_CharacterPartBehaviorClassDesc);
    RegisterBehaviorClass(g_NpcEscortBehaviorClassDesc);
    RegisterBehaviorClass(g_NpcExecutionBehaviorClassDesc);
}

CVehicleCharacterLink& InitVehicleCharacterLink(CVehicleCharacterLink& record) {
    record.character = {};
    record.vehicle = {};
    record.name = "";
    record.values[0] = record.values[1] = 0.0f;
    for (CWeakRef& link : record.links)
        link = {};
    return record;
}
