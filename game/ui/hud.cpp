#include "game/ui/hud.h"

CHudMovie* g_ChronoHudMovie = nullptr;
CHudHiding g_HudHiding;

namespace {
int32_t s_hudElementCount = 0;
}  // namespace

void RaiseHudElementCount() {
    ++s_hudElementCount;
}

void LowerHudElementCount() {
    if (s_hudElementCount > 0) --s_hudElementCount;
}

int32_t HudElementCount() {
    return s_hudElementCount;
}

bool IsHudHidden() {
    return g_HudHiding.hideFlags || g_HudHiding.suppressed ||
           (g_HudHiding.gameHidesHud && g_HudHiding.gameHidesHud());
}
