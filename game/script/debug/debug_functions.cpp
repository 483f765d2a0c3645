/*
 * Provides global Lua functions and carries out what scripts ask of them. Each takes its arguments
 * from the Lua stack, clears it and returns the number of results pushed: one proxy when a lookup
 * succeeds, otherwise none. Movie, menu and phone calls go through the shared s_frontEnd, where
 * the menu and phone ones leave requests or settings in its records.
 */
#include "game/script/debug/debug_functions.h"

#include <strings.h>
#include <iterator>

#include <lua.h>

#include "engine/platform/contract.h"
#include "engine/platform/oxlib.h"
#include "engine/script/oxlua_binding.h"
#include "engine/script/oxlua_compat.h"
#include "game/core/debug/debug_draw.h"
#include "game/objects/entities/entity.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/banks/resource_bank.h"
#include "game/script/debug/script_value_text.h"
#include "game/script/script_args.h"
#include "game/script/script_proxies.h"
#include "game/script/script_registry.h"
#include "game/world/zones/zone.h"

namespace debug_functions {
namespace {

class CDefaultFrontEnd final : public IScriptFrontEnd {
  public:
    void PlayMovie(const char*, uint32_t) override {}
    ScriptMenuRequests& Menus() override { return menus; }
    ScriptPhoneState& Phone() override { return phone; }
    ScriptMenuRequests menus;
    ScriptPhoneState phone;
};

CDefaultFrontEnd s_default;
// Never null: it starts at the default, and SetScriptFrontEnd puts the default back when given
// null, so the functions below use it untested.
IScriptFrontEnd* s_frontEnd = &s_default;

constexpr size_t kPrintBuffer = 512;
constexpr uint32_t kPauseMenu = 1, kMainMenu = 2;
constexpr uint32_t kMovieSkippable = 7, kMovieUnskippable = 6;

// Every argument's text, joined without separators, cut to what the buffer holds.
int DebugPrint(lua_State* L) {
    char text[kPrintBuffer];
    text[0] = 0;
    size_t length = 0;
    const int count = lua_gettop(L);
    // Stops when just the closing zero's byte is left: with 511 characters written, 511 + 1 < 512
    // fails and the remaining arguments are dropped.
    for (int i = 1; i <= count && length + 1 < sizeof text; ++i)
        length += DescribeScriptValue(text + length, sizeof text - length, L, i);
    lua_settop(L, 0);
    ObjectLog().Message("[SCRIPT]: %s\n", text);
    return 0;
}

// Places the debug text cursor (the script runs on the main thread, whose cursor it is) at whole pixels off
// the overlay's text origin, in the palette's colour 7. The further arguments are not shown.
int DebugPrintScreen(lua_State* L) {
    const float x = oxLuaToFloat(L, 1), y = oxLuaToFloat(L, 2);
    lua_settop(L, 0);
    IDebugDrawHost* host = GetDebugDrawHost();
    if (!host) return 0;
    // Each term is made whole before the addition, and the sum is taken in 64 bits so that two
    // large values cannot overflow an int.
    const int64_t left = int64_t{ScriptTruncate(x)} + ScriptTruncate(host->TextOffsetX());
    const int64_t top = int64_t{ScriptTruncate(y)} + ScriptTruncate(host->TextOffsetY());
    host->SetTextCursor(float(left), float(top), DebugColourToRender(GetDebugColor(7)));
    return 0;
}

int DebugGetEntity(lua_State* L) {
    const char* name = lua_isstring(L, 1) ? lua_tostring(L, 1) : nullptr;
    // The lookup runs while the name is still on the stack, which keeps Lua's string alive.
    CEntity* entity = name ? FindEntityByNameInLoadedBanks(name) : nullptr;
    lua_settop(L, 0);
    // Returning no value at all lets a script's assignment read nil for a name that is not found.
    if (!entity) return 0;
    PushEntityProxy(L, entity);
    return 1;
}

int DebugGetZone(lua_State* L) {
    const char* name = lua_isstring(L, 1) ? lua_tostring(L, 1) : nullptr;
    CZone* zone = name ? FindZoneByNameInLoadedBanks(name) : nullptr;
    lua_settop(L, 0);
    if (!zone) return 0;
    // The proxy carries an untyped pointer that is later cast back to IScriptZone, so it must be
    // converted to that base first; the base's address may differ from the zone's own.
    PushScriptProxy(L, kZoneProxyClass, static_cast<IScriptZone*>(zone), zone->bank);
    return 1;
}

int PlayMovie(lua_State* L) {
    const char* name = lua_isstring(L, 1) ? lua_tostring(L, 1) : nullptr;
    // A missing second argument counts as false, so the movie cannot be skipped; the number 0
    // counts as true in Lua.
    const bool skippable = lua_toboolean(L, 2) != 0;
    if (name) s_frontEnd->PlayMovie(name, skippable ? kMovieSkippable : kMovieUnskippable);
    lua_settop(L, 0);
    return 0;
}

// Withdraws a pending close of the menu, then asks for it to open unless it is open already. With
// the pause menu (1) open and closeRequests at 3, closeRequests becomes 2 and openRequests stays
// as it was.
void RequestMenu(uint32_t menu) {
    ScriptMenuRequests& menus = s_frontEnd->Menus();
    menus.closeRequests &= ~menu;
    if (!(menus.openMenus & menu)) menus.openRequests |= menu;
}

int PlayFlash(lua_State* L) {
    const char* context = lua_isstring(L, 1) ? lua_tostring(L, 1) : nullptr;
    lua_settop(L, 0);
    if (!context) return 0;
    if (strcasecmp(context, "pausemenu") == 0) {
        RequestMenu(kPauseMenu);
    } else if (strcasecmp(context, "mainmenu") == 0) {
        RequestMenu(kMainMenu);
    } else if (strcasecmp(context, "cellphone") == 0) {
        ScriptPhoneState& phone = s_frontEnd->Phone();
        // A phone that is already open keeps its caller; a newly requested one starts without any.
        // Context names other than the three are ignored.
        if (!phone.isOpen) {
            phone.openRequested = true;
            phone.caller.Reset();
        }
    }
    return 0;
}

int SetCellPhoneCallsManager(lua_State* L) {
    auto* entity = static_cast<CEntity*>(oxLuaBinding::CheckObject(L, kEntityProxyClass, true, 1));
    lua_settop(L, 0);
    s_frontEnd->Phone().callsManager.Set(entity ? entity->bank : nullptr, entity);
    return 0;
}

int EnableCellPhoneCalls(lua_State* L) {
    s_frontEnd->Phone().callsEnabled = lua_toboolean(L, 1) != 0;
    lua_settop(L, 0);
    return 0;
}

// Accepts any arguments and returns nothing. Six table entries share it, so DescribeScriptValue,
// which takes the first record with a matching function, names each of them after
// CreateDebugAnchor.
int Nothing(lua_State* L) {
    lua_settop(L, 0);
    return 0;
}

// Must stay writable and live as long as the program: registration chains these records themselves
// instead of building a separate list.
ScriptFunctionRecord s_functions[] = {
    {"DebugPrint", DebugPrint},
    {"DebugPrintScreen", DebugPrintScreen},
    {"DebugGetEntity", DebugGetEntity},
    {"DebugGetZone", DebugGetZone},
    {"PlayMovie", PlayMovie},
    {"PlayFlash", PlayFlash},
    {"SetCellPhoneCallsManager", SetCellPhoneCallsManager},
    {"EnableCellPhoneCalls", EnableCellPhoneCalls},
    {"CreateDebugAnchor", Nothing},
    {"StartHelperTips", Nothing},
    {"StopHelperTips", Nothing},
    {"StackHelperTips", Nothing},
    {"StartHelperTipsCtx", Nothing},
    {"StackHelperTipsCtx", Nothing},
};

}  // namespace
}  // namespace debug_functions

void SetScriptFrontEnd(IScriptFrontEnd* frontEnd) {
    ZORVA_ASSERT_MAIN_THREAD();
    // The pointer is kept without ownership, so a front end has to be replaced here before it is
    // destroyed.
    debug_functions::s_frontEnd = frontEnd ? frontEnd : &debug_functions::s_default;
}

IScriptFrontEnd& ScriptFrontEnd() {
    return *debug_functions::s_frontEnd;
}

void RegisterDebugScriptFunctions() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The list links each record at its head: registered last to first, the list reads in table order.
    for (size_t i = std::size(debug_functions::s_functions); i-- > 0;)
        RegisterScriptFunction(debug_functions::s_functions[i]);
}
