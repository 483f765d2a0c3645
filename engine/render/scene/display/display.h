// The display side of a model as game code reads it: a display instance holds the model's sub-instances
// (oxGfxInstance) in model order; each sub-instance carries a geometry and hangs on a node (oxGfxNode) of
// the display hierarchy (oxGfxHierarchy). Game code walks them on the main thread, in set 1.
#pragma once

#include <cstdint>

#include "engine/platform/containers/bitarray.h"
#include "engine/platform/containers/tree.h"
#include "engine/platform/fourcc.h"
#include "engine/platform/math/geometry.h"
#include "engine/platform/math/mathlib.h"
#include "engine/render/core/geometry/geometry.h"
#include "engine/render/core/geometry/lod.h"
#include "engine/render/scene/hierarchy.h"
#include "engine/render/scene/instance.h"

// Tags kept as stored bytes.
inline constexpr uint32_t kGfxTagInstance = MemoryOrderFourCC("INST");
inline constexpr uint32_t kGfxTagRopeInstance = MemoryOrderFourCC("ROPI");
inline constexpr uint32_t kGfxTagGeometry = MemoryOrderFourCC("GEOM");
inline constexpr uint32_t kGfxTagLodSet = MemoryOrderFourCC("GLOD");

// What an instance draws: a geometry ("GEOM", oxGfxGenericGeometry) or a level-of-detail set ("GLOD",
// oxGfxGenericLod, whose level 0 is the most detailed).
using oxGfxGeometry = oxGfxResource;

struct oxGfxDisplayInstance {
    uint32_t subInstanceCount = 0;
    oxGfxInstance** subInstances = nullptr;
    oxGfxNode* root = nullptr;  // the hierarchy's root, null without a hierarchy
    Mat44 world = Mat44SetIdentity();
};
