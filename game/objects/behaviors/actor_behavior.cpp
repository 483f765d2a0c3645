#include "game/objects/actor_behavior.h"

#include "game/objects/actor_entity.h"
#include "game/objects/hashes.h"

CBehaviorClassDesc CActorBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("_ACT"),
    .defaultStartState = -1,
    .parent = &CEntityBehavior::s_ClassDesc,
    .entityClass = &CActorEntity::s_ClassDesc,
};
