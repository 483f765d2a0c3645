#include "game/lighting/default_character_lights.h"

#include "game/lighting/character_lights/character_lights.h"

void SetDefaultCharacterLights(CEntity* const* entities, int32_t count, float rate) {
    g_GlobalCharacterLightManager.SetDefaultCharacterLightsFromList(entities, count, rate);
}

void RestoreDefaultCharacterLights() {
    g_GlobalCharacterLightManager.SetDefaultCharacterLightsFromArray(nullptr, 0, 0.0f);
}
