#include "game/objects/behaviors/actor_behavior.h"

#include "game/objects/actors/actor_entity.h"
#include "game/objects/hashes.h"

CBehaviorClassDesc CActorBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("_ACT"),
    .defaultStartState = -1,
    .parent = &CEntityBehavior::s_ClassDesc,
    .entityClass = &CActorEntity::s_ClassDesc,
};
