/*
 * Gives Lua scripts a colour value with arithmetic operators and methods that read or change its
 * components. The constructor, the operators and PushNewColor take a block through NewBlock and
 * hand it to Lua through PushBlock; ColorCollect gives it back, and both ends keep one live count
 * that the class record exposes beside its limit. Method calls pass through Dispatch, which finds
 * the colour's floats and calls the function of the matching table entry. Operators make a new
 * colour, while methods work on the one they are called on.
 */
#include "game/script/proxies/color_proxy.h"

#include <cmath>
#include <new>

#include <lauxlib.h>
#include <lua.h>

#include "engine/platform/contract.h"
#include "engine/script/oxlua.h"
#include "engine/script/oxlua_binding.h"
#include "engine/script/oxlua_compat.h"
#include "game/core/config/game_config.h"
#include "game/objects/registry/object_host.h"

// Named apart: the library is built as one unit with its neighbours.
namespace color_proxy {
namespace {

// Raised only in NewBlock and lowered only in ColorCollect, so a block freed by another path would
// leave the count too high.
int32_t s_live = 0;

// Follows the pointer in the block's first word instead of taking the address of rgba, so it also
// reads a block that points at floats kept elsewhere.
float* Components(void* block) {
    return block ? static_cast<CColorBlock*>(block)->components : nullptr;
}

// A new block pointing at its own storage, counted; null when the heap is full.
CColorBlock* NewBlock(const float rgba[4]) {
    // Asks for the fixed 32 bytes, not sizeof: with 8-byte pointers the struct takes 24, and the
    // header's static_assert stops it from outgrowing the block.
    void* memory = g_oxLua.HeapAlloc(kColorBlockBytes);
    if (!memory) return nullptr;
    auto* block = new (memory) CColorBlock();
    block->components = block->rgba;
    for (int k = 0; k < 4; ++k)
        block->rgba[k] = rgba[k];
    ++s_live;
    return block;
}

int ColorToString(lua_State* L) {
    return oxLuaBinding::ToString(L, kColorProxyClass);
}

int ColorCollect(lua_State* L) {
    if (void* block = oxLuaBinding::GetGCObject(L, false)) {
        g_oxLua.HeapFree(block);
        --s_live;
    }
    return 0;
}

// From here the Lua value owns the block and ColorCollect frees it, so the caller must not.
void PushBlock(lua_State* L, CColorBlock* block) {
    oxLuaBinding::PushObject(L, kColorProxyClass, false, block, true, &ColorToString, &ColorCollect);
}

// The colour argument at the index; raises "CColorProxy expected, got ..." for anything else.
float* CheckColor(lua_State* L, int index) {
    float* c = Components(oxLuaBinding::CheckObject(L, kColorProxyClass, false, index));
    // A value whose block holds no colour cannot be made here; read it as black rather than crash.
    static float s_none[4] = {0, 0, 0, 0};
    // The fallback array is shared by all calls, so callers must only read through the result.
    return c ? c : s_none;
}

// Pushes the result of an operator as a new colour; no result when the heap is full.
int ReturnColor(lua_State* L, const float rgba[4]) {
    // The operands leave the stack here and may be collected from now on, so rgba must be a copy
    // and not a pointer into an operand's block.
    lua_settop(L, 0);
    CColorBlock* block = NewBlock(rgba);
    if (!block) return 0;
    PushBlock(L, block);
    return 1;
}

template <class Op>
int ComponentWise(lua_State* L, Op op) {
    const float* a = CheckColor(L, 1);
    const float* b = CheckColor(L, 2);
    float r[4];
    for (int k = 0; k < 4; ++k)
        r[k] = op(a[k], b[k]);
    return ReturnColor(L, r);
}

int Add(lua_State* L) {
    return ComponentWise(L, [](float a, float b) { return a + b; });
}

int Sub(lua_State* L) {
    return ComponentWise(L, [](float a, float b) { return a - b; });
}

int Mul(lua_State* L) {
    float r[4];
    // Lua calls __mul whichever side holds the colour, so 2 * colour and colour * 2 both arrive
    // here. The number is looked for first, and the other argument must then be a colour or
    // CheckColor raises.
    if (lua_isnumber(L, 1) || lua_isnumber(L, 2)) {
        const bool numberFirst = lua_isnumber(L, 1) != 0;
        const float n = oxLuaToFloat(L, numberFirst ? 1 : 2);
        const float* c = CheckColor(L, numberFirst ? 2 : 1);
        for (int k = 0; k < 4; ++k)
            r[k] = c[k] * n;
        return ReturnColor(L, r);
    }
    return ComponentWise(L, [](float a, float b) { return a * b; });
}

// Red is divided; the others are multiplied by the reciprocal, which rounds differently.
int Div(lua_State* L) {
    // Only a number on the right scales; a number on the left falls through to ComponentWise,
    // where CheckColor raises.
    if (lua_isnumber(L, 2)) {
        const float* c = CheckColor(L, 1);
        const float n = oxLuaToFloat(L, 2);
        const float inverse = 1.0f / n;
        const float r[4] = {c[0] / n, c[1] * inverse, c[2] * inverse, c[3] * inverse};
        return ReturnColor(L, r);
    }
    return ComponentWise(L, [](float a, float b) { return a / b; });
}

// Lua passes the operand of a unary minus twice; only the first is read. Alpha is negated along
// with the rest.
int Unm(lua_State* L) {
    const float* c = CheckColor(L, 1);
    const float r[4] = {-c[0], -c[1], -c[2], -c[3]};
    return ReturnColor(L, r);
}

int Eq(lua_State* L) {
    const float* a = CheckColor(L, 1);
    const float* b = CheckColor(L, 2);
    // Each component may differ by less than 0.00001: 0.5 and 0.500001 match, 0.5 and 0.5001 do
    // not. A NaN component fails the test, so a colour holding one does not equal its own copy.
    bool equal = true;
    for (int k = 0; k < 4; ++k)
        equal = equal && std::fabs(a[k] - b[k]) < 0.00001f;
    lua_settop(L, 0);
    lua_pushboolean(L, equal);
    return 1;
}

constexpr oxLuaMetamethod kMetamethods[] = {{"__add", &Add},   {"__sub", &Sub}, {"__mul", &Mul},
                                            {"__div", &Div},   {"__unm", &Unm}, {"__eq", &Eq},
                                            {nullptr, nullptr}};

// CColorProxy(), CColorProxy(colour) or CColorProxy(r, g, b, a); any other form gives (0, 0, 0, 0).
int New(lua_State* L) {
    // Drops the first value, so that the arguments start at index 1 and the count below covers
    // them alone.
    lua_remove(L, 1);
    float rgba[4] = {0, 0, 0, 0};
    const int count = lua_gettop(L);
    // A single argument must be a colour: CColorProxy(5) raises instead of giving a grey.
    // Arguments after the fourth are ignored.
    if (count == 1) {
        const float* other = CheckColor(L, 1);
        for (int k = 0; k < 4; ++k)
            rgba[k] = other[k];
    } else if (count >= 4) {
        for (int k = 0; k < 4; ++k)
            rgba[k] = oxLuaToFloat(L, k + 1);
    }
    lua_settop(L, 0);
    CColorBlock* block = NewBlock(rgba);
    if (!block) {
        lua_pushnil(L);
        return 1;
    }
    PushBlock(L, block);
    return 1;
}

// ---- Methods: each gets the colour's components (null for a value of no colour) with the value removed.

struct ColorMethod {
    const char* name;
    int (*method)(float* c, lua_State* state);
};

template <int K>
int Get(float* c, lua_State* L) {
    lua_settop(L, 0);
    oxLuaPushFloat(L, c ? c[K] : 0.0f);
    return 1;
}

template <int K>
int Set(float* c, lua_State* L) {
    if (c) c[K] = oxLuaToFloat(L, 1);
    lua_settop(L, 0);
    return 0;
}

template <int K>
int AddTo(float* c, lua_State* L) {
    if (c) c[K] += oxLuaToFloat(L, 1);
    lua_settop(L, 0);
    return 0;
}

template <int K>
int SubFrom(float* c, lua_State* L) {
    if (c) c[K] -= oxLuaToFloat(L, 1);
    lua_settop(L, 0);
    return 0;
}

// The three forms of Mul, Set, Add and Sub: one number, one colour, or four numbers.
template <class Op>
int Combine(float* c, lua_State* L, Op op) {
    const int count = lua_gettop(L);
    float operand[4];
    bool apply = false;
    // The number is tested first because CheckColor would raise on it. One number spreads to all
    // four components, so Add(0.1) raises alpha too.
    if (count == 1 && lua_isnumber(L, 1)) {
        for (float& v : operand)
            v = oxLuaToFloat(L, 1);
        apply = true;
    } else if (count == 1) {
        const float* other = CheckColor(L, 1);
        for (int k = 0; k < 4; ++k)
            operand[k] = other[k];
        apply = true;
    } else if (count == 4) {
        for (int k = 0; k < 4; ++k)
            operand[k] = oxLuaToFloat(L, k + 1);
        apply = true;
    }
    // Other argument counts leave the colour as it was. The operand is a copy, so c:Mul(c) squares
    // each component.
    if (apply && c)
        for (int k = 0; k < 4; ++k)
            c[k] = op(c[k], operand[k]);
    lua_settop(L, 0);
    return 0;
}

int MulAll(float* c, lua_State* L) {
    return Combine(c, L, [](float a, float b) { return a * b; });
}
int SetAll(float* c, lua_State* L) {
    return Combine(c, L, [](float, float b) { return b; });
}
int AddAll(float* c, lua_State* L) {
    return Combine(c, L, [](float a, float b) { return a + b; });
}
int SubAll(float* c, lua_State* L) {
    return Combine(c, L, [](float a, float b) { return a - b; });
}

int Clamp(float* c, lua_State* L) {
    const float low = oxLuaToFloat(L, 1), high = oxLuaToFloat(L, 2);
    if (c)
        for (int k = 0; k < 4; ++k) {
            // With bounds 0 and 1, (-0.2, 0.5, 1.3, 1) becomes (0, 0.5, 1, 1); alpha obeys the
            // same bounds.
            if (c[k] < low)
                c[k] = low;
            else if (c[k] > high)
                c[k] = high;
        }
    lua_settop(L, 0);
    return 0;
}

// The ratio is not clamped: t = 0 gives a, t = 1 gives b, and t = 1.5 goes past b, so 0 and 1
// blend to 1.5.
void Blend(float* out, const float* a, const float* b, float t) {
    for (int k = 0; k < 4; ++k)
        out[k] = a[k] * (1.0f - t) + b[k] * t;
}

int InterpolateWithRatio(float* c, lua_State* L) {
    const float* a = CheckColor(L, 1);
    const float* b = CheckColor(L, 2);
    const float t = oxLuaToFloat(L, 3);
    float r[4];
    Blend(r, a, b, t);
    if (c)
        for (int k = 0; k < 4; ++k)
            c[k] = r[k];
    lua_settop(L, 0);
    return 0;
}

float ClampBetween(float v, float low, float high) {
    return v < low ? low : (v > high ? high : v);
}

// Moves each component from `from` towards `to` by speed per second, stopping at `to`.
int InterpolateWithSpeed(float* c, lua_State* L) {
    const float* current = CheckColor(L, 1);
    const float* from = CheckColor(L, 2);
    const float* to = CheckColor(L, 3);
    const float* speed = CheckColor(L, 4);
    const float dt = GameFrameTime();
    float r[4];
    // The current value is pulled into the range between the two ends, moved, then clamped again
    // so that it cannot overshoot. From 0 to 1 with current 0.95, speed 2 and a 0.05 s frame, 0.95
    // + 0.1 = 1.05 is held at 1. For a falling pair the step is subtracted, so a positive speed
    // leads to the target both ways.
    for (int k = 0; k < 4; ++k) {
        const float f = from[k], g = to[k];
        if (g <= f)
            r[k] = ClampBetween(ClampBetween(current[k], g, f) - dt * speed[k], g, f);
        else
            r[k] = ClampBetween(ClampBetween(current[k], f, g) + dt * speed[k], f, g);
    }
    if (c)
        for (int k = 0; k < 4; ++k)
            c[k] = r[k];
    lua_settop(L, 0);
    return 0;
}

int InterpolateWithTime(float* c, lua_State* L) {
    const float start = oxLuaToFloat(L, 1);
    const float* from = CheckColor(L, 2);
    const float* to = CheckColor(L, 3);
    const float duration = oxLuaToFloat(L, 4);
    const float elapsed = GameAbsoluteTime() - start;
    float r[4];
    // Tested before the division, so a duration of 0 gives the start colour before the start time
    // and the target from then on. With start 10, duration 4 and time 11, the last branch blends a
    // quarter of the way.
    if (elapsed >= duration) {
        for (int k = 0; k < 4; ++k)
            r[k] = to[k];
    } else if (elapsed < 0.0f) {
        for (int k = 0; k < 4; ++k)
            r[k] = from[k];
    } else {
        Blend(r, from, to, elapsed == 0.0f ? 0.0f : elapsed / duration);
    }
    if (c)
        for (int k = 0; k < 4; ++k)
            c[k] = r[k];
    lua_settop(L, 0);
    return 0;
}

constexpr ColorMethod kMethods[] = {
    {"GetR", &Get<0>},
    {"GetG", &Get<1>},
    {"GetB", &Get<2>},
    {"GetA", &Get<3>},
    {"SetR", &Set<0>},
    {"SetG", &Set<1>},
    {"SetB", &Set<2>},
    {"SetA", &Set<3>},
    {"AddR", &AddTo<0>},
    {"AddG", &AddTo<1>},
    {"AddB", &AddTo<2>},
    {"SubR", &SubFrom<0>},
    {"SubG", &SubFrom<1>},
    {"SubB", &SubFrom<2>},
    {"Mul", &MulAll},
    {"Set", &SetAll},
    {"Add", &AddAll},
    {"Sub", &SubAll},
    {"Clamp", &Clamp},
    {"InterpolateColorWithRatio", &InterpolateWithRatio},
    {"InterpolateColorWithSpeed", &InterpolateWithSpeed},
    {"InterpolateColorWithTime", &InterpolateWithTime},
    {nullptr, nullptr},
};

int Dispatch(lua_State* L) {
    // The binding hands the record back untyped, so this cast must match the table given to
    // RegisterClass.
    const auto* record = static_cast<const ColorMethod*>(oxLuaBinding::MethodRecord(L));
    float* c = Components(oxLuaBinding::DispatchSelf(L, kColorProxyClass, false));
    return record->method(c, L);
}

void RegisterRecord(oxLuaClassRecord& record, lua_State* L, int32_t limit) {
    record.limit = limit;
    // The protected call turns a Lua error during registration into a status, instead of letting
    // it reach the state's panic handler. The lambda must capture nothing to convert to a
    // lua_CFunction.
    if (lua_cpcall(
            L,
            [](lua_State* state) {
                RegisterColorProxyClass(state);
                return 0;
            },
            nullptr) != 0) {
        // A failed lua_cpcall leaves its error message on the stack; dropping it keeps the stack
        // balanced.
        lua_pop(L, 1);
    }
}

int32_t LiveCount(const oxLuaClassRecord&) {
    return s_live;
}

}  // namespace
}  // namespace color_proxy

void RegisterColorProxyClass(lua_State* L) {
    ZORVA_ASSERT_MAIN_THREAD();
    oxLuaBinding::RegisterClass(L, kColorProxyClass, false, color_proxy::kMetamethods, color_proxy::kMethods,
                                &color_proxy::ColorToString, &color_proxy::ColorCollect, &color_proxy::New,
                                &color_proxy::Dispatch);
}

void RegisterColorProxyClassRecord() {
    ZORVA_ASSERT_MAIN_THREAD();
    // Static, so the record outlives this call; limitSetting holds the address of the config
    // field, not its present value.
    static oxLuaClassRecord record{.registerClass = &color_proxy::RegisterRecord,
                                   .collect = &oxLuaCollectClassIfAbove,
                                   .liveCount = &color_proxy::LiveCount,
                                   .limitSetting = &g_GameConfig.Script.MaxColorProxiesBeforeGC};
    oxLuaRegisterClassRecord(record);
}

bool PushNewColor(lua_State* L, const float rgba[4]) {
    CColorBlock* block = color_proxy::NewBlock(rgba);
    if (!block) return false;
    color_proxy::PushBlock(L, block);
    return true;
}

// The pointer leads into the block owned by the Lua value, so it is good only while that value is
// alive.
const float* ToColor(lua_State* L, int index) {
    return color_proxy::Components(oxLuaBinding::ToObject(L, kColorProxyClass, false, index));
}

int32_t LiveColorBlocks() {
    return color_proxy::s_live;
}
