/*
 * Finds the generator registered for the water surface type or makes, sizes and registers a new
 * one, so repeated calls return the same object.
 */
#include "game/effects/water/cluster_instance_generator.h"

#include "engine/render/core/library/gfxlog.h"
#include "engine/render/core/resources/resourcemanager.h"

ClusterInstanceGenerator* RegisterClusterInstanceGenerator(oxGfxResourceManager& manager) {
    if (auto* existing =
            dynamic_cast<ClusterInstanceGenerator*>(manager.FindGenerator(LiquidSurfaceCluster::kType)))
        return existing;
    auto* generator = new ClusterInstanceGenerator("ClusterInstance");
    if (!generator) {
        oxGfxLogPrintf(kGfxLogError, "ClusterInstance: no memory for the generator");
        return nullptr;
    }
    // The pool is sized before registration; until the manager accepts the generator it belongs to
    // this function, which deletes it on failure.
    if (!generator->SetPoolSize(kClusterInstanceMaxCount) ||
        manager.RegisterGenerator(LiquidSurfaceCluster::kType, generator) != 0) {
        oxGfxLogPrintf(kGfxLogError, "ClusterInstance: the generator could not be registered");
        delete generator;
        return nullptr;
    }
    return generator;
}
