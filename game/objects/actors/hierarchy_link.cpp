#include "game/objects/actors/hierarchy_link.h"

#include "engine/physics/data/phys_data.h"
#include "engine/render/scene/hierarchy.h"
#include "engine/render/scene/instance.h"
#include "game/objects/actors/actor_entity.h"

namespace {

// The node's own local matrix: its game-side one while it has a place in its hierarchy, else as loaded.
const Mat44& LocalOf(const oxGfxNode& node) {
    const oxGfxNodeLink& link = node.link[1];
    if (link.hierarchy && link.index < link.hierarchy->NodeCount() && link.hierarchy->local[1])
        return link.hierarchy->local[1][link.index];
    return node.ltm;
}

}  // namespace

oxGfxNode* CHierarchyNodeLink::NodeOfKey(uint64_t key) const {
    const oxGfxInstance* found =
        keyTable ? FindSubInstance(*keyTable, key, owner) : FindInstOrRopeSubObject(owner, key);
    return found ? found->node : nullptr;
}

bool CHierarchyNodeLink::ResolveByKey(const uint64_t* key) {
    node = key ? NodeOfKey(*key) : nullptr;
    return node != nullptr;
}

oxGfxNode* CHierarchyNodeLink::FindNodeForObject(const kit::Body* body) const {
    if (!physData || !body) return nullptr;
    oxGfxNode* found = nullptr;
    uint64_t key = physData->FindByObject(body, 0);
    while (key != 0 && !found) {
        found = NodeOfKey(key);
        if (found) break;
        // The next index entry after the one matched that holds the same body.
        key = physData->cursor < 0 ? 0 : physData->FindByObject(body, physData->cursor + 1);
    }
    return found;
}

bool CHierarchyNodeLink::ResolveByObject(const kit::Body* body) {
    node = FindNodeForObject(body);
    return node != nullptr;
}

Mat44& CHierarchyNodeLink::GetWorldMatrix(Mat44& out) const {
    out = node ? LocalOf(*node) : kMat44Identity;
    for (const oxGfxNode* up = node ? node->parent : nullptr; up; up = up->parent)
        out = Mat44Mul(out, LocalOf(*up));
    return out;
}

bool CHierarchyNodeLink::InHierarchy() const {
    return node && node->link[1].hierarchy && node->link[1].index < node->link[1].hierarchy->NodeCount();
}

void CHierarchyNodeLink::ClearNodeFlag() {
    if (InHierarchy()) node->link[1].hierarchy->SetNodeFlag(node->link[1].index, false);
}

void CHierarchyNodeLink::SetNodeFlag() {
    if (InHierarchy()) node->link[1].hierarchy->SetNodeFlag(node->link[1].index, true);
}

void CHierarchyNodeLink::SetLocalMatrix(const Mat44& matrix) {
    if (InHierarchy()) node->link[1].hierarchy->SetLocalMatrix(node->link[1].index, matrix);
}

void CHierarchyNodeLink::ResetLocalMatrix() {
    if (InHierarchy()) node->link[1].hierarchy->SetLocalMatrix(node->link[1].index, node->ltm);
}

void GetHierarchyNodeWorldMatrix(const CEntity& entity, uint64_t nodeId, Mat44& out) {
    out = entity.worldMatrix;
    if (!(entity.KindMask() & kEntityKindActor)) return;
    const auto& actor = static_cast<const CActorEntity&>(entity);
    if (!actor.display) return;
    CHierarchyNodeLink link(actor.display, &actor.subInstances);
    if (!link.ResolveByKey(&nodeId)) return;
    // The nodes below the model's root through the link; the root itself where the actor places it each
    // frame (its loaded matrix times the actor's placement), which its game-side matrix holds only once the
    // actor's display has been updated.
    out = kMat44Identity;
    for (const oxGfxNode* at = link.node; at; at = at->parent)
        out = Mat44Mul(out, at->parent ? LocalOf(*at) : Mat44Mul(at->ltm, actor.DisplayWorldMatrix()));
}
