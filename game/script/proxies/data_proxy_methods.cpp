/*
 * Implements the script methods of curves, zones and tips stacks as three tables of functions.
 * Each function gets its object as an untyped pointer, which may be null, and a Lua state whose
 * arguments start at index 1; it reads what it needs before clearing the stack and pushing a
 * result. With a null object, questions answer 0 or false and orders do nothing.
 * InterpolateCurveWithTime takes the time as a parameter, so it can also be called apart from a
 * script.
 */
#include "game/script/proxies/data_proxy_methods.h"

#include <cmath>

#include <lua.h>

#include "engine/script/oxlua_compat.h"
#include "game/objects/motions/curve.h"
#include "game/objects/registry/object_host.h"
#include "game/script/script_args.h"

namespace {

// Zone and tips stack methods return their numbers through this too. The caller has worked out the
// value by now, so clearing the arguments loses nothing.
int CurveNumber(lua_State* L, float value) {
    lua_settop(L, 0);
    oxLuaPushFloat(L, value);
    return 1;
}

// A cast from void* checks nothing, so the method table must be used with curve objects only.
const CCurve* AsCurve(void* object) {
    return static_cast<const CCurve*>(object);
}

int CurveGetValue(void* object, lua_State* L) {
    const CCurve* curve = AsCurve(object);
    return CurveNumber(L, curve ? curve->EvaluateAt(oxLuaToFloat(L, 1)) : 0.0f);
}

// The remainder keeps the sign of x - minX: a value below the interval stays below it.
int CurveGetModulatedValue(void* object, lua_State* L) {
    const CCurve* curve = AsCurve(object);
    if (!curve) return CurveNumber(L, 0.0f);
    const float minX = curve->minScale[0];
    // With an interval from 2 to 5, x = 9 gives fmod(7, 3) + 2 = 3, and x = 1 gives fmod(-1, 3) +
    // 2 = 1. The upper bound 5 wraps to 2.
    const float x = std::fmod(oxLuaToFloat(L, 1) - minX, curve->maxScale[0] - minX) + minX;
    return CurveNumber(L, curve->EvaluateAt(x));
}

template <int Axis, bool Max>
int CurveGetInterval(void* object, lua_State* L) {
    const CCurve* curve = AsCurve(object);
    return CurveNumber(L, curve ? (Max ? curve->maxScale[Axis] : curve->minScale[Axis]) : 0.0f);
}

int CurveInterpolateValueWithTime(void* object, lua_State* L) {
    const CCurve* curve = AsCurve(object);
    if (!curve) return CurveNumber(L, 0.0f);
    // The script gives start time, both end values and duration, in that order; the start must be
    // on the GameAbsoluteTime clock.
    return CurveNumber(
        L, InterpolateCurveWithTime(*curve, oxLuaToFloat(L, 1), oxLuaToFloat(L, 2), oxLuaToFloat(L, 3),
                                    oxLuaToFloat(L, 4), GameAbsoluteTime()));
}

// The void* must have been made from an IScriptZone*: casting back from void* makes no adjustment
// for a derived class.
const IScriptZone* AsZone(void* object) {
    return static_cast<const IScriptZone*>(object);
}

// No result when argument 1 is no position.
int ZoneIsInside(void* object, lua_State* L) {
    Mat44 matrix;
    int next = 1;
    const bool position = ScriptGetMatrixArg(matrix, next, L, 1);
    lua_settop(L, 0);
    if (!position) return 0;
    const IScriptZone* zone = AsZone(object);
    // Only row 3, the position, is tested. A missing zone answers false, while a missing position
    // gives no value at all.
    lua_pushboolean(L, zone && zone->ContainsScriptPoint(matrix.r[3]));
    return 1;
}

int ZoneIsActive(void* object, lua_State* L) {
    const IScriptZone* zone = AsZone(object);
    lua_settop(L, 0);
    lua_pushboolean(L, zone && zone->IsScriptActive());
    return 1;
}

template <bool Active>
int ZoneSetActive(void* object, lua_State* L) {
    if (object) static_cast<IScriptZone*>(object)->SetScriptActive(Active);
    lua_settop(L, 0);
    return 0;
}

int ZoneGetMassInside(void* object, lua_State* L) {
    const IScriptZone* zone = AsZone(object);
    return CurveNumber(L, zone ? zone->GetMassInside() : 0.0f);
}

// A value made by the constructor designates no stack: its questions answer false or 0, its orders do
// nothing.
IScriptTipsStack* AsTipsStack(void* object) {
    return static_cast<IScriptTipsStack*>(object);
}

int Boolean(lua_State* L, bool value) {
    lua_settop(L, 0);
    lua_pushboolean(L, value);
    return 1;
}

int TipsHasBeenCompleted(void* object, lua_State* L) {
    const IScriptTipsStack* stack = AsTipsStack(object);
    // Completed means that the index has passed the last tip: with 3 tips, index 2 is still the
    // last one and 3 is completed. A stack with no tips is completed at index 0.
    return Boolean(L, stack && stack->TipCount() <= stack->CurrentTipIndex());
}

int TipsIsActive(void* object, lua_State* L) {
    const IScriptTipsStack* stack = AsTipsStack(object);
    return Boolean(L, stack && stack->IsCurrentTipsStack());
}

int TipsGetCurrentTipIndex(void* object, lua_State* L) {
    const IScriptTipsStack* stack = AsTipsStack(object);
    return CurveNumber(L, stack ? static_cast<float>(stack->CurrentTipIndex()) : 0.0f);
}

int TipsSetCurrentTipIndex(void* object, lua_State* L) {
    IScriptTipsStack* stack = AsTipsStack(object);
    // The cast drops the fraction, so 2.9 selects tip 2. The range is not tested here; the script
    // gets the stack's own answer.
    const auto index = static_cast<int32_t>(oxLuaToFloat(L, 1));
    return Boolean(L, stack && stack->SetCurrentTipIndex(index));
}

int TipsTrigger(void* object, lua_State* L) {
    IScriptTipsStack* stack = AsTipsStack(object);
    // Lua counts 0 as true, so Trigger(0) forces; a call without an argument does not.
    const bool force = lua_toboolean(L, 1) != 0;
    return Boolean(L, stack && stack->Trigger(force));
}

// A stack already completed is not refreshed again.
int TipsSetCompleted(void* object, lua_State* L) {
    IScriptTipsStack* stack = AsTipsStack(object);
    // The exact opposite of the test in TipsHasBeenCompleted; change the two together.
    if (stack && stack->CurrentTipIndex() < stack->TipCount()) stack->Complete();
    lua_settop(L, 0);
    return 0;
}

constexpr ScriptProxyMethod kTipsStackMethods[] = {
    {"HasBeenCompleted", &TipsHasBeenCompleted},
    {"IsActive", &TipsIsActive},
    {"GetCurrentTipIndex", &TipsGetCurrentTipIndex},
    {"SetCurrentTipIndex", &TipsSetCurrentTipIndex},
    {"Trigger", &TipsTrigger},
    {"SetCompleted", &TipsSetCompleted},
    {nullptr, nullptr},
};

constexpr ScriptProxyMethod kCurveMethods[] = {
    {"GetValue", &CurveGetValue},
    {"GetModulatedValue", &CurveGetModulatedValue},
    {"GetIntervalMinX", &CurveGetInterval<0, false>},
    {"GetIntervalMaxX", &CurveGetInterval<0, true>},
    {"GetIntervalMinY", &CurveGetInterval<1, false>},
    {"GetIntervalMaxY", &CurveGetInterval<1, true>},
    {"InterpolateValueWithTime", &CurveInterpolateValueWithTime},
    {nullptr, nullptr},
};

constexpr ScriptProxyMethod kZoneMethods[] = {
    {"IsInside", &ZoneIsInside},           {"IsActive", &ZoneIsActive},
    {"Activate", &ZoneSetActive<true>},    {"Deactivate", &ZoneSetActive<false>},
    {"GetMassInside", &ZoneGetMassInside}, {nullptr, nullptr},
};

}  // namespace

float InterpolateCurveWithTime(const CCurve& curve, float startTime, float from, float to, float duration,
                               float now) {
    // Outside the time span the curve is not evaluated, so the end values come back exact.
    if (startTime > now) return from;
    if (now > startTime + duration) return to;
    const float minX = curve.minScale[0], maxX = curve.maxScale[0];
    const float minY = curve.minScale[1], maxY = curve.maxScale[1];
    // With start 10, duration 4 and now 11, a quarter of the time has passed, so on an X interval
    // from 0 to 8 x is 2.
    const float x = minX + (now - startTime) / duration * (maxX - minX);
    const float y = curve.EvaluateAt(x);
    const float k = maxY - minY;
    // With Y from 2 to 6, y = 5 gives n = 0.75, and blending 10 to 20 gives 17.5. A flat Y
    // interval skips the division and uses the distance from minY.
    const float n = k > 0.0f ? (y - minY) / k : y - minY;
    return (1.0f - n) * from + n * to;
}

const ScriptProxyMethod* CurveProxyMethods() {
    return kCurveMethods;
}

const ScriptProxyMethod* ZoneProxyMethods() {
    return kZoneMethods;
}

const ScriptProxyMethod* TipsStackProxyMethods() {
    return kTipsStackMethods;
}
