// Latent script functions: a script thread blocks in one until something happens in the world (time
// passes, an entity enters a zone, comes near another, is seen by the current camera, a cinematic ends,
// a path follower stops moving or pausing, a facial animation ends). Each call takes a record of a fixed
// pool ([Script] MaxLuaBlockingFunctionsParams), hangs a poll on the calling thread and yields; the
// thread stepper polls once per frame and resumes the thread the frame after the poll answered true. A
// full pool gives no record: the wait then ends at the first poll. Outside a script thread the functions
// raise a script error. Times are game time. Main thread only.
//
// The objects a wait watches (entities, a zone, a behaviour) are held by weak references anchored at
// their banks: a bank that unloads while a thread waits empties them, and the next poll ends the wait
// (with a logged line) instead of reading the object.
#pragma once

#include <cstdint>

#include "game/objects/behaviors/script_path_follower.h"
#include "game/objects/weak_ref.h"

struct lua_State;
class CEntity;

// One record: six pointer-wide slots (the first is the free-list link while pooled) for the wait's
// numbers and flags, and the objects it watches.
struct LuaBlockingParams {
    union Slot {
        void* pointer;
        float number;
        uint8_t flag;
    };
    Slot w[6];
    CWeakRef objects[2];
    uint8_t given = 0;       // bit i: objects[i] was given a non-null object by the call
    uint64_t subObject = 0;  // the seen wait's sub-object: its name's hash, 0 for none
};

// Makes the pool again with the capacity (only while no record is in use). Without a call the first
// latent call makes it with the configured capacity.
void InitLuaBlockingParamsPool(int32_t capacity);
int32_t LuaBlockingParamsInUse();
int32_t LuaBlockingParamsCapacity();

// The seen-by-hero test: a view-frustum test against the current camera of the named sub-object's sphere
// (grown by 1 %) while the actor still has a model, else of the actor's bounding sphere; of the position
// of any other entity.
bool IsSeenByHero(const CEntity& entity, uint64_t subObject);
// The hash of the sub-object name at the index (a number in its text form) when the entity is an actor
// with a model that has a sub-object of that name; 0 otherwise.
uint64_t SeenSubObjectArg(lua_State* L, int index, const CEntity* entity);

// Registers the eight functions as script globals (defined when the script modules open).
void RegisterLatentScriptFunctions();
