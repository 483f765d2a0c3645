#include "game/core/progress/progress_world.h"

#include "game/objects/weak_ref.h"

void CEmptyProgressWorld::AssignHandle(CWeakRef& ref, void* object) {
    ref.value = object;
}

namespace {

CEmptyProgressWorld g_noWorld;
IProgressWorld* g_world = &g_noWorld;

}  // namespace

void SetProgressWorld(IProgressWorld* world) {
    g_world = world ? world : &g_noWorld;
}

IProgressWorld& GetProgressWorld() {
    return *g_world;
}
