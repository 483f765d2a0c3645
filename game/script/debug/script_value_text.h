// Script values as text for debug output, and the lookups by name that the debug functions use. Main
// thread only.
#pragma once

#include <cstddef>

struct lua_State;
class CEntity;
class CZone;

// Appends the text of the value at the index at `buffer` (the end of the text built so far), never
// writing more than `capacity` bytes, the closing zero included; returns the characters written. An
// index above the stack's top writes nothing. A table met again inside itself is written "{ … }".
size_t DescribeScriptValue(char* buffer, size_t capacity, lua_State* state, int index);

// The first entity (zone) named so, case ignored, in the loaded banks in the order of their list; null
// when none is.
CEntity* FindEntityByNameInLoadedBanks(const char* name);
CZone* FindZoneByNameInLoadedBanks(const char* name);
