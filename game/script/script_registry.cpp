/*
 * Links the game's script functions into a list and puts them, together with the script classes of
 * the binding layer, into the open Lua state. Registering only links a record and needs no state;
 * OpenScriptModules walks both lists later, so a record must be linked by then to be opened. With
 * no state open the walks are skipped. CloseScriptModules clears the function globals before it
 * hands over to CloseScriptState.
 */
#include "game/script/script_registry.h"

#include <lua.h>

#include "engine/platform/contract.h"
#include "engine/script/oxlua_binding.h"
#include "game/core/config/game_config.h"
#include "game/script/entity_script_object.h"
#include "game/script/script_classes.h"

int32_t g_ScriptHandlerBudget = 768;
int32_t g_ScriptLoading = 0;

namespace {

ScriptFunctionRecord* g_FirstFunction = nullptr;

// Records are compared by address, so two records with the same name are both linked. Without the
// test, linking the head again would make its next point at itself and the walks endless. The list
// holds the record itself, not a copy, so the record must outlive it.
template <class Record>
void LinkOnce(Record*& first, Record& record) {
    for (const Record* r = first; r; r = r->next)
        if (r == &record) return;
    record.next = first;
    first = &record;
}

}  // namespace

void RegisterScriptFunction(ScriptFunctionRecord& record) {
    ZORVA_ASSERT_MAIN_THREAD();
    LinkOnce(g_FirstFunction, record);
}

ScriptFunctionRecord* FirstScriptFunction() {
    return g_FirstFunction;
}

void OpenScriptModules() {
    g_ScriptHandlerBudget = g_GameConfig.Script.MaxHandlersBeforeGC;
    SetScriptHandlerLimit(g_GameConfig.Script.MaxHandlersBeforeGC);
    InitEntityThreadNodePool(g_GameConfig.Script.MaxLuaThreadNodes);
    lua_State* state = g_oxLua.state;
    // The limits above are set even when no state is open.
    if (!state) return;
    for (oxLuaClassRecord* record = oxLuaFirstClassRecord(); record; record = record->next) {
        if (record->registerClass)
            record->registerClass(*record, state, record->limitSetting ? *record->limitSetting : 0);
    }
    for (ScriptFunctionRecord* function = g_FirstFunction; function; function = function->next) {
        if (!oxLua::RegisterFunction(state, function->name, function->function)) {
            g_oxLua.Error("script function \"%s\" not registered: the global is taken", function->name);
        }
    }
}

void RemoveScriptFunctions() {
    lua_State* state = g_oxLua.state;
    if (!state) return;
    for (ScriptFunctionRecord* function = g_FirstFunction; function; function = function->next)
        oxLua::UnregisterFunction(state, function->name);
}

void CloseScriptModules() {
    lua_State* state = g_oxLua.state;
    if (!state) return;
    // Sets each name to nil whatever it holds by now, a script's own replacement included.
    for (ScriptFunctionRecord* function = g_FirstFunction; function; function = function->next) {
        lua_pushnil(state);
        lua_setglobal(state, function->name);
    }
    CloseScriptState();
}

void CloseScriptState() {
    // Three full collections first, so that finalisers that free other objects run to the end.
    if (g_oxLua.state) {
        for (int i = 0; i < 3; ++i)
            oxLua::ForceFullCollection(g_oxLua.state);
    }
    g_oxLua.CloseState();
}

void ApplyScriptMemoryBudget() {
    lua_State* state = g_oxLua.state;
    if (!state) return;
    // Collects at once when the state holds the threshold already.
    g_oxLua.SetCollectionThreshold(g_GameConfig.Script.MaxMemoryBeforeGC);
    for (oxLuaClassRecord* record = oxLuaFirstClassRecord(); record; record = record->next) {
        if (record->collect && record->collect(*record, state)) break;
    }
}
