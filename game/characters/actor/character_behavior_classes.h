// The character behaviour classes whose work lives with other subsystems but whose descriptors are
// registered here: "CHPB" (abstract: the common parent of the hero's "HHDB" and the in-vehicle character's
// "CHVH"), and the NPC behaviours' scripted escort and execution sequence, "CHUP" and "CWK1", whose states
// only play their animations until those behaviours exist. Also the link record the characters-in-vehicles
// code fills when it finds a link between a character and a vehicle.
#pragma once

#include "game/characters/character/character.h"
#include "game/objects/weak_ref.h"

extern CBehaviorClassDesc g_CharacterPartBehaviorClassDesc;  // "CHPB"
extern CBehaviorClassDesc g_NpcEscortBehaviorClassDesc;      // "CHUP"
extern CBehaviorClassDesc g_NpcExecutionBehaviorClassDesc;   // "CWK1"

// Registers "CHPB", "CHUP" and "CWK1".
void RegisterCharacterBehaviorClasses();

struct CVehicleCharacterLink {
    CWeakRef character;
    CWeakRef vehicle;
    const char* name = "";
    float values[2] = {0.0f, 0.0f};
    CWeakRef links[3];
};

// Empties every reference, points the name at the empty text and zeroes both values; returns the record.
CVehicleCharacterLink& InitVehicleCharacterLink(CVehicleCharacterLink& record);
