// The script table of saved data in the save stream: a data chunk 'SCP' version 1 holding a count of
// entries and then each entry of a global table whose key is a string or a number and whose value is a
// number, a string or a boolean (other entries are skipped and not counted).
#pragma once

#include <cstdint>

struct lua_State;
class CChunkWriter;

inline constexpr char kSavedDataTable[] = "g_SavedData";

// Appends the chunk to the current chunk of the stream; false when the global is no table.
bool WriteScriptSavedData(lua_State* state, const char* tableName, CChunkWriter& stream);
// Finds the chunk in the current chunk and rebuilds the global table ("g_SavedData" when no name is
// given) from it; nothing happens without the chunk. False for a chunk that does not read whole.
bool LoadScriptSavedData(lua_State* state, CChunkWriter& stream, const char* tableName);
