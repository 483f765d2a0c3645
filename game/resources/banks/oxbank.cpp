/*
 * Init sets the initialised mark and returns 0; Term clears it.
 */
#include "game/resources/banks/oxbank.h"

oxBank g_oxBank;

uint32_t oxBank::Init() {
    initialised = true;
    return 0;
}

void oxBank::Term() {
    initialised = false;
}
