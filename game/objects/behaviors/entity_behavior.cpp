#include "game/objects/behaviors/entity_behavior.h"

#include "game/objects/entities/entity.h"
#include "game/objects/hashes.h"

// The root is its own parent until the registry is built.
CBehaviorClassDesc CEntityBehavior::s_ClassDesc = {
    .code = MakeClassCode("_ENT"),
    .parent = &CEntityBehavior::s_ClassDesc,
    .entityClass = &CEntity::s_ClassDesc,
};
