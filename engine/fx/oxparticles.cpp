#include "engine/fx/oxparticles.h"

oxParticles g_oxParticles;

uint32_t oxParticles::Init() {
    started = true;
    return static_cast<uint32_t>(initError);
}

void oxParticles::Term() {
    started = false;
}
