/*
 * Looks up what an entity or its display owns, and measures and re-joins the parts of a display
 * tree. The sub-instance searches all step through FindNextInstanceChild, so the linear scan and
 * the sorted index consider the same candidates. The tree functions treat a split child as the
 * border of a separate part: a part's count and bounds stop there. MergeBackSplitNodes builds on
 * them, comparing the bounds of a split child with those of the part above it. Throughout, a
 * sphere of radius 0 stands for empty bounds.
 */
#include "game/objects/entities/subobjects.h"

#include <cstring>

#include "game/objects/behaviors/behavior.h"
#include "game/objects/entities/entity.h"

namespace {

const Mat44 kIdentity = Mat44SetIdentity();

float AxisLength(const Mat44& m, int row) {
    return SqrtF(Vec4DotXYZ(m.r[row], m.r[row]));
}

template <class Visit>
void ForEachChild(const oxGfxNode& node, Visit visit) {
    for (auto* it = node.children.Begin(); it != oxGfxNodeSet::End(); it = oxGfxNodeSet::Next(it))
        visit(*it->key);
}

}  // namespace

int32_t GetSubObjectId(const CEntity& entity) {
    const CBehavior* running = entity.runningBehavior;
    return running && running->classDesc ? static_cast<int32_t>(running->classDesc->code) : -1;
}

namespace {

oxPhysController* BodyIfKind(const CEntity& entity, int32_t kind) {
    return entity.body && entity.body->IsType(static_cast<uint32_t>(kind)) ? entity.body : nullptr;
}

}  // namespace

oxPhysController* GetAttachedObjectIfKind0(const CEntity& entity) {
    return BodyIfKind(entity, 0);
}

oxPhysController* GetAttachedObjectIfKind1(const CEntity& entity) {
    return BodyIfKind(entity, 1);
}

oxPhysController* GetAttachedObjectIfKind2(const CEntity& entity) {
    return BodyIfKind(entity, 2);
}

oxGfxInstance* FindInstOrRopeSubObject(const oxGfxDisplayInstance* display, uint64_t name) {
    if (!display) return nullptr;
    CSubInstanceIterator it{display->subInstances, display->subInstances + display->subInstanceCount};
    while (oxGfxInstance* sub = FindNextInstanceChild(it))
        if (sub->node && sub->node->name == name) return sub;
    return nullptr;
}

oxGfxInstance* FindNextInstanceChild(CSubInstanceIterator& it) {
    while (it.current != it.end) {
        // The iterator moves on before the test, so the next call resumes after the returned entry
        // and skipped entries are not looked at twice.
        oxGfxInstance* sub = *it.current++;
        if (sub && sub->IsInstOrRope()) return sub;
    }
    return nullptr;
}

// Works in two passes, counting and then filling, because the arena needs the size up front. The
// table is written only at the very end, so every early return leaves it as it was; pass a cleared
// table if FindSubInstance is to fall back to the linear scan.
void BuildSubInstanceIndex(CSubInstanceTable& table, SubObjectArenaAlloc alloc, void* context,
                           const oxGfxDisplayInstance* display) {
    if (!display) return;
    const CSubInstanceIterator all{display->subInstances, display->subInstances + display->subInstanceCount};
    uint32_t count = 0;
    for (CSubInstanceIterator it = all; FindNextInstanceChild(it);)
        ++count;
    if (count < 2) return;
    auto* entries =
        static_cast<CKeyRecord64*>(alloc(context, count * static_cast<uint32_t>(sizeof(CKeyRecord64))));
    if (!entries) return;
    uint32_t filled = 0;
    // Starts again from the untouched copy, so it meets the same entries as the count and cannot
    // overrun the allocation. A sub-instance without a node still takes a slot, under name 0.
    for (CSubInstanceIterator it = all; oxGfxInstance* sub = FindNextInstanceChild(it);)
        entries[filled++] = {sub->node ? sub->node->name : 0, {reinterpret_cast<uintptr_t>(sub), 0}};
    SortRecordsByKey64(entries, filled);
    table.entries = entries;
    table.count = table.capacity = filled;
}

oxGfxInstance* FindSubInstance(const CSubInstanceTable& table, uint64_t name,
                               const oxGfxDisplayInstance* display) {
    // Null entries mean that no index was built, not that nothing matches, so the display itself
    // is searched.
    if (!table.entries) return FindInstOrRopeSubObject(display, name);
    const CKeyRecord64* entry = FindRecordByKey64(table.entries, table.count, name);
    return entry ? reinterpret_cast<oxGfxInstance*>(entry->user[0]) : nullptr;
}

const Mat44& GetNodeMatrix(const oxGfxNode& node, uint32_t link) {
    const oxGfxNodeLink& l = node.link[link];
    if (!l.hierarchy) return kIdentity;
    // A stale or unset index gets the identity too, so callers always receive a usable reference.
    if (l.index >= l.hierarchy->NodeCount()) return kIdentity;
    return link == 1 ? l.hierarchy->world[1][l.index] : l.hierarchy->local[1][l.index];
}

Mat44* GetBoneMatrixMarkDirty(oxGfxNode& node) {
    const oxGfxNodeLink& l = node.link[1];
    if (!l.hierarchy || l.index >= l.hierarchy->NodeCount()) return nullptr;
    // Marking happens before the caller has written anything. The world matrix is not touched
    // here, so GetNodeMatrix with link 1 keeps giving the old one until the hierarchy is updated.
    l.hierarchy->dirty[1].Set(l.index, true);
    l.hierarchy->QueueForSync();
    return &l.hierarchy->local[1][l.index];
}

// Only children are tested for being split, so a split node passed in as the root is still
// counted. An instance node with one plain instance child and one split child gives 2, whatever
// lies under the split one.
uint32_t CountInstanceNodes(const oxGfxNode& node) {
    uint32_t count = node.instance && node.instance->IsA(kGfxTagInstance) ? 1 : 0;
    ForEachChild(node, [&](const oxGfxNode& child) {
        if (!child.IsSplit()) count += CountInstanceNodes(child);
    });
    return count;
}

uint32_t CountMovableSubTrees(const oxGfxNode& node) {
    uint32_t count = 0;
    ForEachChild(node, [&](const oxGfxNode& child) {
        // A split child without instance nodes adds nothing itself, but the recursion below still
        // enters it, so split nodes nested inside it are counted.
        if (child.IsSplit() && CountInstanceNodes(child) > 0) ++count;
        count += CountMovableSubTrees(child);
    });
    return count;
}

uint32_t AccumulateInstanceBounds(Sphere& sphere, Aabb& box, const oxGfxNode& node) {
    if (node.instance && node.instance->IsA(kGfxTagInstance)) {
        if (const oxGfxGenericGeometry* geometry = oxGfxDetailGeometry(node.instance->geometry)) {
            // Link 1 gives the world matrix, so spheres from different nodes share one space and
            // can be merged.
            const Sphere s = TransformSphere(geometry->Bounds(), GetNodeMatrix(node, 1));
            const Aabb sBox = BoundingSphereToAabb(s);
            // The first sphere replaces both outputs, so the box's starting value does not matter
            // as long as the radius starts at 0.
            if (sphere.radius == 0.0f) {
                sphere = s;
                box = sBox;
            } else {
                sphere = MergeBoundingSpheres(sphere, s);
                AabbMerge(box, sBox);
            }
        }
    }
    uint32_t splits = 0;
    ForEachChild(node, [&](const oxGfxNode& child) {
        if (child.IsSplit())
            ++splits;
        else
            splits += AccumulateInstanceBounds(sphere, box, child);
    });
    return splits;
}

bool MergeBackSplitNodes(const Sphere& sphere, const Aabb& box, oxGfxNode& node) {
    bool merged = false;
    for (auto* it = node.children.Begin(); it != oxGfxNodeSet::End(); it = oxGfxNodeSet::Next(it)) {
        oxGfxNode& child = *it->key;
        if (!child.IsSplit()) {
            merged |= MergeBackSplitNodes(sphere, box, child);
            continue;
        }
        // Each split child is measured from empty bounds of its own, separate from the part it
        // broke away from.
        Sphere own = {{0, 0, 0, 0}, 0};
        Aabb ownBox = {{0, 0, 0, 1}, {0, 0, 0, 1}};
        const uint32_t nested = AccumulateInstanceBounds(own, ownBox, child);
        if (sphere.radius != 0.0f && own.radius != 0.0f && CountInstanceNodes(child) > 0) {
            // The child's present pose in the parent's frame. Writing it as the local matrix below
            // therefore keeps the child where it stands in the world.
            const Mat44 relative =
                Mat44Mul(GetNodeMatrix(child, 1), Mat44InverseRigid(GetNodeMatrix(node, 1)));
            const Vec4 offset = Vec4Sub(relative.r[3], child.localPosition);
            // The limit is a squared distance, so 0.01 means 0.1 units: an offset of 0.05 on two
            // axes gives 0.005 and passes, 0.1 on two axes gives 0.02 and needs the spheres to
            // overlap.
            if (SphereOverlap(sphere, own) || Vec4Dot(offset, offset) <= 0.01f) {
                if ((child.flags & oxGfxNode::kMayMergeBack) && child.link[1].hierarchy) {
                    child.link[1].hierarchy->SetNodeFlag(child.link[1].index, false);
                    child.link[1].hierarchy->SetLocalMatrix(child.link[1].index, relative);
                }
                merged = true;
            }
        }
        // Split nodes nested in this child are compared with the child's own bounds, not the outer
        // ones. When none were met there is nothing further down to visit.
        if (nested > 0) merged |= MergeBackSplitNodes(own, ownBox, child);
    }
    return merged;
}

Sphere TransformSphere(const Sphere& sphere, const Mat44& m) {
    Vec4 moved = MatrixTransformPoint(sphere.centre, m);
    moved.w = sphere.centre.w;
    // Taking the longest axis keeps the sphere large enough under uneven scale: radius 2 with axis
    // lengths 1, 3 and 2 becomes 6.
    float longest = AxisLength(m, 0);
    for (int row = 1; row < 3; ++row) {
        const float length = AxisLength(m, row);
        if (length > longest) longest = length;
    }
    return {moved, sphere.radius * longest};
}

Sphere MergeBoundingSpheres(const Sphere& a, const Sphere& b) {
    const Vec4 d = Vec4SubXYZ(b.centre, a.centre);
    const float distance = SqrtF(Vec4DotXYZ(d, d));
    if (distance + b.radius <= a.radius) return a;
    if (distance + a.radius <= b.radius) return b;
    // Neither sphere holds the other here. With radii 2 and 4 and centres 10 apart, the radius is
    // 8 and the centre moves 6 from a towards b, spanning -2 to 14.
    const float radius = (distance + a.radius + b.radius) * 0.5f;
    Vec4 centre = a.centre;
    if (distance > 0.0f) centre = Vec4AddXYZ(a.centre, Vec4Scale(d, (radius - a.radius) / distance));
    centre.w = a.centre.w;
    return {centre, radius};
}

Aabb BoundingSphereToAabb(const Sphere& s) {
    const Vec4& c = s.centre;
    return {{c.x - s.radius, c.y - s.radius, c.z - s.radius, 1},
            {c.x + s.radius, c.y + s.radius, c.z + s.radius, 1}};
}

void AabbMerge(Aabb& box, const Aabb& other) {
    // Indexes x, y and z as consecutive floats; w is left alone.
    float* lo = &box.min.x;
    float* hi = &box.max.x;
    const float* otherLo = &other.min.x;
    const float* otherHi = &other.max.x;
    for (int axis = 0; axis < 3; ++axis) {
        if (otherLo[axis] < lo[axis]) lo[axis] = otherLo[axis];
        if (otherHi[axis] > hi[axis]) hi[axis] = otherHi[axis];
    }
}
