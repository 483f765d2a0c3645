/*
 * Gives script path values an IsLooped method: any wrap mode other than clamp counts as looped,
 * and a null path answers false instead of being read.
 */
#include "game/script/world/path_proxy.h"

#include <lua.h>

#include "game/script/script_proxies.h"
#include "game/world/scene/anim_path.h"

namespace {

int IsLooped(void* object, lua_State* L) {
    const auto* path = static_cast<const CAnimPath*>(object);
    lua_settop(L, 0);
    lua_pushboolean(L, path && path->wrapMode != CAnimPath::kClamp);
    return 1;
}

constexpr ScriptProxyMethod kPathMethods[] = {{"IsLooped", &IsLooped}, {nullptr, nullptr}};

}  // namespace

void RegisterScriptPathMethods() {
    SetScriptProxyMethods(kPathProxyClass, kPathMethods);
}
