// The default character lights: the light entities that light the characters where no character-lighting
// zone names others, with their blend rate. Scripts set the set and restore the start-up one. Until the
// character lighting runs, the set is only kept: no zone points at it and no character is lit by it.
// Main thread only.
#pragma once

#include <cstdint>

class CEntity;

struct DefaultCharacterLight {
    CEntity* light = nullptr;
    uint32_t value = 0;
};

struct DefaultCharacterLightSet {
    static constexpr int32_t kCapacity = 2;
    DefaultCharacterLight entries[kCapacity] = {};
    int32_t count = 0;
    float value = 0.0f;
    uint8_t restored = 0;
};

const DefaultCharacterLightSet& DefaultCharacterLights();

// Empties the set and fills it, in order while it has room, with the entities whose class chain holds
// "_LGT" (each with the value 0); then the set's value is the given one and it counts as not restored.
void SetDefaultCharacterLights(CEntity* const* entities, int32_t count, float value);
// The set of start-up (no lights, value 0) again, marked restored.
void RestoreDefaultCharacterLights();
