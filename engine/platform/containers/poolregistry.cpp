/*
 * Sets up the pool for the map's nodes, and on shutdown reports the leftover pools under the lock
 * before emptying the map.
 */
#include "engine/platform/containers/poolregistry.h"

oxGfxPoolRegistry* g_GfxPoolRegistry = nullptr;
uint32_t oxGfxPoolRegistry::s_nextTypeIndex = 0;

oxGfxPoolRegistry::oxGfxPoolRegistry() : oxGfxTaggedObject(kTag) {
    nodePool_.SetCapacity(kNodePoolCapacity);
}

oxGfxPoolRegistry::~oxGfxPoolRegistry() {
    Term();
    // Another registry may own the global pointer by now.
    if (g_GfxPoolRegistry == this) g_GfxPoolRegistry = nullptr;
}

void oxGfxPoolRegistry::Term() {
    std::lock_guard<compat::CriticalSection> lock(lock_);
    for (Map::Node* node = entries_.Begin(); node != Map::End(); node = Map::Next(node))
        if (node->value.reportLeak) node->value.reportLeak(node->value.pool);
    entries_.Clear();
}
