// "HFCA": the hero caught by a fissure, the catch behaviour of the characters ("CFIS") owned by the hero
// entity. Its class flag 0x80 has his hand layers refreshed when it starts.
#pragma once

#include "game/characters/body/fissure/fissure_catch.h"

extern CBehaviorClassDesc g_HeroFissureCatchClassDesc;
inline constexpr uint32_t kHeroFissureCatchClassFlag = 0x80;

// Registers "HFCA".
void RegisterHeroFissureCatchClass();
