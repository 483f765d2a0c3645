// Global script functions that gather the actors in a zone or near a point, read a creature nest's life,
// and make inventory objects in the world (at a place, optionally carried by an entity, or at an actor's
// bone), and the advanced type random draft, which has no draft table and gives its fixed answers.
// Registered by an explicit call at start-up. Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"

class CEntity;

// A value handed to one part of a new object: the first part whose 16-bit id matches takes it.
struct ScriptPartValue {
    uint16_t partId = 0;
    uint16_t second = 0;
    int32_t third = 0;
};

inline constexpr int32_t kScriptPartValueCapacity = 8;

// What makes inventory objects for scripts: the hero's inventory, which holds the object templates.
class IScriptObjectSpawner {
  public:
    virtual ~IScriptObjectSpawner() = default;
    // The object made from the template of the kind (type in the low 16 bits, sub-type in the high ones,
    // 0xFFFF for any), its parts given the values (none when count is 0), placed at the transform; the
    // object's final world matrix is written back into the transform. Null when nothing was made.
    virtual CEntity* SpawnObject(uint32_t kind, const ScriptPartValue* values, int32_t count,
                                 Mat44& transform) = 0;
};

// Null (the default) stands for no hero with an inventory: the spawn functions make nothing.
void SetScriptObjectSpawner(IScriptObjectSpawner* spawner);

void RegisterActorScriptFunctions();
