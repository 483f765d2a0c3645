// The default character lights: the light entities that light the characters where no character-lighting
// zone names others, with their blend rate, kept by the global character light manager. Scripts set the
// pair and restore the start-up one. Main thread only.
#pragma once

#include <cstdint>

class CEntity;

// The manager's default pair from the first two entities whose class chain holds "_LGT" (each with the
// word 0), blended toward at the rate; it counts as not set by a script's array.
void SetDefaultCharacterLights(CEntity* const* entities, int32_t count, float rate);
// The pair of start-up (no lights, rate 0) again, marked as a script's own.
void RestoreDefaultCharacterLights();
