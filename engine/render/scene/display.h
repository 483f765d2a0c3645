// The display side of a model as game code reads it: a display instance holds the model's sub-instances
// (oxGfxInstance) in model order; each sub-instance carries a geometry and hangs on a node (oxGfxNode) of
// the display hierarchy (oxGfxHierarchy). Game code walks them on the main thread, in set 1.
#pragma once

#include <cstdint>

#include "engine/platform/geometry.h"
#include "engine/platform/mathlib.h"
#include "engine/render/core/bitarray.h"
#include "engine/render/core/fourcc.h"
#include "engine/render/core/tree.h"
#include "engine/render/scene/hierarchy.h"
#include "engine/render/scene/instance.h"

// Tags kept as stored bytes.
inline constexpr uint32_t kGfxTagInstance = MemoryOrderFourCC("INST");
inline constexpr uint32_t kGfxTagRopeInstance = MemoryOrderFourCC("ROPI");
inline constexpr uint32_t kGfxTagGeometry = MemoryOrderFourCC("GEOM");
inline constexpr uint32_t kGfxTagLodSet = MemoryOrderFourCC("GLOD");

// A plain geometry ("GEOM") or a level-of-detail set ("GLOD") of levelCount geometries, level 0 the most
// detailed; a set switches level i at the squared distance levelDistanceSq[i].
struct oxGfxGeometry : oxGfxResource {
    oxGfxGeometry(uint32_t kind = kGfxTagGeometry, Sphere sphere = {{0, 0, 0, 1}, 0}, uint32_t count = 0,
                  oxGfxGeometry* const* levelArray = nullptr, float* distancesSq = nullptr)
        : oxGfxResource(kind),
          tag(kind),
          bounds(sphere),
          levelCount(count),
          levels(levelArray),
          levelDistanceSq(distancesSq) {}
    uint32_t RestoreDeviceObjects() override { return 0; }
    uint32_t Unload(oxGfxResourceManager&) override { return 0; }
    uint32_t LoadFromNode(const oxXMBNode&, oxGfxResourceManager&) override { return 5; }
    oxGfxResourceDescription* CreateDescription(oxGfxResourceManager&) override { return nullptr; }

    uint32_t tag = kGfxTagGeometry;
    Sphere bounds = {{0, 0, 0, 1}, 0};
    uint32_t levelCount = 0;
    oxGfxGeometry* const* levels = nullptr;
    float* levelDistanceSq = nullptr;
};

// The instance's geometry as game code reads it; null without one.
inline oxGfxGeometry* GeometryOf(const oxGfxInstance* instance) {
    return instance ? dynamic_cast<oxGfxGeometry*>(instance->geometry) : nullptr;
}

struct oxGfxDisplayInstance {
    uint32_t subInstanceCount = 0;
    oxGfxInstance** subInstances = nullptr;
    oxGfxNode* root = nullptr;  // the hierarchy's root, null without a hierarchy
    Mat44 world = Mat44SetIdentity();
};
