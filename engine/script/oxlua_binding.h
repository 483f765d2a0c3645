// Script classes of native objects. A class registered under a name N has a method table M (the global
// N, callable to construct, with "new" too) and a class metatable MT (the registry's entry for N). A
// native object is seen by scripts as a userdata whose block starts with the object's address; pushing
// the same address for the same class gives the same value while that value lives (MT.udata, a
// weak-valued table). A value the script side does not own is listed in MT.ntrash (weak keys): its
// collection leaves the object alone. Plain classes give every value MT; the per-object class gives each
// value a metatable A of its own, so scripts may keep fields on it (A.__index and A.__newindex are a
// field table B, B falls back to MT and so to the methods).
//
// Classes are put into the state by the records of the class registration list, each with its
// collection limit: a class whose live native records reach the limit forces a full collection.
// Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

struct lua_State;
using oxLuaFunction = int (*)(lua_State*);

// A metamethod of a plain class ("__add", "__eq", ...); lists end with a null name.
struct oxLuaMetamethod {
    const char* name;
    oxLuaFunction function;
};

namespace oxLuaBinding {

// Creates M and MT for the class (the registry maps the name to MT and MT to the name). Each method becomes a
// closure of the class's dispatcher with two upvalues: the method's record (light userdata) and `context`
// (light userdata, the class's own). The records are any type with a `name` member; the list ends with a null
// name. Leaves the stack as it was.
void BeginClass(lua_State* state, const char* name, bool perObject, const oxLuaMetamethod* metamethods,
                oxLuaFunction tostring, oxLuaFunction gc, oxLuaFunction constructor, void* context);
void AddMethod(lua_State* state, const char* className, const char* methodName, const void* record,
               oxLuaFunction dispatcher, void* context);
template <class Record>
void RegisterClass(lua_State* state, const char* name, bool perObject, const oxLuaMetamethod* metamethods,
                   const Record* methods, oxLuaFunction tostring, oxLuaFunction gc, oxLuaFunction constructor,
                   oxLuaFunction dispatcher, void* context = nullptr) {
    BeginClass(state, name, perObject, metamethods, tostring, gc, constructor, context);
    for (const Record* method = methods; method && method->name; ++method)
        AddMethod(state, name, method->name, method, dispatcher, context);
}

// The record and context of the method being dispatched (upvalues 1 and 2).
const void* MethodRecord(lua_State* state);
void* MethodContext(lua_State* state);

// Pushes the class's value of the object and returns its stack index; nil and 0 for a null object.
// Raises "%s missing metatable" for a class that was never registered. A value found for the address
// whose block no longer holds it (its object went and the address came back) is replaced. `blockBytes`
// (at least one pointer) and `initBlock` let a class keep more than the address in the value's block;
// the address must stay its first word.
int PushObject(lua_State* state, const char* name, bool perObject, void* object, bool owned,
               oxLuaFunction tostring, oxLuaFunction gc, size_t blockBytes = sizeof(void*),
               void (*initBlock)(void* block, void* object, void* context) = nullptr,
               void* initContext = nullptr);
// Pushes a new value of the class that the script side owns and that no address finds again (the block
// starts null, `initBlock` may fill it): what a class's constructor makes. Returns its stack index.
int PushNewObject(lua_State* state, const char* name, bool perObject, oxLuaFunction tostring,
                  oxLuaFunction gc, size_t blockBytes = sizeof(void*),
                  void (*initBlock)(void* block, void* context) = nullptr, void* initContext = nullptr);
// True when the value at the index is a userdata of the class (its metatable, or for the per-object
// class its metatable's __metatable, is the class metatable).
bool IsObject(lua_State* state, const char* name, bool perObject, int index);
// The address in the block of a value of the class; raises "%s expected, got %s" (the argument error)
// for anything else, a userdata of another plain class included. For the per-object class, a value of
// any other script class (its metatable has a "__metatable" field) raises "%s missing metatable".
void* CheckObject(lua_State* state, const char* name, bool perObject, int index);
// The address of a value of the class, or null (no raise) for anything else.
void* ToObject(lua_State* state, const char* name, bool perObject, int index);
// For the value being collected (index 1): its address when the script side owns it, else null.
void* GetGCObject(lua_State* state, bool perObject);
// Checks that value 1 is of the class (raising the argument error when not), removes it and returns
// its address: what every dispatcher does before calling the method.
void* DispatchSelf(lua_State* state, const char* name, bool perObject);
// Pushes "%s (%p)" with the class name and the address of value 1; one result.
int ToString(lua_State* state, const char* name);
// A full collection (oxLua::ForceFullCollection) when count has reached limit; true when it ran.
bool CollectGarbageIfAbove(int32_t count, int32_t limit, lua_State* state);

}  // namespace oxLuaBinding

// One script class on the class registration list.
struct oxLuaClassRecord {
    // Stores the limit and registers the class in the state.
    void (*registerClass)(oxLuaClassRecord& record, lua_State* state, int32_t limit) = nullptr;
    // The class's collection check: true when it forced a full collection.
    bool (*collect)(oxLuaClassRecord& record, lua_State* state) = nullptr;
    int32_t (*liveCount)(const oxLuaClassRecord& record) = nullptr;
    const int32_t* limitSetting = nullptr;  // the class's collection limit in the configuration
    void* context = nullptr;                // the class's own
    int32_t limit = 0;                      // the limit given at registration
    oxLuaClassRecord* next = nullptr;
};

// Puts the record in front of the list (once: a listed record stays where it is).
void oxLuaRegisterClassRecord(oxLuaClassRecord& record);
oxLuaClassRecord* oxLuaFirstClassRecord();
// The usual collection check: CollectGarbageIfAbove(live count, the stored limit).
bool oxLuaCollectClassIfAbove(oxLuaClassRecord& record, lua_State* state);
