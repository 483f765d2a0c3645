/*
 * Keeps a borrowed pointer to the installed world, never null because the empty world stands in,
 * so GetProgressWorld dereferences it unchecked.
 */
#include "game/core/progress/progress_world.h"

#include "game/objects/weak_ref.h"

void CEmptyProgressWorld::AssignHandle(CWeakRef& ref, void* object) {
    ref.value = object;
}

namespace {

CEmptyProgressWorld g_noProgressWorld;
IProgressWorld* g_progressWorld = &g_noProgressWorld;

}  // namespace

void SetProgressWorld(IProgressWorld* world) {
    g_progressWorld = world ? world : &g_noProgressWorld;
}

IProgressWorld& GetProgressWorld() {
    return *g_progressWorld;
}
