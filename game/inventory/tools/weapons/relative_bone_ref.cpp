/*
 * Turns an entity id and a bone number from data into a world matrix. Read stores the two numbers,
 * Resolve finds the entity, and Evaluate works only between Resolve and Unresolve.
 */
#include "game/inventory/tools/weapons/relative_bone_ref.h"

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/entities/entity.h"

void CRelativeBoneRef::Read(const oxXMBNode& node) {
    Clear();
    if (!node.HasValue()) return;
    relativeTo = node.FindChild("RelativeTo") >= 0 ? ReadPropertyU64(node, "RelativeTo") : 0;
    bone = XmbReadInt(node, "RelativeToBone", -1);
}

void CRelativeBoneRef::Clear() {
    relativeTo = 0;
    bone = -1;
    entity = nullptr;
}

// An id of 0 means no reference, so the bank is not searched.
void CRelativeBoneRef::Resolve(CResourceBank* bank) {
    entity = relativeTo ? BehaviorWorld().FindEntity(bank, relativeTo) : nullptr;
}

void CRelativeBoneRef::Unresolve() {
    entity = nullptr;
}

// The default bone of -1 gives the entity's own matrix. On false, the output is left untouched, so
// callers must check the result.
bool CRelativeBoneRef::Evaluate(Mat44& out) const {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!entity) return false;
    const auto* actor = bone >= 0 ? dynamic_cast<const CActorEntity*>(entity) : nullptr;
    out = actor ? actor->GetBoneWorldMatrix(uint32_t(bone), true) : entity->worldMatrix;
    return true;
}
