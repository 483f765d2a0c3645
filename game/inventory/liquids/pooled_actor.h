// The pooled temporary actor ("ACTG", a child of the actor): an entity pool recycles it by its distance from
// the hero and its age. Put into the pool ("EPAD") it stops and switches off; taken out ("EPRM") it starts
// its age again; asked its priority ("EPRI") it answers 0 (reclaim now) to 3 (keep). Main thread only.
#pragma once

#include <cstdint>

#include "game/objects/actors/actor_entity.h"

// The answer for an actor at the distance from the hero, shown or not, of the age: 3 lowered by distance
// (0 at MaxDistanceFromHero or more, 1 or, when shown, 2 from half of it) and limited by age (past
// MaxLifeTime 0, past two thirds of it 1, past a third 2).
int32_t PooledActorPriority(float distance, float maxDistance, bool shown, float age, float maxLifeTime);

class CPooledActor : public CActorEntity {
  public:
    static CEntityClassDesc s_ClassDesc;  // "ACTG"

    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    int32_t OnMsgEPAD(CEntity* sender, CMsgEPAD& message) override;
    int32_t OnMsgEPRM(CEntity* sender, CMsgEPRM& message) override;
    int32_t OnMsgEPRI(CEntity* sender, CMsgEPRI& message) override;

    float MaxLifeTime = 6.0f;
    float MaxDistanceFromHero = 10.0f;
    float spawnTime = 0.0f;
};

void RegisterPooledActorClass();
