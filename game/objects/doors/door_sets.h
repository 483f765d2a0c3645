// The door leaves of the world's door entities, one set per entity, found on first use: an actor's own
// doors ("Openable"), else a set made with one latched leaf. The leaves are placed from the entity's
// placement: a leaf turns about a vertical hinge at the entity's place, lies along the entity's x axis
// (its length the leaf's width) when closed, and the entity is placed to follow the first leaf's angle.
// Main thread only.
#pragma once

#include "game/objects/doors/phys_door.h"

class CEntity;

// The entity's set (its own doors, else one made with one latched leaf on first use); null for a null
// entity.
CPhysDoorSet* DoorSetOf(CEntity* entity);
// The entity's set when it has been made, else null (makes none).
CPhysDoorSet* DoorSetIfMade(CEntity* entity);
// The entity the set belongs to (null once it is gone).
CEntity* DoorSetEntity(const CPhysDoorSet& set);
// Places the entity of the set where its first leaf stands.
void PlaceDoorEntity(CPhysDoorSet& set);
// Forgets the entry of a set that is going away.
void ForgetDoorSet(const CPhysDoorSet& set);
// Forgets every set: a new game begins without the last one's doors.
void ClearDoorSets();
