/*
 * Turns a Lua value into text of limited length and searches the loaded banks for a resource by
 * name. DescribeScriptValue settles the index, Describe picks the wording by Lua type, Table calls
 * Describe again for keys and values, and Userdata names the object behind a proxy. They share one
 * Text, which cuts what does not fit, and one path array of the tables being written, which ends
 * endless nesting.
 */
#include "game/script/debug/script_value_text.h"

#include <strings.h>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <lua.h>

#include "engine/platform/contract.h"
#include "game/objects/entities/entity.h"
#include "game/objects/motions/curve.h"
#include "game/resources/banks/cluster_bank_manager.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/banks/type_table.h"
#include "game/script/script_proxies.h"
#include "game/script/script_registry.h"
#include "game/world/scene/anim_path.h"
#include "game/world/zones/zone.h"

namespace value_text {
namespace {

// Tables are followed this deep at most; deeper ones are written as a table met again.
constexpr int kMaxDepth = 16;
constexpr char kAgain[] = "{ \xE2\x80\xA6 }";

// The start pointer stays put while written advances; room plus written always equals the capacity
// given at the start.
struct Text {
    char* at;
    size_t room;  // bytes left, the closing zero's included
    size_t written = 0;

    void Put(const char* text, size_t length) {
        // With one byte left only the closing zero fits, so further puts do nothing and callers
        // need not check for space. Putting "abcdef" into a room of 4 copies "abc", writes the
        // zero behind it and leaves a room of 1.
        if (room <= 1) return;
        const size_t n = length < room - 1 ? length : room - 1;
        std::memcpy(at + written, text, n);
        written += n;
        room -= n;
        at[written] = 0;
    }
    void Put(const char* text) { Put(text, std::strlen(text)); }
    void Format(const char* format, const char* name) {
        char line[160];
        std::snprintf(line, sizeof line, format, name);
        Put(line);
    }
};

const char* ResourceName(const CResource* resource) {
    return resource && resource->name ? resource->name : nullptr;
}

// "(kind 'name')" or "(kind null)".
void Named(Text& t, const char* kind, const char* name) {
    // A line holds 159 characters at most; a longer name is cut, and the closing quote and bracket
    // go with it.
    char line[160];
    if (name)
        std::snprintf(line, sizeof line, "(%s '%s')", kind, name);
    else
        std::snprintf(line, sizeof line, "(%s null)", kind);
    t.Put(line);
}

// Each proxy must be cast back to the type it stands for. Zones and positions are held as
// interfaces, so a dynamic_cast looks for the resource behind them; if there is none, the name is
// written as null. False means a userdata of no listed class.
bool Userdata(Text& t, lua_State* L, int index) {
    if (IsScriptProxy(L, index, kEntityProxyClass)) {
        Named(t, "entity", ResourceName(ToEntityProxy(L, index)));
    } else if (IsScriptProxy(L, index, kZoneProxyClass)) {
        auto* zone = static_cast<IScriptZone*>(ToScriptProxy(L, index, kZoneProxyClass));
        Named(t, "zone", ResourceName(dynamic_cast<const CResource*>(zone)));
    } else if (IsScriptProxy(L, index, kCurveProxyClass)) {
        Named(t, "curve",
              ResourceName(static_cast<const CCurve*>(ToScriptProxy(L, index, kCurveProxyClass))));
    } else if (IsScriptProxy(L, index, kPositionProxyClass)) {
        auto* position = static_cast<IScriptPosition*>(ToScriptProxy(L, index, kPositionProxyClass));
        Named(t, "position", ResourceName(dynamic_cast<const CResource*>(position)));
    } else if (IsScriptProxy(L, index, kPathProxyClass)) {
        Named(t, "path",
              ResourceName(static_cast<const CAnimPath*>(ToScriptProxy(L, index, kPathProxyClass))));
    } else {
        return false;
    }
    return true;
}

void Describe(Text& t, lua_State* L, int index, const void** path, int depth);

// Writes a table as key and value pairs: one holding 10 and 20 becomes "{ {1,10}, {2,20} }".
void Table(Text& t, lua_State* L, int index, const void** path, int depth) {
    const void* table = lua_topointer(L, index);
    // Only the enclosing tables are compared, so one table stored twice side by side is written
    // out in full both times.
    for (int i = 0; i < depth; ++i)
        if (path[i] == table) return t.Put(kAgain);
    // Every level keeps a key and a value on the Lua stack while deeper ones run, so space is
    // asked for first; a refusal ends the descent here.
    if (depth >= kMaxDepth || !lua_checkstack(L, 4)) return t.Put(kAgain);
    path[depth] = table;
    t.Put("{ ");
    bool first = true;
    lua_pushnil(L);
    // The index must be absolute, since the pushed key and value would shift a negative one. The
    // pop below removes the value but leaves the key, from which lua_next continues.
    while (lua_next(L, index) != 0) {
        if (!first) t.Put(", ");
        first = false;
        t.Put("{");
        Describe(t, L, lua_gettop(L) - 1, path, depth + 1);
        t.Put(",");
        Describe(t, L, lua_gettop(L), path, depth + 1);
        t.Put("}");
        lua_pop(L, 1);
    }
    t.Put(" }");
}

void Describe(Text& t, lua_State* L, int index, const void** path, int depth) {
    char number[64];
    switch (lua_type(L, index)) {
        case LUA_TNIL:
            return t.Put("(nil)");
        case LUA_TBOOLEAN:
            return t.Put(lua_toboolean(L, index) ? "true" : "false");
        case LUA_TLIGHTUSERDATA:
            return t.Put("(lightuserdata unknown)");
        case LUA_TNUMBER: {
            // Numbers are narrowed to float first, so 16777217 is written as 16777216. Fractions
            // print with six decimals, 1.5 as 1.500000; whole values print as integers, and those
            // of magnitude 2^31 or more as 0, because converting them to int would be undefined.
            const double value = static_cast<float>(lua_tonumber(L, index));
            if (std::fmod(value, 1.0) != 0.0 || !std::isfinite(value))
                std::snprintf(number, sizeof number, "%f", value);
            else
                std::snprintf(number, sizeof number, "%d",
                              std::fabs(value) < 2147483648.0 ? static_cast<int>(value) : 0);
            return t.Put(number);
        }
        case LUA_TSTRING: {
            size_t length = 0;
            // Reached for real strings only: lua_tolstring would turn a number key into a string
            // in place and confuse the lua_next walk in Table. The text ends at the first zero
            // byte inside the string.
            const char* text = lua_tolstring(L, index, &length);
            return t.Put(text, std::strlen(text));
        }
        case LUA_TTABLE:
            return Table(t, L, index, path, depth);
        case LUA_TFUNCTION:
            if (!lua_iscfunction(L, index)) return t.Put("(LUA function unknown)");
            // A C function carries no name of its own, so it is looked up among the registered
            // script functions.
            for (ScriptFunctionRecord* record = FirstScriptFunction(); record; record = record->next)
                if (record->function == lua_tocfunction(L, index) && record->name)
                    return t.Format("(C function '%s()')", record->name);
            return t.Put("(C function unknown)");
        case LUA_TUSERDATA:
            if (!Userdata(t, L, index)) t.Put("(userdata unknown)");
            return;
        case LUA_TTHREAD:
            return t.Put("(thread unknown)");
        default:
            return;
    }
}

// The cast to Object is unchecked: the table name passed in must be that of the table holding this
// class.
template <class Object>
Object* FindByName(const char* table, const char* name) {
    if (!name) return nullptr;
    const size_t index = static_cast<size_t>(TypeTableIndex(table));
    for (int32_t b = 0; b < g_ClusterBankManager.ActiveCount(); ++b) {
        CResourceBank* bank = g_ClusterBankManager.ActiveBank(b);
        // Only a bank whose tables are made and not yet being destroyed: while the loader makes a bank's
        // objects (or tears them down) its table holds slots that are no object yet.
        if (!bank || bank->state < kBankTablesInit || bank->state > kBankTablesDeinit) continue;
        const CResourceTypeTable& objects = bank->Table(index);
        for (int32_t i = 0; i < objects.Count(); ++i) {
            CResource* object = objects.Objects()[i];
            if (object && object->name && strcasecmp(object->name, name) == 0)
                return static_cast<Object*>(object);
        }
    }
    return nullptr;
}

}  // namespace
}  // namespace value_text

size_t DescribeScriptValue(char* buffer, size_t capacity, lua_State* L, int index) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!buffer || capacity == 0) return 0;
    // Set before the index is checked, so a refused index still leaves an empty text.
    buffer[0] = 0;
    const int top = lua_gettop(L);
    if (index > top || (index < 0 && -index > top)) return 0;
    // Makes the index absolute: with three values on the stack, -1 becomes 3, while -4 was refused
    // above.
    if (index < 0) index = top + index + 1;
    value_text::Text text{buffer, capacity};
    const void* path[value_text::kMaxDepth] = {};
    value_text::Describe(text, L, index, path, 0);
    lua_settop(L, top);
    return text.written;
}

CEntity* FindEntityByNameInLoadedBanks(const char* name) {
    ZORVA_ASSERT_MAIN_THREAD();
    return value_text::FindByName<CEntity>("Entity", name);
}

CZone* FindZoneByNameInLoadedBanks(const char* name) {
    ZORVA_ASSERT_MAIN_THREAD();
    return value_text::FindByName<CZone>("Zone", name);
}
