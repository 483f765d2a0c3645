// "ADOR" (`CDoorEntity`): the door entity, an actor whose leaves the characters open. While a character
// works one of its leaves, the door names him as its opener.
// Main thread only.
#pragma once

#include "game/objects/actors/actor_entity.h"

class CDoorEntity : public CActorEntity {
  public:
    static CEntityClassDesc s_ClassDesc;
    CEntity* opener = nullptr;
};

// Registers "ADOR" (once).
void RegisterDoorEntityClass();
