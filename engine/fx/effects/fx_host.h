// The effect library as the game's effect records and effect manager see it (IFxLibrary), and the effect
// objects the banks make of type-6 effect blocks.
#pragma once

#include <cstdint>

class IFxLibrary;

// The library's IFxLibrary; start-up installs it with SetFxLibrary.
IFxLibrary& EffectLibraryBinding();

// The effect object of a type-6 effect block (fixed up; null and logged when refused), and its release,
// which destroys the instances built from it first.
void* CreateFxEffectObject(const uint8_t* block, uint32_t size);
void ReleaseFxEffectObject(void* object);
