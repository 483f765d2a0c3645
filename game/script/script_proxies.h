// Script proxies: the script value of a native object is a userdata of its script class
// (engine/script/oxlua_binding.h) holding a weak reference to the object, whose first word is the
// object's address. Entity values have metatables of their own, so scripts may keep fields on them. Pushing
// the same object again gives the same value while that value lives (a weak-valued table per class keeps
// them), so scripts may compare entities. The values never own their objects: the reference of an object of a
// bank is anchored at the bank, whose unload empties it, so a value kept past its object refers to nothing.
// Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"

struct lua_State;
struct CWeakRefAnchor;
class CEntity;

inline constexpr const char* kEntityProxyClass = "CEntityProxy";
inline constexpr const char* kZoneProxyClass = "CZoneProxy";
inline constexpr const char* kPositionProxyClass = "CPositionProxy";
inline constexpr const char* kCurveProxyClass = "CCurveProxy";
inline constexpr const char* kPathProxyClass = "CPathProxy";
inline constexpr const char* kTipsStackProxyClass = "CTipsStackProxy";
inline constexpr const char* kVideoSetupProxyClass = "CVideoSetupProxy";

// A method of a plain proxy class: it gets the value's object (null for a value whose object is gone)
// with the value removed from the stack.
struct ScriptProxyMethod {
    const char* name;
    int (*method)(void* object, lua_State* state);
};
// Gives a plain class its methods (a list ending with a null name) before the classes register. Curves
// and zones have theirs here; the world's layer gives the paths theirs.
void SetScriptProxyMethods(const char* className, const ScriptProxyMethod* methods);

// What a zone gives scripts; the world's zones implement it.
class IScriptZone {
  public:
    virtual ~IScriptZone() = default;
    // The zone's placement matrix.
    virtual Mat44 GetMatrix() const = 0;
    // Whether the point lies in one of the zone's volumes.
    virtual bool ContainsScriptPoint(const Vec4& point) const {
        (void)point;
        return false;
    }
    virtual bool IsScriptActive() const { return false; }
    virtual void SetScriptActive(bool active) { (void)active; }
    // The total mass of what lies inside.
    virtual float GetMassInside() const { return 0.0f; }
};

// What a position object gives scripts; the world's position objects implement it.
class IScriptPosition {
  public:
    virtual ~IScriptPosition() = default;
    // Writes the position's transform.
    virtual void WriteTransform(Mat44& out) const = 0;
};

// What a gameplay tips stack gives scripts; the user interface's tips stacks implement it.
class IScriptTipsStack {
  public:
    virtual ~IScriptTipsStack() = default;
    virtual int32_t TipCount() const = 0;
    virtual int32_t CurrentTipIndex() const = 0;
    // Whether the stack is the tips-stack manager's current one.
    virtual bool IsCurrentTipsStack() const = 0;
    // The stack's own set-index and trigger operations, with their answers.
    virtual bool SetCurrentTipIndex(int32_t index) = 0;
    virtual bool Trigger(bool force) = 0;
    // Moves the current index to the tip count and refreshes the stack's completion.
    virtual void Complete() = 0;
};

// Creates the classes' metatables in the state (once per state).
void RegisterScriptProxyClasses(lua_State* state);
// Start-up: puts the classes on the script class registration list, with their [Script] limits.
void RegisterScriptProxyClassRecords();

// Pushes the class's value for the object (nil for a null object); false when the class is not
// registered, and then nil is pushed. The anchor is the bank the object belongs to (null for an object
// of no bank: the value then holds a plain pointer).
bool PushScriptProxy(lua_State* state, const char* className, void* object, CWeakRefAnchor* anchor);
// Whether the value at the index is a value of the class, whether or not it still refers to an object.
bool IsScriptProxy(lua_State* state, int index, const char* className);
// The object of the value at the index when it is a value of the class, else null; null too for a value
// whose object is gone.
void* ToScriptProxy(lua_State* state, int index, const char* className);
// The bank the object of the value at the index belongs to: null for anything but a value of the class,
// a value whose object is gone, or an object of no bank.
CWeakRefAnchor* ToScriptProxyAnchor(lua_State* state, int index, const char* className);

bool PushEntityProxy(lua_State* state, CEntity* entity);
inline CEntity* ToEntityProxy(lua_State* state, int index) {
    return static_cast<CEntity*>(ToScriptProxy(state, index, kEntityProxyClass));
}
