// The methods of entity values: the core family (display and management permissions, context saving,
// the entity's own script threads, its script timers, its behaviour and Reset) and the countdown's. The
// other families are registered under their names and answer nothing yet. Each method gets the value's
// entity (null for a value whose entity is gone: the method then does nothing and answers its empty
// result) with the value removed from the stack, so its first argument is stack index 1.
#pragma once

struct lua_State;
class CEntity;

struct EntityMethod {
    const char* name;
    int (*method)(CEntity* entity, lua_State* state);
};

// The table, in registration order, ending with a null name.
const EntityMethod* EntityProxyMethods();
