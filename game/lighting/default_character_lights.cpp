/*
 * Hands both calls straight to the global character light manager after a main-thread check.
 * Restoring has no path of its own: it is the array setter given no entries.
 */
#include "game/lighting/default_character_lights.h"

#include "engine/platform/contract.h"
#include "game/lighting/character_lights/character_lights.h"

void SetDefaultCharacterLights(CEntity* const* entities, int32_t count, float rate) {
    ZORVA_ASSERT_MAIN_THREAD();
    g_GlobalCharacterLightManager.SetDefaultCharacterLightsFromList(entities, count, rate);
}

void RestoreDefaultCharacterLights() {
    ZORVA_ASSERT_MAIN_THREAD();
    g_GlobalCharacterLightManager.SetDefaultCharacterLightsFromArray(nullptr, 0, 0.0f);
}
