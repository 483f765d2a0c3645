/*
 * Creates and removes the displayed instances of a model, and walks render node trees to show,
 * hide, move, collect or measure what hangs in them. Visibility changes are posted as messages to
 * the display scene, while matrix edits go straight into the game-side hierarchy (index 1) and are
 * marked for a later world-matrix update. Most walks share one child iterator and differ in
 * whether they enter flagged children. Bounds are built by merging spheres or boxes under a
 * `first` flag, which tells an empty result from a real one.
 */
#include "game/resources/display_instances.h"

#include "engine/render/core/geometry/geometry.h"
#include "engine/render/scene/display/display.h"
#include "engine/render/scene/hierarchy.h"
#include "engine/render/scene/instance.h"
#include "game/resources/ref_lists.h"

namespace {

void PostForEachInstance(IDisplayModel& model, uint32_t operation) {
    IDisplayScene& scene = DisplayScene();
    for (int32_t i = 0; i < model.InstanceCount(); ++i)
        scene.PostSceneMessage(operation, &model, model.Instance(i));
}

// The tree walks test nodes with this one; the functions that go through a display's sub-instance
// list use the variant below, which also accepts ropes.
bool DispInstIsInst(const oxGfxNode* node) {
    return node && node->instance && node->instance->IsA(kGfxTagInstance);
}

bool DispInstIsInstOrRope(const oxGfxInstance* instance) {
    return instance && (instance->IsA(kGfxTagInstance) || instance->IsA(kGfxTagRopeInstance));
}

template <class Visit>
void DispInstForEachChild(const oxGfxNode& node, Visit visit) {
    // The iterator advances after the visit, so a visitor must not remove the current child from
    // the set.
    for (auto* it = node.children.Begin(); it != oxGfxNodeSet::End(); it = oxGfxNodeSet::Next(it))
        if (it->key) visit(*it->key);
}

// The world sphere of the node's instance geometry; false when the node holds no "INST" with one.
bool DispInstNodeSphere(const oxGfxNode& node, BoundingSphere& out) {
    if (!DispInstIsInst(&node)) return false;
    // Both early returns leave out untouched, so callers may use it only after a true result.
    const oxGfxGenericGeometry* geometry = oxGfxDetailGeometry(node.instance->geometry);
    if (!geometry) return false;
    const Sphere local = geometry->Bounds();
    out = TransformBoundingSphere(
        node.World(1), MakeBoundingSphere(local.centre.x, local.centre.y, local.centre.z, local.radius));
    return true;
}

void DispInstGrow(BoundingSphere& sphere, const BoundingSphere& s, bool& first) {
    // The first sphere replaces the start value instead of merging with it. Merging a sphere of
    // radius 1 at x = 100 with the zero sphere at the origin would stretch the result from 0 to
    // 101, a radius of 50.5.
    if (first) {
        sphere = s;
        first = false;
    } else {
        MergeBoundingSpheres(s, sphere);
    }
}

// The box that holds the one so far (none yet when first is set) and s.
void DispInstGrowBox(Aabb& box, const Aabb& s, bool& first) {
    if (first) {
        box = s;
        first = false;
    } else {
        ExtendAabb(box, s.min);
        ExtendAabb(box, s.max);
    }
}

// With flagged set every child is entered, otherwise flagged ones are skipped with all that lies
// below them. The test is made on children only, so the starting node always contributes, even
// when it is flagged itself.
void DispInstSphereWalk(BoundingSphere& sphere, const oxGfxNode* node, bool& first, bool flagged) {
    if (!node) return;
    BoundingSphere s;
    if (DispInstNodeSphere(*node, s)) DispInstGrow(sphere, s, first);
    DispInstForEachChild(*node, [&](const oxGfxNode& child) {
        if (flagged || !IsNodeFlagged(child)) DispInstSphereWalk(sphere, &child, first, flagged);
    });
}

void DispInstShrink(BoundingSphere& sphere) {
    // A merged radius of 10 becomes 9.6, so the result can be slightly smaller than the spheres it
    // was built from. An empty sphere stays at radius 0.
    sphere = MakeBoundingSphere(sphere.centre.x, sphere.centre.y, sphere.centre.z, sphere.radius * 0.96f);
}

// As in the sphere walk, the starting node is handled whatever its own flag says; all decides only
// about the children.
void DispInstShowHide(const oxGfxNode* node, bool show, bool all) {
    if (!node) return;
    if (DispInstIsInst(node)) {
        if (show)
            PostShowInstance(node->instance);
        else
            PostHideInstance(node->instance);
    }
    DispInstForEachChild(*node, [&](const oxGfxNode& child) {
        if (all || !IsNodeFlagged(child)) DispInstShowHide(&child, show, all);
    });
}

// Sets the node's dirty bit and queues its hierarchy for the world-matrix update.
void DispInstMarkDirty(const oxGfxNode& node) {
    oxGfxHierarchy* hierarchy = node.link[1].hierarchy;
    if (!hierarchy || node.link[1].index >= hierarchy->NodeCount()) return;
    // Both steps belong together: the bit names the node that changed, and the queue entry gets
    // the hierarchy looked at.
    hierarchy->dirty[1].Set(node.link[1].index, true);
    hierarchy->QueueForSync();
}

// The node's own matrix in its game-side hierarchy, or null without one.
Mat44* DispInstNodeMatrix(const oxGfxNode& node) {
    oxGfxHierarchy* hierarchy = node.link[1].hierarchy;
    // Callers must handle null, which also covers a hierarchy without local matrices and an index
    // beyond its node count.
    if (!hierarchy || !hierarchy->local[1] || node.link[1].index >= hierarchy->NodeCount()) return nullptr;
    return &hierarchy->local[1][node.link[1].index];
}

}  // namespace

// Attachments are added before the model is posted to the scene, and the show messages come last.
// Both null returns happen before anything has been posted, so they leave nothing to undo.
IDisplayModel* CreateDisplayInstances(const ResourceRefList& list, void* scene, uint32_t flags) {
    void* resource = GetFirstRefListObjectKind1667(list);
    if (!resource) return nullptr;
    IDisplayScene& display = DisplayScene();
    IDisplayModel* model = display.AcquireModelInstance(resource);
    if (!model) return nullptr;
    bool skinned = GetFirstRefListObjectKind1672(list) != nullptr;
    for (int32_t i = 0; i < model->InstanceCount(); ++i) {
        IDisplayInstance* instance = model->Instance(i);
        // Instances whose geometry is not ready at this moment get no progressive-mesh attachment
        // here, and this function does not come back to them.
        if (instance->IsGeometryReady()) instance->AddAttachment(kAttachmentProgressiveMesh);
        if (skinned) instance->AddAttachment(kAttachmentSkinning);
    }
    display.PostSceneAdd(model, scene);
    // Message 3 is paired with message 4 in DestroyDisplayInstances, which tests the same bit, so
    // the caller has to pass the same flags to both.
    if (flags & kDisplayCastsShadows) display.PostShadowMessage(3, model);
    PostShowInstances(*model);
    return model;
}

void DestroyDisplayInstances(IDisplayModel* model, uint32_t flags) {
    if (!model) return;
    IDisplayScene& display = DisplayScene();
    for (int32_t i = 0; i < model->InstanceCount(); ++i) {
        IDisplayInstance* instance = model->Instance(i);
        if (instance->IsGeometryReady()) instance->RemoveAttachment(kAttachmentProgressiveMesh);
        // The reference list is not at hand here, so removal is requested for every instance,
        // whether or not creation added skinning.
        instance->RemoveAttachment(kAttachmentSkinning);
    }
    display.PostSceneMessage(kSceneOpRemove, model, nullptr);
    if (flags & kDisplayCastsShadows) display.PostShadowMessage(4, model);
    // Release comes last because the calls above still use the model pointer.
    display.ReleaseModelInstance(model);
}

void PostShowInstances(IDisplayModel& model) {
    PostForEachInstance(model, kSceneOpShow);
}

void PostHideInstances(IDisplayModel& model) {
    PostForEachInstance(model, kSceneOpHide);
}

// ---- Instances of node trees -----------------------------------------------------------------------------

void PostShowInstance(oxGfxInstance* instance) {
    DisplayScene().PostInstanceMessage(kSceneOpShow, instance);
}

void PostHideInstance(oxGfxInstance* instance) {
    DisplayScene().PostInstanceMessage(kSceneOpHide, instance);
}

void ShowInstanceIfInst(const oxGfxNode* node) {
    if (DispInstIsInst(node)) PostShowInstance(node->instance);
}

void ShowHideInstanceTree(const oxGfxNode* node, bool show) {
    DispInstShowHide(node, show, false);
}

void ShowHideInstanceTreeAll(const oxGfxNode* node, bool show) {
    DispInstShowHide(node, show, true);
}

void ShowInstanceTreeFrom(const oxGfxNode* node, const oxGfxDisplayInstance* display) {
    // A given node takes precedence over the display's root. When both are null the walk receives
    // null and does nothing.
    ShowHideInstanceTree(node ? node : display ? display->root : nullptr, true);
}

void HideInstanceTreeFrom(const oxGfxNode* node, const oxGfxDisplayInstance* display) {
    ShowHideInstanceTree(node ? node : display ? display->root : nullptr, false);
}

// Only flagged children are followed because their world matrix is their own and would otherwise
// stay behind. An unflagged child already moves with its parent: under an unrotated parent, an
// offset of 5 applied to both would move it by 10.
void OffsetInstanceTree(oxGfxNode* node, const Vec4& offset) {
    if (!node) return;
    if (Mat44* m = DispInstNodeMatrix(*node)) {
        // Row 3 holds the translation; the w of offset is ignored.
        m->r[3].x += offset.x;
        m->r[3].y += offset.y;
        m->r[3].z += offset.z;
        DispInstMarkDirty(*node);
    }
    DispInstForEachChild(*node, [&](oxGfxNode& child) {
        if (IsNodeFlagged(child)) OffsetInstanceTree(&child, offset);
    });
}

void WalkInstanceTreeRecursive(std::vector<oxGfxInstance*>& list, const oxGfxNode* node) {
    if (!node) return;
    if (DispInstIsInst(node)) list.push_back(node->instance);
    DispInstForEachChild(*node, [&](const oxGfxNode& child) {
        if (!IsNodeFlagged(child)) WalkInstanceTreeRecursive(list, &child);
    });
}

// Appends to the list without clearing it, so results from several displays can be gathered in one
// vector.
void CollectInstanceChildren(const oxGfxDisplayInstance& display, std::vector<oxGfxInstance*>& list) {
    for (uint32_t i = 0; i < display.subInstanceCount; ++i)
        if (DispInstIsInstOrRope(display.subInstances[i])) list.push_back(display.subInstances[i]);
}

bool IsNodeFlagged(const oxGfxNode& node) {
    const oxGfxHierarchy* hierarchy = node.link[1].hierarchy;
    // A node without a hierarchy, or with an index beyond the bit set, counts as not flagged, so
    // the walks enter it.
    return hierarchy && node.link[1].index < hierarchy->absolute[1].Count() &&
           hierarchy->absolute[1].Get(node.link[1].index);
}

// Zero means success, so the result must not be read as a bool.
uint32_t SetInstanceLocalMatrix(oxGfxInstance* instance, const Mat44& matrix) {
    if (!instance || !instance->IsLoaded() || !instance->node) return 1;
    const oxGfxNodeLink& link = instance->node->link[1];
    if (!link.hierarchy || link.index >= link.hierarchy->NodeCount()) return 1;
    link.hierarchy->SetLocalMatrix(link.index, matrix);
    return 0;
}

// Pairs are formed by rank among the accepted instances, not by raw index. With a source of INST
// a, another type, ROPI b, and a destination of another type, INST x, INST y, x takes its matrix
// from a and y from b.
void CopyInstanceMatrices(const oxGfxDisplayInstance& source, const oxGfxDisplayInstance& destination) {
    uint32_t s = 0;
    for (uint32_t d = 0; d < destination.subInstanceCount; ++d) {
        const oxGfxInstance* to = destination.subInstances[d];
        if (!DispInstIsInstOrRope(to)) continue;
        while (s < source.subInstanceCount && !DispInstIsInstOrRope(source.subInstances[s]))
            ++s;
        // A source with fewer instances leaves the rest of the destination as it is.
        if (s >= source.subInstanceCount) break;
        // The source cursor advances before the node checks, so a pair that is skipped for a
        // missing node does not shift the pairs after it.
        const oxGfxInstance* from = source.subInstances[s++];
        if (!from->node || !to->node) continue;
        DispInstMarkDirty(*from->node);
        Mat44* target = to->node->IsLoaded() ? DispInstNodeMatrix(*to->node) : nullptr;
        if (!target) continue;
        // A source node without a matrix of its own in a hierarchy supplies its ltm instead.
        const Mat44* own = DispInstNodeMatrix(*from->node);
        *target = own ? *own : from->node->ltm;
        DispInstMarkDirty(*to->node);
    }
    // World matrices are updated here at once rather than left to the queue, so they already
    // reflect the copied ones on return. This also runs when the source ran out early.
    oxGfxHierarchy* hierarchy = destination.root ? destination.root->link[1].hierarchy : nullptr;
    if (hierarchy && hierarchy->IsLoaded() && hierarchy->Root())
        hierarchy->UpdateWorldMatrices(1, hierarchy->Root());
}

// ---- Bounds ----------------------------------------------------------------------------------------------

void ComputeInstanceTreeBox(Aabb& box, const oxGfxNode* node, bool& first) {
    if (!node) return;
    BoundingSphere s;
    // The box encloses the world sphere, not the geometry itself, so it is loose: a sphere of
    // radius 2 at the origin gives -2 to 2 on each axis.
    if (DispInstNodeSphere(*node, s)) DispInstGrowBox(box, BoundingSphereToAabb(s), first);
    DispInstForEachChild(*node, [&](const oxGfxNode& child) { ComputeInstanceTreeBox(box, &child, first); });
}

// The caller sets first to true before the first call. Leaving it alone between calls merges
// several trees into one sphere.
void ComputeInstancesSphere(BoundingSphere& sphere, const oxGfxNode* node, bool& first) {
    DispInstSphereWalk(sphere, node, first, false);
}

void ComputeInstanceTreeSphere(BoundingSphere& sphere, const oxGfxNode* node, bool& first) {
    DispInstSphereWalk(sphere, node, first, true);
}

BoundingSphere ComputeModelBoundingSphere(const oxGfxDisplayInstance& display) {
    BoundingSphere sphere = MakeBoundingSphere(0, 0, 0, 0);
    bool first = true;
    ComputeInstancesSphere(sphere, display.root, first);
    DispInstShrink(sphere);
    return sphere;
}

BoundingSphere ComputeModelBoundingSphereAll(const oxGfxDisplayInstance& display) {
    BoundingSphere sphere = MakeBoundingSphere(0, 0, 0, 0);
    bool first = true;
    ComputeInstanceTreeSphere(sphere, display.root, first);
    DispInstShrink(sphere);
    return sphere;
}

bool ComputeInstancesBounds(const oxGfxDisplayInstance& display, BoundingSphere& sphere) {
    sphere = MakeBoundingSphere(0, 0, 0, 0);
    bool first = true;
    for (uint32_t i = 0; i < display.subInstanceCount; ++i) {
        const oxGfxInstance* sub = display.subInstances[i];
        if (!DispInstIsInstOrRope(sub)) continue;
        const oxGfxGenericGeometry* geometry = oxGfxDetailGeometry(sub->geometry);
        if (!geometry) continue;
        const Sphere local = geometry->Bounds();
        // A sub-instance without a node is placed by the display's own matrix.
        const Mat44& world = sub->node ? sub->node->World(1) : display.world;
        DispInstGrow(sphere,
                     TransformBoundingSphere(world, MakeBoundingSphere(local.centre.x, local.centre.y,
                                                                       local.centre.z, local.radius)),
                     first);
    }
    return !first;
}

bool ComputeModelChildrenSphere(BoundingSphere& sphere, const oxGfxDisplayInstance& display) {
    const bool any = ComputeInstancesBounds(display, sphere);
    // Shrinking also runs when nothing contributed, where it leaves the empty sphere as it was.
    DispInstShrink(sphere);
    return any;
}

bool ComputeNodeBoundingSphere(const oxGfxNode& node, BoundingSphere& sphere) {
    sphere = MakeBoundingSphere(0, 0, 0, 0);
    bool first = true;
    ComputeInstanceTreeSphere(sphere, &node, first);
    if (first) return false;
    // The radius is grown here, not shrunk as for the model spheres: 100 becomes 101, which leaves
    // a small margin around the merged spheres.
    sphere = MakeBoundingSphere(sphere.centre.x, sphere.centre.y, sphere.centre.z, sphere.radius * 1.01f);
    return true;
}

bool ComputeHierarchyBox(const oxGfxHierarchy& hierarchy, Aabb& box) {
    if (!hierarchy.HasNodeBounds() || !hierarchy.world[1]) return false;
    bool first = true;
    for (uint32_t slot = 0; slot < hierarchy.NodeCount(); ++slot) {
        const Vec4 b = hierarchy.NodeBounds(slot);
        // A negative w excludes the slot; a radius of 0 still counts and adds a single point.
        if (b.w < 0.0f) continue;
        DispInstGrowBox(box,
                        BoundingSphereToAabb(TransformBoundingSphere(hierarchy.world[1][slot],
                                                                     MakeBoundingSphere(b.x, b.y, b.z, b.w))),
                        first);
    }
    return !first;
}

bool ComputeHierarchySphere(const oxGfxHierarchy& hierarchy, BoundingSphere& sphere) {
    if (!hierarchy.HasNodeBounds() || !hierarchy.world[1]) return false;
    // Merging happens in a local so that the caller's sphere stays untouched when every slot is
    // skipped.
    BoundingSphere merged = MakeBoundingSphere(0, 0, 0, 0);
    bool first = true;
    for (uint32_t slot = 0; slot < hierarchy.NodeCount(); ++slot) {
        const Vec4 b = hierarchy.NodeBounds(slot);
        if (b.w < 0.0f) continue;
        DispInstGrow(
            merged, TransformBoundingSphere(hierarchy.world[1][slot], MakeBoundingSphere(b.x, b.y, b.z, b.w)),
            first);
    }
    if (first) return false;
    sphere = MakeBoundingSphere(merged.centre.x, merged.centre.y, merged.centre.z, merged.radius * 1.01f);
    return true;
}
