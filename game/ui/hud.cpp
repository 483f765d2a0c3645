/*
 * Keeps a main-thread count of HUD elements and merges two flags and an optional callback into one
 * answer on whether the HUD is hidden.
 */
#include "game/ui/hud.h"

#include "engine/platform/contract.h"

CHudMovie* g_ChronoHudMovie = nullptr;
CHudHiding g_HudHiding;

namespace {
int32_t s_hudElementCount = 0;
}  // namespace

void RaiseHudElementCount() {
    ZORVA_ASSERT_MAIN_THREAD();
    ++s_hudElementCount;
}

void LowerHudElementCount() {
    ZORVA_ASSERT_MAIN_THREAD();
    // A lowering without a matching raise stops at zero.
    if (s_hudElementCount > 0) --s_hudElementCount;
}

int32_t HudElementCount() {
    return s_hudElementCount;
}

bool IsHudHidden() {
    return g_HudHiding.hideFlags || g_HudHiding.suppressed ||
           (g_HudHiding.gameHidesHud && g_HudHiding.gameHidesHud());
}
