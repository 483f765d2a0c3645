#include "engine/physics/oxphys.h"

oxPhys g_oxPhys;

// No world or listener is created yet.
uint32_t oxPhys::Init() {
    initialised = true;
    return 0;
}

void oxPhys::Term() {
    initialised = false;
}
