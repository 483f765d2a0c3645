/*
 * Keeps the current entity world, falling back to a built-in default for null.
 */
#include "game/objects/entities/entity_world.h"

namespace {

CEntityWorld g_defaultWorld;
CEntityWorld* g_world = &g_defaultWorld;

}  // namespace

void SetEntityWorld(CEntityWorld* world) {
    g_world = world ? world : &g_defaultWorld;
}

CEntityWorld& EntityWorld() {
    return *g_world;
}
