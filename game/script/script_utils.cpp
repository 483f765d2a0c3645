/*
 * Gives scripts the game clock, slow motion, random draws, float arithmetic, interpolation, and
 * fire and water impulses. The bound functions copy their arguments into C++ values before the Lua
 * stack is cleared, because the arguments are gone afterwards. The only state kept here is the
 * installed time scale, which the two slow-motion functions reach through TimeScale. The two
 * interpolations are plain functions that native code can call too; their script wrappers only add
 * the frame time or the current game time. The table near the end binds script names to functions
 * and is handed to the script registry at start-up.
 */
#include "game/script/script_utils.h"

#include <algorithm>
#include <cmath>

#include <lua.h>

#include "engine/platform/contract.h"
#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/oxlib.h"
#include "engine/script/oxlua.h"
#include "engine/script/oxlua_compat.h"
#include "game/fire/impulse_queue.h"
#include "game/objects/registry/object_host.h"
#include "game/script/script_args.h"
#include "game/script/script_registry.h"

namespace {

// Not owned: nothing here deletes it, so the installer must keep the object alive or install null
// before it goes.
IScriptTimeScale* s_timeScale = nullptr;

// Can return null after logging, so callers test the result before using it. The name passed in
// only labels the log line.
IScriptTimeScale* TimeScale(const char* function) {
    if (!s_timeScale) g_oxLua.Error("%s: the game has no time scale to change\n", function);
    return s_timeScale;
}

// 1/32767: turns a draw of the 15-bit generator into [0, 1].
constexpr float kRandScale = 3.0518509e-5f;

float NumberArg(lua_State* state, int index) {
    return oxLuaToFloat(state, index);
}

// The value arrives as a copy, so clearing the stack here cannot disturb an argument it was
// computed from. The 1 tells Lua how many results to take.
int ReturnNumber(lua_State* state, float value) {
    lua_settop(state, 0);
    oxLuaPushFloat(state, value);
    return 1;
}

// A missing, non-numeric, zero, negative or NaN duration is refused, and the callers then pass 0.
bool HasPositiveDuration(lua_State* state, int index) {
    return lua_isnumber(state, index) && NumberArg(state, index) > 0.0f;
}

int StartSlowMotion(lua_State* state) {
    const float factor = NumberArg(state, 1);
    const float duration = HasPositiveDuration(state, 2) ? NumberArg(state, 2) : 0.0f;
    lua_settop(state, 0);
    if (IScriptTimeScale* scale = TimeScale("StartSlowMotion")) scale->SetTimeScale(factor, duration);
    return 0;
}

int StopSlowMotion(lua_State* state) {
    const float duration = HasPositiveDuration(state, 1) ? NumberArg(state, 1) : 0.0f;
    lua_settop(state, 0);
    if (IScriptTimeScale* scale = TimeScale("StopSlowMotion")) scale->ResetTimeScale(duration);
    return 0;
}

int GetInGameAbsoluteTime(lua_State* state) {
    return ReturnNumber(state, GameAbsoluteTime());
}

int GetInGameTimeStep(lua_State* state) {
    return ReturnNumber(state, GameFrameTime());
}

// Without arguments the draw falls outside the list: the result is nil.
int SelectRandom(lua_State* state) {
    const int count = lua_gettop(state);
    const float draw =
        static_cast<float>(Rand15()) * kRandScale * (static_cast<float>(count - 1) + 0.99999899f);
    // With 3 arguments the factor is about 2.999999, so draws from 0 to 1 truncate to 0, 1 or 2
    // and give index 1, 2 or 3. A factor of exactly 3 would let the top draw reach index 4. With
    // no arguments the draw truncates to 0, and index 1 is then beyond the count of 0.
    const int index = 1 + static_cast<int>(draw);
    if (index < 1 || index > count) {
        lua_settop(state, 0);
        lua_pushnil(state);
        return 1;
    }
    lua_pushvalue(state, index);
    // Moves the copied choice into slot 1, so that cutting the stack to one slot leaves just the
    // result, with its Lua type unchanged.
    lua_replace(state, 1);
    lua_settop(state, 1);
    return 1;
}

// The bounds may come in either order: 5 and 2 give low 2 and high 5, and a draw of 0 returns 2.
int RangeRandom(lua_State* state) {
    const float a = NumberArg(state, 1);
    const float b = NumberArg(state, 2);
    const float low = std::min(a, b);
    const float high = std::max(a, b);
    const float r = static_cast<float>(Rand15()) * kRandScale;
    return ReturnNumber(state, r * (high - low) + low);
}

int Abs(lua_State* state) {
    const float x = NumberArg(state, 1);
    return ReturnNumber(state, x < 0.0f ? -x : x);
}

// The result takes the sign of the dividend: -7 and 3 give -1, not 2. A divisor of 0 gives NaN,
// not a script error.
int Mod(lua_State* state) {
    return ReturnNumber(state, std::fmod(NumberArg(state, 1), NumberArg(state, 2)));
}

int Floor(lua_State* state) {
    return ReturnNumber(state, std::floor(NumberArg(state, 1)));
}

int Ceil(lua_State* state) {
    return ReturnNumber(state, std::ceil(NumberArg(state, 1)));
}

int InterpolateValueWithRatio(lua_State* state) {
    const float a = NumberArg(state, 1);
    const float b = NumberArg(state, 2);
    const float t = NumberArg(state, 3);
    return ReturnNumber(state, (1.0f - t) * a + t * b);
}

// Every call advances by one whole frame's step, so a script gets the stated speed by calling it
// once per frame and feeding the result back in as the value.
int InterpolateValueWithSpeedScript(lua_State* state) {
    return ReturnNumber(
        state, InterpolateValueWithSpeed(NumberArg(state, 1), NumberArg(state, 2), NumberArg(state, 3),
                                         NumberArg(state, 4), GameFrameTime()));
}

int InterpolateValueWithTimeScript(lua_State* state) {
    return ReturnNumber(
        state, InterpolateValueWithTime(NumberArg(state, 1), NumberArg(state, 2), NumberArg(state, 3),
                                        NumberArg(state, 4), GameAbsoluteTime()));
}

// The smallest (or largest) argument; 0 without arguments.
template <bool kLargest>
int Extreme(lua_State* state) {
    const int count = lua_gettop(state);
    float result = count ? NumberArg(state, 1) : 0.0f;
    for (int i = 2; i <= count; ++i) {
        const float x = NumberArg(state, i);
        if (kLargest ? x > result : x < result) result = x;
    }
    return ReturnNumber(state, result);
}

// The impulse's position (three numbers or a proxy with a transform) and radius, and its strength when
// the call gives one. False when the position cannot be read.
bool ReadImpulseArgs(lua_State* state, Vec4& position, float& radius, float& strength) {
    Mat44 transform;
    int next = 0;
    if (!ScriptGetMatrixArg(transform, next, state, 1)) return false;
    position = transform.r[3];
    radius = NumberArg(state, next);
    // Without an argument after the radius, strength keeps the caller's default: -1 for fire, 100
    // for water.
    if (lua_gettop(state) > next) strength = NumberArg(state, next + 1);
    return true;
}

// The fourth component is copied into both corners unchanged by the radius; fire passes the
// position's own, water passes 0.
Aabb BoxAround(const Vec4& position, float radius, float w) {
    return {{position.x - radius, position.y - radius, position.z - radius, w},
            {position.x + radius, position.y + radius, position.z + radius, w}};
}

int ApplyFireImpulse(lua_State* state) {
    Vec4 position;
    float radius = 0.0f;
    float strength = -1.0f;
    const bool read = ReadImpulseArgs(state, position, radius, strength);
    lua_settop(state, 0);
    if (!read) return 0;
    const Aabb box = BoxAround(position, radius, position.w);
    QueueFireImpulse(box, Vector4Midpoint(box), strength);
    lua_pushboolean(state, 1);
    return 1;
}

int ApplyWaterImpulse(lua_State* state) {
    Vec4 position;
    float radius = 0.0f;
    float strength = 100.0f;
    const bool read = ReadImpulseArgs(state, position, radius, strength);
    lua_settop(state, 0);
    if (!read) return 0;
    QueueWaterImpulse(BoxAround(position, radius, 0.0f), position, strength);
    lua_pushboolean(state, 1);
    return 1;
}

}  // namespace

// The direction comes from comparing the ends, which also keeps the clamp bounds in order. Value 3
// with speed 4 and dt 0.5 becomes 5 going from 0 to 10, and 1 going from 10 to 0. Equal ends
// return that end.
float InterpolateValueWithSpeed(float value, float from, float to, float speed, float dt) {
    if (!(to > from)) return std::clamp(std::clamp(value, to, from) - speed * dt, to, from);
    return std::clamp(std::clamp(value, from, to) + speed * dt, from, to);
}

float InterpolateValueWithTime(float startTime, float from, float to, float duration, float now) {
    // Written as negated comparisons so that a NaN, as well as a finished or non-positive
    // duration, ends at the target value. With start 10, duration 4 and ends 0 and 100, a time of
    // 11 gives 25.
    if (!(now - startTime < duration) || !(duration > 0.0f)) return to;
    const float end = startTime + duration;
    if (now <= startTime) return from;
    // Past this line now lies strictly between startTime and end, so the division below cannot be
    // by zero.
    if (now >= end || from == to) return to;
    return from + (to - from) * (now - startTime) / (end - startTime);
}

namespace {

// Not const, since registration takes each record by non-const reference; static storage keeps the
// records alive for the whole run.
ScriptFunctionRecord s_functions[] = {
    {"StartSlowMotion", StartSlowMotion},
    {"StopSlowMotion", StopSlowMotion},
    {"GetInGameAbsoluteTime", GetInGameAbsoluteTime},
    {"GetInGameTimeStep", GetInGameTimeStep},
    {"SelectRandom", SelectRandom},
    {"RangeRandom", RangeRandom},
    {"Abs", Abs},
    {"Mod", Mod},
    {"Floor", Floor},
    {"Ceil", Ceil},
    {"InterpolateValueWithRatio", InterpolateValueWithRatio},
    {"InterpolateValueWithSpeed", InterpolateValueWithSpeedScript},
    {"InterpolateValueWithTime", InterpolateValueWithTimeScript},
    {"Min", Extreme<false>},
    {"Max", Extreme<true>},
    {"ApplyFireImpulse", ApplyFireImpulse},
    {"ApplyWaterImpulse", ApplyWaterImpulse},
};

}  // namespace

void SetScriptTimeScale(IScriptTimeScale* scale) {
    s_timeScale = scale;
}

void RegisterScriptUtilityFunctions() {
    ZORVA_ASSERT_MAIN_THREAD();
    for (ScriptFunctionRecord& record : s_functions)
        RegisterScriptFunction(record);
}
