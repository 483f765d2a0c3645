/*
 * Steps the script threads, or does nothing while no Lua state exists.
 */
#include "game/core/bridges/world/script_bridge.h"

#include "engine/script/lua_thread.h"
#include "engine/script/oxlua.h"

void RunScriptStep() {
    if (g_oxLua.state) LuaThread::StepAll(g_oxLua.state);
}
