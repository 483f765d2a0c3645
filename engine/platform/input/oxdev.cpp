#include "engine/platform/input/oxdev.h"

oxDev g_oxDev;

// No device is opened yet: the library starts with an empty device table.
uint32_t oxDev::Init() {
    initialised = true;
    return 0;
}

void oxDev::Term() {
    initialised = false;
}

uint32_t oxDevEstimateMemory(oxDevInitParams& params) {
    params.mice = 0;
    params.keyboards = 0;
    params.joysticks = 0;
    return 0;
}
