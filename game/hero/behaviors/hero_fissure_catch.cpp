/*
 * Describes the class "HFCA" for the registry, reusing the characters' catch behaviour with the
 * hero as owner type.
 */
#include "game/hero/behaviors/hero_fissure_catch.h"

#include "game/hero/entity/hero_entity.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/class_registry.h"

// The size is that of CCharFissureCatchBehavior because no class is derived; stateCount must match
// the table FissureCatchStateTable returns.
CBehaviorClassDesc g_HeroFissureCatchClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("HFCA"),
    .categoryMask = kHeroFissureCatchClassFlag,
    .defaultStartState = 0,
    .parent = &CCharFissureCatchBehavior::s_ClassDesc,
    .entityClass = &VoskarEntity::s_ClassDesc,
    .stateCount = 4,
    .size = sizeof(CCharFissureCatchBehavior),
    .factory = &CreateFissureCatchBehavior,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = FissureCatchStateTable(),
};

void RegisterHeroFissureCatchClass() {
    RegisterBehaviorClass(g_HeroFissureCatchClassDesc);
}
