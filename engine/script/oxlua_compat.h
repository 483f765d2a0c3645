// The script language as the game's scripts know it, over the language build here: numbers shown with
// "%.5g" by tostring and print, table sizes as table.getn counts them, and script numbers handed to
// the engine as single-precision floats.
#pragma once

#include <cstdint>

struct lua_State;

// Replaces tostring, unpack and table.getn, setn, insert and remove (run while the state opens).
void oxLuaOpenCompat(lua_State* state);

// The size of the table at the index: its number field "n", else the size setn gave, else the count of
// elements before the first nil.
int oxLuaCompatGetN(lua_State* state, int index);
// Sets the size: into the field "n" when the table has one, else into the sizes setn keeps.
void oxLuaCompatSetN(lua_State* state, int index, int n);

// Numbers across the native boundary: a script number read as a float, a float pushed as the double it
// is, and an integer read through the float, truncated toward zero (saturating; NaN gives 0).
float oxLuaToFloat(lua_State* state, int index);
void oxLuaPushFloat(lua_State* state, float value);
int32_t oxLuaToInt(lua_State* state, int index);
// The same truncation of a number already read.
int32_t oxLuaFloatToInt(float value);
