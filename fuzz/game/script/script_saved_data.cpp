// The script table of saved data read back from a save stream: the bytes become the payload of an 'SCP'
// chunk, which is read into the script state's global table.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <lua.h>

#include "engine/script/oxlua.h"
#include "game/core/progress/chunk_stream.h"
#include "game/script/script_proxies.h"
#include "game/script/script_saved_data.h"

namespace {

std::vector<unsigned char> g_Heap(4 << 20);

bool Setup() {
    g_oxLua.heap = g_Heap.data();
    g_oxLua.heapSize = static_cast<uint32_t>(g_Heap.size());
    if (g_oxLua.Init() != kLuaInitOk) return false;
    RegisterScriptProxyClasses(g_oxLua.state);  // colours come back as colour values
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
    static const bool ready = Setup();
    if (!ready || size > 8192) return 0;
    CChunkWriter stream;
    if (!stream.Create(16384)) return 0;
    std::vector<uint8_t> payload(bytes, bytes + size);
    payload.resize((size + 3) & ~size_t{3});
    stream.BeginChunk(ChunkTag("SCP"), 1, true);
    stream.WriteBytes(payload.data(), payload.size());
    stream.EndChunk();
    lua_State* L = g_oxLua.state;
    LoadScriptTable(L, kSavedDataTable, stream, LUA_GLOBALSINDEX);
    // What was read is written again: the writer walks whatever the reader made.
    stream.Clear();
    SaveScriptTable(L, kSavedDataTable, stream, LUA_GLOBALSINDEX);
    lua_settop(L, 0);
    lua_pushnil(L);
    lua_setglobal(L, kSavedDataTable);
    lua_gc(L, LUA_GCCOLLECT, 0);
    return 0;
}
