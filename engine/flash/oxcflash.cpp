/*
 * Defines the shared library record, whose start-up and shutdown hooks do no work.
 */
#include "engine/flash/oxcflash.h"

oxCFlash g_oxCFlash;

uint32_t oxCFlash::Init() {
    return 0;
}

void oxCFlash::Term() {}
