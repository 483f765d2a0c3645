// The generator of the water surfaces: the render library's pooled generator of LiquidSurfaceCluster,
// registered under "LSCI" as "ClusterInstance". The pool holds 99 surfaces in its first array (element 0 is
// never handed out) and chains overflow pools of twice the size beyond that.
#pragma once

#include <cstdint>

#include "engine/render/core/resources/generator.h"
#include "game/effects/water/liquid_surface_cluster.h"

class oxGfxResourceManager;

using ClusterInstanceGenerator = oxGfxResourceGenerator<LiquidSurfaceCluster>;

inline constexpr uint32_t kClusterInstanceMaxCount = 100;

// Makes the generator, sizes its pool and registers it with the manager. The registered generator (the
// one there already when the type has one), or null when it could not be made or sized (logged).
ClusterInstanceGenerator* RegisterClusterInstanceGenerator(oxGfxResourceManager& manager);
