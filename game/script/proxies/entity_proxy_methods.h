// The methods of entity values: the core family (display and management permissions, context saving,
// the entity's own script threads, its script timers, its behaviour and Reset), the cinematic's and the
// countdown's; the placement, camera, physics, state and device families are handed in by the world's
// script layer at start-up (until then they answer nothing). Each method gets the value's entity (null for a
// value whose entity is gone: the method then does nothing and answers its empty result) with the value
// removed from the stack, so its first argument is stack index 1.
#pragma once

struct lua_State;
class CEntity;

using EntityMethodFunction = int (*)(CEntity* entity, lua_State* state);

struct EntityMethod {
    const char* name;
    EntityMethodFunction method;
};

// The table, in registration order, ending with a null name.
const EntityMethod* EntityProxyMethods();

// Families whose code needs libraries above the script layer (cameras, physics) give the named method
// its function at start-up, before the class registers; null puts the empty answer back. False when no
// method has the name.
bool SetEntityProxyMethod(const char* name, EntityMethodFunction method);
