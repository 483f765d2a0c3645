// The rope's render half: its "ROPI" instance (with the group, hierarchy and node it stands in), the values
// the rope renderer reads through IRopeRenderSource, and the submission of the instance each frame.
#include <mutex>
#include <utility>

#include "engine/render/core/geometry/material.h"
#include "engine/render/core/library/shadow.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/scene/collection.h"
#include "engine/render/scene/hierarchy.h"
#include "engine/render/scene/scene.h"
#include "game/ropes/phys_rope.h"
#include "game/world/scene/scene_manager.h"

namespace {

// The result carries a reference taken here, which the caller must give back with
// ReleaseGfxResource. Null means the manager made nothing.
oxGfxResource* NewRenderResource(oxGfxResourceManager& manager, uint32_t type) {
    oxGfxResource* made = manager.CreateNamedResource(kGfxNullHashcode, kGfxNullHashcode, type);
    if (made) made->AddRef();
    return made;
}

}  // namespace

// Builds the chain group, hierarchy, node and instance, then posts the instance to the scene and
// the shadow manager. A second call while an instance exists does nothing, so the references are
// not taken twice.
void CPhysRope::CreateRenderInstance(oxGfxScene* scene) {
    oxGfxResourceManager* manager = g_GfxResourceManager;
    if (!manager || ropeInstance) return;
    oxGfxResource *group = nullptr, *instance = nullptr, *hierarchy = nullptr, *node = nullptr;
    {
        // The load lock covers just the four creations; the wiring below runs after it is let go.
        std::lock_guard<oxGfxMutex> hold(manager->LoadLock());
        group = NewRenderResource(*manager, kGfxInstanceGroupType);
        instance = NewRenderResource(*manager, RopeInstance::kType);
        hierarchy = NewRenderResource(*manager, oxGfxHierarchy::kType);
        node = NewRenderResource(*manager, oxGfxNode::kType);
    }
    auto* rope = dynamic_cast<RopeInstance*>(instance);
    // The four are kept together or not at all: if one is missing, the references on the others
    // are given back and both members stay null.
    if (!group || !rope || !hierarchy || !node) {
        // Without the renderer's generator there is no rope instance: the rope is simply not drawn.
        if (group) ReleaseGfxResource(group);
        if (instance) ReleaseGfxResource(instance);
        if (hierarchy) ReleaseGfxResource(hierarchy);
        if (node) ReleaseGfxResource(node);
        return;
    }
    // A plain back pointer through which the instance reaches this rope; ReleaseRenderInstance
    // must clear it before the rope goes away.
    rope->owner = this;
    node->SetStateBits(kGfxResourceLoaded);
    auto* tree = static_cast<oxGfxHierarchy*>(hierarchy);
    tree->SetRoot(static_cast<oxGfxNode*>(node));
    tree->SetStateBits(kGfxResourceLoaded);
    rope->SetNode(static_cast<oxGfxNode*>(node));
    auto* collection = static_cast<oxGfxCollection*>(group);
    collection->AddEntry(hierarchy);
    collection->AddEntry(rope);
    // The root was set above, so the tree can have a node here. The local matrix goes in before
    // the update, which would otherwise derive the world matrices without the rope's placement.
    if (tree->NodeCount() > 0) tree->SetLocalMatrix(0, worldMatrix);
    tree->UpdateWorldMatrices(0, tree->Root());
    // Marked loaded last, once the node, the group entry and the matrices are in place.
    rope->SetStateBits(kGfxResourceLoaded);
    // The group and the instance hold what they need now.
    ReleaseGfxResource(node);
    ReleaseGfxResource(hierarchy);
    // The creation references on the group and the instance are not released here: they pass to
    // these two members until ReleaseRenderInstance.
    renderGroup = group;
    ropeInstance = rope;
    // Show is posted only when the add returned 0, so the scene is not told to show an instance it
    // did not accept.
    if (scene && PostSceneAddMessage(scene, rope) == 0) PostSceneCommand(scene, kGfxSceneShow, rope);
    // The rope casts a shadow: the shadow map's pass draws it through the same renderer.
    if (oxGfxShadowManager* shadows = g_GfxShadowManager; shadows && shadows->PostAddCaster(rope) == 0)
        shadowCaster = true;
}

// Undoes CreateRenderInstance and may be called repeatedly: each member is nulled as it is taken,
// so a second call finds nothing to release.
void CPhysRope::ReleaseRenderInstance() {
    if (RopeInstance* rope = ropeInstance) {
        ropeInstance = nullptr;
        if (oxGfxScene* scene = g_GfxSceneManager ? g_SceneManager.main3DScene : nullptr)
            PostSceneRemoveMessage(scene, rope);
        // The exchange clears the flag as it tests it, so a caster is withdrawn once, and only if
        // its registration had succeeded.
        if (std::exchange(shadowCaster, false))
            if (oxGfxShadowManager* shadows = g_GfxShadowManager) shadows->PostRemoveCaster(rope);
        // Cut before the reference is dropped: the group still lists the instance, which may
        // outlive this call and must not reach back into the rope.
        rope->owner = nullptr;
        ReleaseGfxResource(rope);
    }
    if (oxGfxResource* group = renderGroup) {
        renderGroup = nullptr;
        ReleaseGfxResource(group);
    }
}

void CPhysRope::SubmitRenderInstance() {
    if (ropeInstance) ropeInstance->Submit();
}

IRopeRenderSource::Values CPhysRope::RopeValues() const {
    Values v;
    v.sideCount = sectionSideCount;
    v.radius = renderSectionRadius;
    v.tilingU = tilingU;
    v.tilingV = tilingV;
    v.mipBias = mipMapBias;
    v.tension = splineTension;
    v.continuity = splineContinuity;
    v.bias = splineBias;
    return v;
}

// The first object in the group that really is a material wins; empty slots and other types are
// passed over, and null is returned when there is none.
oxGfxMaterial* CPhysRope::RopeMaterial() const {
    const RefGroup* group = material.Group(kRefKindMaterial);
    for (int32_t i = 0; group && i < group->count; ++i) {
        auto* object = static_cast<oxGfxResource*>(group->items[i].object);
        if (object && object->IsA(oxGfxMaterial::kType)) return static_cast<oxGfxMaterial*>(object);
    }
    return nullptr;
}

const void* CPhysRope::FirstParticle() const {
    return controller.chainHead;
}
// Stops at the controller's tail instead of trusting its next pointer, so a walk from
// FirstParticle ends at LastParticle.
const void* CPhysRope::NextParticle(const void* particle) const {
    const auto* p = static_cast<const CRopeParticle*>(particle);
    return p && p != controller.chainTail ? p->next : nullptr;
}
const void* CPhysRope::LastParticle() const {
    return controller.chainTail;
}
Vec4 CPhysRope::ParticlePosition(const void* particle) const {
    return static_cast<const CRopeParticle*>(particle)->position;
}
float CPhysRope::ChainLength(const void* from, const void* to) const {
    return RopeChainLength(static_cast<const CRopeParticle*>(from), static_cast<const CRopeParticle*>(to));
}
// Particle positions are relative to the controller's origin. With w at zero, adding this offset
// moves a position without changing its w.
Vec4 CPhysRope::RenderOffset() const {
    Vec4 offset = controller.origin;
    offset.w = 0.0f;
    return offset;
}
