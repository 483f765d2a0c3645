// A script binding record from a bank's data tree: the bytes are adopted as a tree image, read as a
// binding (its script reference, handler name and value pairs), and its values exported into a table and
// into the globals, then cleared again.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <lua.h>

#include "engine/script/oxlua.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/script/script_classes.h"
#include "game/script/script_export.h"
#include "game/script/script_proxies.h"

namespace {

std::vector<unsigned char> g_Heap(4 << 20);

bool Setup() {
    g_oxLua.heap = g_Heap.data();
    g_oxLua.heapSize = static_cast<uint32_t>(g_Heap.size());
    if (g_oxLua.Init() != kLuaInitOk) return false;
    RegisterScriptProxyClasses(g_oxLua.state);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    static const bool ready = Setup();
    if (!ready) return 0;
    std::vector<uint8_t> image(bytes, bytes + size);
    oxXMBNode root = oxXMBNode::InitFromBuffer(image.data(), image.size());
    lua_State* L = g_oxLua.state;
    for (const oxXMBNode& node : {root, root.GetChildByName("FallBackScript")}) {
        CScriptHandler handler;
        GameScriptHandlers().Read(handler, node);
        lua_newtable(L);
        ExportScriptData(L, handler.data, nullptr, lua_gettop(L));
        ExportScriptData(L, handler.data, nullptr, 0);
        ClearExportedScriptData(L, handler.data);
        lua_settop(L, 0);
    }
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}
