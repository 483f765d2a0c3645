// Script proxies: the script value of a native object is a userdata holding the object's address, with
// the metatable registered under its class name. Pushing the same object again gives the same value
// while that value lives (a weak-valued table per class keeps them), so scripts may compare entities.
// The values never own their objects. Main thread only.
#pragma once

#include "engine/platform/mathlib.h"

struct lua_State;
class CEntity;

inline constexpr const char* kEntityProxyClass = "CEntityProxy";
inline constexpr const char* kZoneProxyClass = "CZoneProxy";
inline constexpr const char* kPositionProxyClass = "CPositionProxy";

// What a zone gives scripts; the world's zones implement it.
class IScriptZone {
  public:
    virtual ~IScriptZone() = default;
    // The zone's placement matrix.
    virtual Mat44 GetMatrix() const = 0;
};

// What a position object gives scripts; the world's position objects implement it.
class IScriptPosition {
  public:
    virtual ~IScriptPosition() = default;
    // Writes the position's transform.
    virtual void WriteTransform(Mat44& out) const = 0;
};

// Creates the three classes' metatables in the state (once per state).
void RegisterScriptProxyClasses(lua_State* state);

// Pushes the class's value for the object (nil for a null object); false when the class is not
// registered, and then nil is pushed.
bool PushScriptProxy(lua_State* state, const char* className, void* object);
// The object of the value at the index when it is a value of the class, else null.
void* ToScriptProxy(lua_State* state, int index, const char* className);

inline bool PushEntityProxy(lua_State* state, CEntity* entity) {
    return PushScriptProxy(state, kEntityProxyClass, entity);
}
inline CEntity* ToEntityProxy(lua_State* state, int index) {
    return static_cast<CEntity*>(ToScriptProxy(state, index, kEntityProxyClass));
}
