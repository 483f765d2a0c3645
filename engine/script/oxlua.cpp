#include "engine/script/oxlua.h"

oxLua g_oxLua;

// No script state is opened yet.
uint32_t oxLua::Init() {
    initialised = true;
    return 0;
}

void oxLua::Term() {
    initialised = false;
}
