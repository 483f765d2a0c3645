#include "game/script/script_saved_data.h"

#include <lua.h>

#include "engine/script/oxlua.h"
#include "game/core/progress/chunk_stream.h"

namespace {

constexpr uint32_t kSavedDataTag = ChunkTag("SCP");
constexpr uint8_t kSavedDataVersion = 1;
constexpr size_t kTextCapacity = 1024;

bool Encodable(lua_State* L) {
    int key = lua_type(L, -2), value = lua_type(L, -1);
    return (key == LUA_TSTRING || key == LUA_TNUMBER) &&
           (value == LUA_TNUMBER || value == LUA_TSTRING || value == LUA_TBOOLEAN);
}

// A value at the index as type word and payload.
void WriteValue(lua_State* L, int index, CChunkWriter& stream) {
    int type = lua_type(L, index);
    stream.WriteWord(static_cast<uint32_t>(type));
    if (type == LUA_TNUMBER) {
        stream.WriteFloat(static_cast<float>(lua_tonumber(L, index)));
    } else if (type == LUA_TBOOLEAN) {
        stream.WriteBool(lua_toboolean(L, index) != 0);
    } else {
        // lua_tostring would turn a number key into a string in place and break the traversal.
        lua_pushvalue(L, index);
        stream.WriteString(lua_tostring(L, -1));
        lua_pop(L, 1);
    }
}

// Pushes a value read back; false when the payload ends early or names another type.
bool ReadValue(lua_State* L, CChunkReader& reader) {
    uint32_t type = 0;
    if (!reader.ReadWord(type)) return false;
    if (type == LUA_TNUMBER) {
        float number;
        if (!reader.ReadFloat(number)) return false;
        lua_pushnumber(L, number);
    } else if (type == LUA_TBOOLEAN) {
        bool flag;
        if (!reader.ReadBool(flag)) return false;
        lua_pushboolean(L, flag);
    } else if (type == LUA_TSTRING) {
        char text[kTextCapacity];
        if (!reader.ReadString(text, sizeof text)) return false;
        lua_pushstring(L, text);
    } else {
        return false;
    }
    return true;
}

}  // namespace

bool WriteScriptSavedData(lua_State* L, const char* tableName, CChunkWriter& stream) {
    lua_getglobal(L, tableName);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return false;
    }
    uint32_t count = 0;
    for (lua_pushnil(L); lua_next(L, -2) != 0; lua_pop(L, 1))
        count += Encodable(L) ? 1 : 0;
    stream.BeginChunk(kSavedDataTag, kSavedDataVersion, true);
    stream.WriteWord(count);
    for (lua_pushnil(L); lua_next(L, -2) != 0; lua_pop(L, 1)) {
        if (!Encodable(L)) continue;
        WriteValue(L, -2, stream);
        WriteValue(L, -1, stream);
    }
    stream.EndChunk();
    lua_pop(L, 1);
    return true;
}

bool LoadScriptSavedData(lua_State* L, CChunkWriter& stream, const char* tableName) {
    const uint32_t* chunk =
        stream.FindTaggedChunk(nullptr, kSavedDataTag, stream.CurrentChunk(), kSavedDataVersion);
    if (!chunk) return true;
    CChunkReader reader(chunk + kChunkHeaderWords, ChunkLengthOf(chunk));
    uint32_t count = 0;
    if (!reader.ReadWord(count)) return false;
    int top = lua_gettop(L);
    lua_newtable(L);
    for (uint32_t i = 0; i < count; ++i) {
        bool read = ReadValue(L, reader) && ReadValue(L, reader);
        // A NaN key cannot index a table: the entry is as corrupt as a cut one.
        if (!read || (lua_type(L, -2) == LUA_TNUMBER && lua_tonumber(L, -2) != lua_tonumber(L, -2))) {
            g_oxLua.Error("saved script data of \"%s\" is cut short",
                          tableName ? tableName : kSavedDataTable);
            lua_settop(L, top);
            return false;
        }
        lua_rawset(L, -3);
    }
    lua_setglobal(L, tableName ? tableName : kSavedDataTable);
    return true;
}
