// The display side of a model as game code reads it: a display instance holds the model's sub-instances
// in model order; each sub-instance carries a geometry and hangs on a node of the display hierarchy;
// nodes keep their children in an ordered set and find their matrices through two hierarchy links.
// The scene library fills these records; game code walks them on the main thread.
#pragma once

#include <cstdint>

#include "engine/platform/geometry.h"
#include "engine/platform/mathlib.h"
#include "engine/render/core/bitarray.h"
#include "engine/render/core/fourcc.h"
#include "engine/render/core/geometry.h"
#include "engine/render/core/lod.h"
#include "engine/render/core/tree.h"

// Tags kept as stored bytes.
inline constexpr uint32_t kGfxTagInstance = MemoryOrderFourCC("INST");
inline constexpr uint32_t kGfxTagRopeInstance = MemoryOrderFourCC("ROPI");
inline constexpr uint32_t kGfxTagGeometry = MemoryOrderFourCC("GEOM");
inline constexpr uint32_t kGfxTagLodSet = MemoryOrderFourCC("GLOD");

// What an instance draws: a geometry ("GEOM", oxGfxGenericGeometry) or a level-of-detail set ("GLOD",
// oxGfxGenericLod, whose level 0 is the most detailed).
using oxGfxGeometry = oxGfxResource;

struct oxGfxNode;

struct oxGfxInstance {
    uint32_t tag = kGfxTagInstance;
    oxGfxNode* node = nullptr;
    oxGfxGeometry* geometry = nullptr;

    bool IsA(uint32_t type) const { return tag == type; }
    bool IsInstOrRope() const { return tag == kGfxTagInstance || tag == kGfxTagRopeInstance; }
};

// Per node: a local, a second and a world matrix, a dirty bit and a flag bit (set on split nodes, the
// roots of sub-trees that move on their own).
class oxGfxHierarchy {
  public:
    oxGfxHierarchy(uint32_t nodeCount, Mat44* local, Mat44* second, Mat44* world)
        : local(local), second(second), world(world), dirty(nodeCount), flags(nodeCount) {}

    // Asks the scene for a world-matrix update of the hierarchy this frame.
    void QueueUpdate() { updateQueued = true; }
    void SetNodeFlag(uint32_t index, bool value) { flags.Set(index, value); }
    void SetLocalMatrix(uint32_t index, const Mat44& m) {
        local[index] = m;
        dirty.Set(index, true);
        QueueUpdate();
    }

    Mat44* local;
    Mat44* second;
    Mat44* world;
    oxGfxBitArray dirty;
    oxGfxBitArray flags;
    bool updateQueued = false;
};

struct oxGfxNodeLink {
    uint32_t index = 0;
    oxGfxHierarchy* hierarchy = nullptr;
};

using oxGfxNodeSet = oxTree<oxSetTraits<oxGfxNode*>>;

struct oxGfxNode {
    static constexpr uint32_t kMayMergeBack = 0x1;

    explicit oxGfxNode(oxGfxNodeSet::Pool* pool) : children(pool) {}

    // Link 1 places the node in the world; a node is split when its bit is set in that hierarchy's flags.
    bool IsSplit() const { return link[1].hierarchy && link[1].hierarchy->flags.Get(link[1].index); }
    void AddChild(oxGfxNode* child) {
        children.InsertUnique(child);
        child->parent = this;
    }

    uint32_t flags = 0;
    Vec4 localPosition = {0, 0, 0, 1};
    oxGfxNodeLink link[2];
    oxGfxNodeSet children;
    uint64_t name = 0;
    oxGfxInstance* instance = nullptr;
    oxGfxNode* parent = nullptr;
};

struct oxGfxDisplayInstance {
    uint32_t subInstanceCount = 0;
    oxGfxInstance** subInstances = nullptr;
    oxGfxNode* root = nullptr;  // the hierarchy's root, null without a hierarchy
    Mat44 world = Mat44SetIdentity();
};
