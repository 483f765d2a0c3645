#include "engine/fx/oxfx.h"

oxFx g_oxFx;

// The effect thread is not started yet.
uint32_t oxFx::Init() {
    initialised = true;
    started = true;
    return initResult;
}

void oxFx::Term() {
    started = false;
    initialised = false;
}
