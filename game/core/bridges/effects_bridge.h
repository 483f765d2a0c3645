// The effect stage's start and end: the effect allocator and its pools, given to the effect library.
// Where the owner is not built yet, a function here stands in for its call and does the least that lets
// the game run without it; the stand-in table (game/core/stand_ins) lists each such place.
#pragma once

void StartEffectPools();  // "Fx Allocator", the seven effect type pools, memory functions, provider
void StopEffectPools();   // release the instances and pools of the seven types, destroy the allocator
