// The script class of an RGBA colour. A colour is a 32-byte block of the script heap whose first word
// points at four floats (red, green, blue, alpha); every block made here points at its own floats, kept
// in the same block. Scripts make colours with CColorProxy(...) and the arithmetic operators; the block is
// owned by its value and goes back to the heap with it. Main thread only.
#pragma once

#include <cstdint>

struct lua_State;

inline constexpr const char* kColorProxyClass = "CColorProxy";

struct CColorBlock {
    float* components;  // points at rgba below
    float rgba[4];
};
inline constexpr uint32_t kColorBlockBytes = 32;
static_assert(sizeof(CColorBlock) <= kColorBlockBytes);

// Registers the class in the state (methods, metamethods, constructor).
void RegisterColorProxyClass(lua_State* state);
// Puts the class on the script class registration list with its [Script] limit.
void RegisterColorProxyClassRecord();

// Pushes a new owned colour of the four components; false (nothing pushed) when the script heap has no
// block for it.
bool PushNewColor(lua_State* state, const float rgba[4]);
// The components of the colour value at the index; null for anything else.
const float* ToColor(lua_State* state, int index);
// Colour blocks alive now.
int32_t LiveColorBlocks();
