/*
 * Turns "Position" records into placement matrices. A choice reads the number under "if", builds
 * the matching kind in the bank's arena and lets it read "then"; the kinds that refer to an entity
 * look it up in Resolve. GetMatrix computes its answer anew at each call, so it reflects the
 * entity's state at that moment. In the products the left factor is applied first.
 * CPositionResource holds a choice as a bank resource of its own and provides a handle to it for
 * scripts.
 */
#include "game/world/scene/position.h"

#include <cstring>
#include <memory>
#include <new>

#include "engine/anim/skeleton/anm_skeleton.h"
#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/characters/animation/pose/anim_pose.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/actors/actor_world.h"
#include "game/objects/actors/hierarchy_link.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/entities/entity.h"
#include "game/objects/registry/object_banks.h"
#include "game/resources/array_data.h"
#include "game/resources/banks/finders.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/banks/type_table.h"

CPositionNone CPositionNone::s_Instance;

namespace {

uint32_t s_liveHandles = 0;

// The rigid inverse: transposed rotation, translation -p x R^T.
Mat44 RigidInverse(const Mat44& m) {
    return Mat44InverseRigid(m);
}

// The entity's data placement "Rot" and "Pos".
Mat44 DataPlacement(const CEntity& entity) {
    return MatrixFromQuatPos(entity.rotation, entity.position);
}

// An actor's skeleton block, null for an entity that is no actor or an actor without one.
const void* SkeletonOf(CEntity& entity) {
    if (!(entity.KindMask() & kEntityKindActor)) return nullptr;
    auto& actor = static_cast<CActorEntity&>(entity);
    if (!actor.animation) return nullptr;
    return ActorWorld().FindSkeleton(actor);
}

uint32_t BoneIndex(const void* skeleton, int32_t boneId) {
    return FindBoneIndexOrZero(static_cast<const uint8_t*>(skeleton), uint32_t(boneId));
}

// The bone's world matrix by its identifier: norm(Bone_b x S x W).
Mat44 BoneWorld(CEntity& entity, int32_t boneId) {
    Mat44 out;
    // The cast is unchecked: callers must first have got a skeleton from SkeletonOf, which shows
    // that the entity is an actor.
    static_cast<CActorEntity&>(entity).GetBoneWorldMatrixById(uint32_t(boneId), out, true);
    return out;
}

// A bone's reference matrix: the bind matrix its skeleton stores.
Mat44 BoneReferenceMatrix(const void* skeleton, uint32_t bone) {
    Mat44 bind;
    GetBindMatrix(static_cast<const uint8_t*>(skeleton), bone, &bind);
    return bind;
}

Mat44 HierarchyNodeMatrix(const CEntity& entity, uint64_t nodeId) {
    Mat44 out;
    GetHierarchyNodeWorldMatrix(entity, nodeId, out);
    return out;
}

}  // namespace

void CPosition::GetPosition(Vec4& out) const {
    Mat44 m;
    GetMatrix(m);
    out = m.r[3];
}

void CPositionRotPos::Read(const oxXMBNode& node) {
    rot = kQuatIdentity;
    pos = {0, 0, 0, 1};
    const oxXMBNode r = node.GetChildByName("Rot");
    const oxXMBNode p = node.GetChildByName("Pos");
    // Missing components keep the identity's values and those past the fourth are ignored; the
    // loop relies on the quaternion's floats lying in a row from x.
    float* q = &rot.x;
    for (int32_t i = 0; i < 4 && i < r.GetArraySize(); ++i)
        q[i] = r.GetArrayItem(i).GetFloat();
    pos = ReadArrayVector(p, pos);
    pos.w = 1.0f;
}

Mat44 CPositionRotPos::Matrix() const {
    return MatrixFromQuatPos(rot, pos);
}

// ---- The kinds -----------------------------------------------------------------------------------------

void CPositionAbsolute::Read(CResourceBank*, const oxXMBNode& node) {
    fromRM.Read(node.GetChildByName("FromRM"));
}

void CPositionAbsolute::GetMatrix(Mat44& out) const {
    out = fromRM.Matrix();
}

void CPositionFromReference::Read(CResourceBank*, const oxXMBNode& node) {
    fromRM.Read(node.GetChildByName("FromRM"));
    relativeToRM.Read(node.GetChildByName("RelativeToRM"));
}

void CPositionFromReference::GetMatrix(Mat44& out) const {
    // Expresses the first placement in the frame of the second: without rotation, 5 on an axis
    // seen from a reference at 2 gives 3.
    out = Mat44Mul(fromRM.Matrix(), RigidInverse(relativeToRM.Matrix()));
}

void CPositionWithEntity::ReadEntity(const oxXMBNode& node) {
    const oxXMBNode ref = node.GetChildByName("RelativeTo");
    // An array in place of an identifier means no entity.
    relativeTo.id = ref.IsArray() ? 0 : ReadPropertyU64(node, "RelativeTo");
    // A fresh read drops the earlier lookup; otherwise Resolve would return at once and keep the
    // old entity.
    resolved_ = false;
}

void CPositionWithEntity::Resolve(CResourceBank* bank) {
    if (resolved_) return;
    const uint64_t id = relativeTo.id;
    SetResolved(id ? static_cast<CEntity*>(FindEntity(bank, id)) : nullptr);
}

void CPositionInBoneSpace::Read(CResourceBank*, const oxXMBNode& node) {
    ReadEntity(node);
    boneId = XmbReadInt(node, "RelativeToBone", 0);
    fromRM.Read(node.GetChildByName("FromRM"));
}

void CPositionInBoneSpace::GetMatrix(Mat44& out) const {
    CEntity* entity = Entity();
    const void* skeleton = entity ? SkeletonOf(*entity) : nullptr;
    if (!skeleton) {
        out = kMat44Identity;
        return;
    }
    const Mat44 ref = BoneReferenceMatrix(skeleton, BoneIndex(skeleton, boneId));
    // Removes the entity's data placement from FromRM, then applies the bone's bind matrix.
    // Neither the entity's current world matrix nor the animated pose enters, so the result does
    // not change as the actor moves.
    out = Mat44Mul(Mat44Mul(fromRM.Matrix(), RigidInverse(DataPlacement(*entity))), ref);
}

void CPositionRelativeToEntity::Read(CResourceBank*, const oxXMBNode& node) {
    ReadEntity(node);
    fromRM.Read(node.GetChildByName("FromRM"));
}

void CPositionRelativeToEntity::GetMatrix(Mat44& out) const {
    const CEntity* entity = Entity();
    if (!entity) {
        // With no entity the authored placement stands by itself, whereas the bone and hierarchy
        // kinds fall back to the identity.
        out = fromRM.Matrix();
        return;
    }
    // The inverse leaves the authored offset from the entity, and worldMatrix puts it where the
    // entity is now. Without rotation, FromRM at 12 and the entity authored at 10 leave 2, so with
    // the entity now at 50 the result is 52.
    out = Mat44Mul(Mat44Mul(fromRM.Matrix(), RigidInverse(DataPlacement(*entity))), entity->worldMatrix);
}

void CPositionAtBone::Read(CResourceBank*, const oxXMBNode& node) {
    ReadEntity(node);
    boneId = XmbReadInt(node, "RelativeToBone", 0);
}

void CPositionAtBone::GetMatrix(Mat44& out) const {
    CEntity* entity = Entity();
    const void* skeleton = entity ? SkeletonOf(*entity) : nullptr;
    out = skeleton ? BoneWorld(*entity, boneId) : kMat44Identity;
}

void CPositionRelativeToBone::Read(CResourceBank*, const oxXMBNode& node) {
    ReadEntity(node);
    boneId = XmbReadInt(node, "RelativeToBone", 0);
    fromRM.Read(node.GetChildByName("FromRM"));
}

void CPositionRelativeToBone::GetMatrix(Mat44& out) const {
    CEntity* entity = Entity();
    const void* skeleton = entity ? SkeletonOf(*entity) : nullptr;
    if (!skeleton) {
        out = kMat44Identity;
        return;
    }
    const uint32_t bone = BoneIndex(skeleton, boneId);
    Mat44 m = Mat44Mul(fromRM.Matrix(), RigidInverse(DataPlacement(*entity)));
    m = Mat44Mul(m, BoneReferenceMatrix(skeleton, bone));
    // The offset passes through the bind matrix before the bone's present world matrix. The order
    // of the factors matters, as matrix products do not commute.
    out = Mat44Mul(m, BoneWorld(*entity, boneId));
}

void CPositionAtHierarchyNode::Read(CResourceBank*, const oxXMBNode& node) {
    ReadEntity(node);
    nodeId = ReadPropertyU64(node, "RelativeToHierarchy");
}

void CPositionAtHierarchyNode::GetMatrix(Mat44& out) const {
    const CEntity* entity = Entity();
    out = entity ? HierarchyNodeMatrix(*entity, nodeId) : kMat44Identity;
}

void CPositionRelativeToHierarchyNode::Read(CResourceBank*, const oxXMBNode& node) {
    ReadEntity(node);
    nodeId = ReadPropertyU64(node, "RelativeToHierarchy");
    fromRM.Read(node.GetChildByName("FromRM"));
    relativeToHierarchyRM.Read(node.GetChildByName("RelativeToHierarchyRM"));
}

void CPositionRelativeToHierarchyNode::GetMatrix(Mat44& out) const {
    const CEntity* entity = Entity();
    // Unlike CPositionAtHierarchyNode, which passes node 0 on, this kind treats it as no node.
    if (!entity || nodeId == 0) {
        out = kMat44Identity;
        return;
    }
    const Mat44 m = Mat44Mul(fromRM.Matrix(), RigidInverse(relativeToHierarchyRM.Matrix()));
    out = Mat44Mul(m, HierarchyNodeMatrix(*entity, nodeId));
}

// ---- The choice ----------------------------------------------------------------------------------------

namespace {

template <class T>
CPosition* CreateIn(CResourceBank* bank) {
    void* block = ArenaAllocAligned(bank, sizeof(T), alignof(T));
    // The arena owns the memory, so these objects get no delete; CPositionChoice::Release runs the
    // destructor by hand. A full arena gives null.
    return block ? new (block) T() : nullptr;
}

CPosition* CreateKind(int32_t kind, CResourceBank* bank) {
    switch (kind) {
        // Numbers 1 and 2 share one class, so they read and compute the same way; the choice's
        // kind still tells them apart.
        case 1:
        case 2:
            return CreateIn<CPositionAbsolute>(bank);
        case 3:
            return CreateIn<CPositionFromReference>(bank);
        case 4:
            return CreateIn<CPositionInBoneSpace>(bank);
        case 5:
            return CreateIn<CPositionRelativeToEntity>(bank);
        case 6:
            return CreateIn<CPositionAtBone>(bank);
        case 7:
            return CreateIn<CPositionRelativeToBone>(bank);
        case 8:
            return CreateIn<CPositionAtHierarchyNode>(bank);
        case 9:
            return CreateIn<CPositionRelativeToHierarchyNode>(bank);
        default:
            return nullptr;
    }
}

}  // namespace

void CPositionChoice::Read(CResourceBank* bank, const oxXMBNode& node) {
    ReadChoice(bank, node.GetChildByName("Position"));
}

// Overwrites position without releasing it, so a choice that is read again must be released first.
void CPositionChoice::ReadChoice(CResourceBank* bank, const oxXMBNode& record) {
    const oxXMBNode condition = record.GetChildByName("if");
    const int32_t read =
        condition.GetChildCount() > 0 ? condition.GetChild(0).GetInt32() : condition.GetInt32();
    if (read < 1 || read > 9) {
        kind = 0;
        position = &CPositionNone::s_Instance;
        return;
    }
    kind = read;
    position = CreateKind(read, bank);
    // If the arena was full, position stays null while kind keeps the number read; the methods
    // below test for null, and GetMatrix then gives the identity.
    if (position) position->Read(bank, record.GetChildByName("then"));
}

void CPositionChoice::Release() {
    // The shared none object is static and serves other choices, so it must not be destroyed here.
    if (position && position != &CPositionNone::s_Instance) {
        position->Release();
        position->~CPosition();
    }
    // Clearing the pointer makes a second Release harmless.
    position = nullptr;
    kind = 0;
}

void CPositionChoice::Resolve(CResourceBank* bank) {
    if (position) position->Resolve(bank);
}

void CPositionChoice::Unresolve() {
    if (position) position->Unresolve();
}

void CPositionChoice::GetMatrix(Mat44& out) const {
    if (position)
        position->GetMatrix(out);
    else
        out = kMat44Identity;
}

// ---- The resource --------------------------------------------------------------------------------------

CPositionResource::~CPositionResource() {
    ReleaseScriptHandle();
}

void CPositionResource::Load(CResourceBank* owner, const oxXMBNode& node) {
    ReadNameAndHash(owner, node);
    choice.Read(owner, node);
}

void CPositionResource::Unbind() {
    ReleaseScriptHandle();
    choice.Unresolve();
}

// Makes the handle on first use and returns the same one until it is released. A failed allocation
// is not remembered, so the next call tries again.
void* CPositionResource::GetScriptHandle() {
    if (scriptHandle) return scriptHandle;
    void* block = ScriptHandlers().AllocProxy(sizeof(CPositionResource*));
    if (!block) return nullptr;
    CPositionResource* self = this;
    // The block holds this object's address, so the object must stay where it is while the handle
    // exists, and the destructor gives the handle back.
    std::memcpy(block, &self, sizeof(self));
    scriptHandle = block;
    ++s_liveHandles;
    return block;
}

void CPositionResource::ReleaseScriptHandle() {
    // The test makes repeated calls harmless and keeps the unsigned count from being lowered twice
    // for one handle.
    if (!scriptHandle) return;
    ScriptHandlers().FreeProxy(scriptHandle);
    scriptHandle = nullptr;
    --s_liveHandles;
}

uint32_t CPositionResource::LiveScriptHandles() {
    return s_liveHandles;
}

namespace {

class CPositionTable final : public CResourceTypeTable {
  public:
    using CResourceTypeTable::CResourceTypeTable;
    // Resources come from the heap, unlike the kinds their choices create, so DestroyObject
    // matches this new with delete.
    CResource* Create(CResourceBank*, const oxXMBNode&, int32_t) override { return new CPositionResource; }
    void DestroyObject(CResource* object) override { delete object; }
};

std::unique_ptr<CResourceTypeTable> MakePositionTable(const char* name) {
    return std::make_unique<CPositionTable>(name);
}

}  // namespace

void InstallPositionBankType() {
    ZORVA_ASSERT_MAIN_THREAD();
    RegisterTypeTableMaker("Position", MakePositionTable);
}

void RemovePositionBankType() {
    RegisterTypeTableMaker("Position", nullptr);
}

CPositionResource* FindPositionResource(CResourceBank* bank, uint64_t id) {
    // Identifier 0 means none. The downcast holds because the table installed above creates
    // CPositionResource objects.
    return id ? static_cast<CPositionResource*>(FindPosition(bank, id)) : nullptr;
}
