#include "game/script/world/streaming_functions.h"

#include <iterator>

#include <lauxlib.h>
#include <lua.h>

#include "engine/platform/contract.h"
#include "engine/script/oxlua_compat.h"
#include "game/objects/entities/entity.h"
#include "game/script/script_proxies.h"
#include "game/script/script_registry.h"
#include "game/world/chapters/chapter.h"
#include "game/world/streaming/cluster_streaming.h"

namespace streaming_functions {
namespace {

ScriptBlockGameplayHook s_blockGameplay = nullptr;

// An entity argument: a CEntityProxy value (a type error otherwise) whose entity may be gone.
CEntity* EntityArg(lua_State* L, int index) {
    if (!IsScriptProxy(L, index, kEntityProxyClass)) luaL_typerror(L, index, kEntityProxyClass);
    return ToEntityProxy(L, index);
}

int PushEntityOrNothing(lua_State* L, CEntity* entity) {
    lua_settop(L, 0);
    if (!entity) return 0;
    PushEntityProxy(L, entity);
    return 1;
}

int GetStreamingReference(lua_State* L) {
    return PushEntityOrNothing(L, g_ClusterManager.GetStreamingReference());
}

int SetStreamingReference(lua_State* L) {
    // A value that holds no entity leaves the reference as it is.
    if (CEntity* entity = EntityArg(L, 1)) g_ClusterManager.SetStreamingReference(entity);
    lua_settop(L, 0);
    return 0;
}

int BlockGameplayUntilEndOfLoadings(lua_State* L) {
    lua_settop(L, 0);
    if (s_blockGameplay) s_blockGameplay();
    return 0;
}

int SetPauseOnStreamingError(lua_State* L) {
    g_ClusterManager.SetPauseOnStreamingError(lua_toboolean(L, 1) != 0);
    lua_settop(L, 0);
    return 0;
}

int SetMaxSimultaneousSectorsAndAreas(lua_State* L) {
    // Truncated toward zero; only the configuration's caps bound them.
    const auto sectors = static_cast<int32_t>(oxLuaToFloat(L, 1));
    const auto areas = static_cast<int32_t>(oxLuaToFloat(L, 2));
    lua_settop(L, 0);
    g_ClusterManager.SetMaxSimultaneousSectorsAndAreas(sectors, areas);
    return 0;
}

int RestoreMaxSimultaneousSectorsAndAreas(lua_State* L) {
    lua_settop(L, 0);
    g_ClusterManager.RestoreMaxSimultaneousSectorsAndAreas();
    return 0;
}

int GameGetCurrentChapter(lua_State* L) {
    return PushEntityOrNothing(L, ChapterWorld().CurrentChapter());
}

int GameStartNextChapter(lua_State* L) {
    lua_settop(L, 0);
    CChapter::StartNextChapter();
    return 0;
}

// The achievement call and the camera's up-down angles of automatic looking: one number read, nothing
// done.
int IgnoreNumber(lua_State* L) {
    (void)oxLuaToFloat(L, 1);
    lua_settop(L, 0);
    return 0;
}

ScriptFunctionRecord s_functions[] = {
    {"GetStreamingReference", GetStreamingReference},
    {"SetStreamingReference", SetStreamingReference},
    {"BlockGameplayUntilEndOfLoadings", BlockGameplayUntilEndOfLoadings},
    {"SetPauseOnStreamingError", SetPauseOnStreamingError},
    {"SetMaxSimultaneousSectorsAndAreas", SetMaxSimultaneousSectorsAndAreas},
    {"RestoreMaxSimultaneousSectorsAndAreas", RestoreMaxSimultaneousSectorsAndAreas},
    {"GameGetCurrentChapter", GameGetCurrentChapter},
    {"GameStartNextChapter", GameStartNextChapter},
    {"ValidateAchievement", IgnoreNumber},
    {"gCameraGameSetAutoLookingAtBackAngleUpDownAtRest", IgnoreNumber},
    {"gCameraGameSetAutoLookingAtBackAngleUpDownLowVelocity", IgnoreNumber},
    {"gCameraGameSetAutoLookingAtBackAngleUpDownHighVelocity", IgnoreNumber},
    {"gCameraGameSetAutoLookingAtFrontAngleUpDownAtRest", IgnoreNumber},
    {"gCameraGameSetAutoLookingAtFrontAngleUpDownLowVelocity", IgnoreNumber},
    {"gCameraGameSetAutoLookingAtFrontAngleUpDownHighVelocity", IgnoreNumber},
};

}  // namespace
}  // namespace streaming_functions

void SetScriptBlockGameplayHook(ScriptBlockGameplayHook hook) {
    ZORVA_ASSERT_MAIN_THREAD();
    streaming_functions::s_blockGameplay = hook;
}

void RegisterStreamingScriptFunctions() {
    ZORVA_ASSERT_MAIN_THREAD();
    // The list links each record at its head: registered last to first, the list reads in table order.
    for (size_t i = std::size(streaming_functions::s_functions); i-- > 0;)
        RegisterScriptFunction(streaming_functions::s_functions[i]);
}
