// Fuzzes the script state on any chunk text: loaded and run as the engine runs start-up chunks (with the
// globals-creation lock closed, so the guarded environment is exercised), then a few frames of script
// threads, on the fixed script heap, with an instruction limit so that no input runs for ever.
#include <cstddef>
#include <cstdint>
#include <vector>

#include <lua.h>

#include "engine/script/lua_thread.h"
#include "engine/script/oxlua.h"

namespace {

constexpr int kInstructionLimit = 200000;

void StopRunaways(lua_State* L, lua_Debug*) {
    lua_pushstring(L, "instruction limit reached");
    lua_error(L);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<unsigned char> block(2 << 20);
    oxLua lua;
    lua.heap = block.data();
    lua.heapSize = static_cast<uint32_t>(block.size());
    lua.threadObjectLimit = 256;
    if (lua.Init() != kLuaInitOk) return 0;
    lua_State* L = lua.state;
    // Files are out of the fuzzer's reach: a path such as /dev/stdin would wait for input.
    oxLua::UndefineGlobal(L, "loadfile");
    oxLua::UndefineGlobal(L, "dofile");
    lua_sethook(L, StopRunaways, LUA_MASKCOUNT, kInstructionLimit);
    g_LuaGlobalsCreationEnabled = 0;
    lua.DoBuffer(L, reinterpret_cast<const char*>(data), static_cast<int32_t>(size));
    for (int frame = 0; frame < 4; ++frame)
        LuaThread::StepAll(L);
    oxLua::ForceFullCollection(L);
    lua.Term();
    return 0;
}
