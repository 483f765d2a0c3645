// How game objects reach into what they own: the class code of an entity's running behaviour, display
// sub-instances by 64-bit name, node matrices, and the whole-tree answers the cell registration needs
// about a display hierarchy (instance nodes, sub-trees that move on their own, their bounds, and split
// sub-trees that have come back to rest). Only "INST" and "ROPI" sub-instances take part in the look-ups.
#pragma once

#include <cstdint>

#include "engine/platform/math/geometry.h"
#include "engine/render/scene/display/display.h"
#include "game/objects/hashes.h"

class oxPhysController;

class CEntity;

// The class code of the entity's running behaviour; -1 when none runs.
int32_t GetSubObjectId(const CEntity& entity);

// The entity's physics controller when it is of the kind (its kind query, which also counts a ragdoll as
// kind 0), else null: 0 dynamic bodies, 1, 2 character controllers.
oxPhysController* GetAttachedObjectIfKind0(const CEntity& entity);
oxPhysController* GetAttachedObjectIfKind1(const CEntity& entity);
oxPhysController* GetAttachedObjectIfKind2(const CEntity& entity);

// The first "INST" or "ROPI" sub-instance whose node has the name; null for no display instance or no match.
oxGfxInstance* FindInstOrRopeSubObject(const oxGfxDisplayInstance* display, uint64_t name);

// Walks an array of sub-instances: each call gives the next "INST" or "ROPI" one, null at the end.
struct CSubInstanceIterator {
    oxGfxInstance* const* current;
    oxGfxInstance* const* end;
};
oxGfxInstance* FindNextInstanceChild(CSubInstanceIterator& it);

// The display's "INST" and "ROPI" sub-instances sorted by their node's name ({name, {sub-instance, 0}}),
// built only for two or more of them; with fewer (or when the arena has no memory) it stays empty and
// FindSubInstance scans the display linearly.
struct CSubInstanceTable {
    uint32_t count = 0;
    uint32_t capacity = 0;
    CKeyRecord64* entries = nullptr;

    void Clear() { *this = CSubInstanceTable(); }
};
// The arena is asked for the entries: alloc(context, bytes), null when it has none.
using SubObjectArenaAlloc = void* (*)(void* context, uint32_t bytes);
void BuildSubInstanceIndex(CSubInstanceTable& table, SubObjectArenaAlloc alloc, void* context,
                           const oxGfxDisplayInstance* display);
oxGfxInstance* FindSubInstance(const CSubInstanceTable& table, uint64_t name,
                               const oxGfxDisplayInstance* display);

// The node's matrix of the link (link 1: its world matrix); the identity when the link has no hierarchy.
const Mat44& GetNodeMatrix(const oxGfxNode& node, uint32_t link);
// The node's local matrix for writing, marked dirty and queued for the world update; null without a
// link-1 hierarchy.
Mat44* GetBoneMatrixMarkDirty(oxGfxNode& node);

// Instance nodes of the sub-tree, not entering split children.
uint32_t CountInstanceNodes(const oxGfxNode& node);
// Split nodes below the node whose own part of the tree holds an instance node.
uint32_t CountMovableSubTrees(const oxGfxNode& node);
// Grows the sphere (radius 0: empty) and the box over the instance nodes of the node's own part of the
// tree; answers the number of split children met.
uint32_t AccumulateInstanceBounds(Sphere& sphere, Aabb& box, const oxGfxNode& node);
// Re-links into their parents the split sub-trees that overlap the given bounds or have come back to
// their resting place; true when one was.
bool MergeBackSplitNodes(const Sphere& sphere, const Aabb& box, oxGfxNode& node);

// Sphere helpers of the bounds code.
// The centre transformed as a point, the radius times the longest axis row.
Sphere TransformSphere(const Sphere& sphere, const Mat44& m);
// The smallest sphere holding both.
Sphere MergeBoundingSpheres(const Sphere& a, const Sphere& b);
Aabb BoundingSphereToAabb(const Sphere& sphere);
// The box grown to hold the other one (x, y, z).
void AabbMerge(Aabb& box, const Aabb& other);
