// The pose-only holder, the hidden-bone pool and lists, and the hand-over of skinning matrices.
#include "game/characters/animation/pose/anim_pose.h"

#include <cstdlib>
#include <new>

#include "engine/physics/ragdolls/ragdoll.h"
#include "engine/render/scene/display/display.h"
#include "engine/render/scene/display/display_model.h"
#include "engine/render/scene/instance.h"
#include "game/objects/registry/object_host.h"

// ---- Hidden-bone pool ------------------------------------------------------------------------------------

namespace {
CHiddenBonePool s_hiddenBonePool;
}

CHiddenBonePool& HiddenBonePool() {
    return s_hiddenBonePool;
}

// Replaces any earlier pool, so entries handed out before become invalid. The new entries are
// chained in order: with a capacity of 3, entry 0 leads to 1, 1 to 2, and 2 ends the free list.
void CHiddenBonePool::Init(uint32_t capacity) {
    Term();
    entries_ = capacity ? static_cast<CHiddenBone*>(std::calloc(capacity, sizeof(CHiddenBone))) : nullptr;
    if (!entries_) {
        if (capacity) ObjectLog().Error("g_AnimationManager: no memory for %u hidden bones\n", capacity);
        return;
    }
    capacity_ = capacity;
    for (uint32_t i = 0; i < capacity; ++i) {
        // calloc leaves zeros, but a fresh entry needs boneIndex -1, as 0 is a valid bone.
        new (&entries_[i]) CHiddenBone();
        entries_[i].next = i + 1 < capacity ? &entries_[i + 1] : nullptr;
    }
    free_ = entries_;
}

// Frees the whole block at once, so the hidden-bone lists must be emptied before this runs.
void CHiddenBonePool::Term() {
    std::free(entries_);
    entries_ = free_ = nullptr;
    capacity_ = inUse_ = 0;
}

CHiddenBone* CHiddenBonePool::Take() {
    CHiddenBone* entry = free_;
    if (!entry) return nullptr;
    free_ = entry->next;
    *entry = CHiddenBone();
    ++inUse_;
    return entry;
}

// Null and pointers from outside the block are ignored. The entry must already be unlinked from
// its list, because both links are overwritten here.
void CHiddenBonePool::GiveBack(CHiddenBone* entry) {
    if (!entry || entry < entries_ || entry >= entries_ + capacity_) return;
    entry->previous = nullptr;
    entry->next = free_;
    free_ = entry;
    --inUse_;
}

// ---- Hidden-bone lists -----------------------------------------------------------------------------------

namespace {
int32_t IndexIn(const uint8_t* skeleton, uint32_t boneId) {
    return skeleton ? oxAnmSkeleton{skeleton}.FindBoneIndex(boneId) : -1;
}
}  // namespace

// A bone the skeleton lacks still gets an entry, with index -1, so that Reindex can resolve it
// when another skeleton is set.
void CHiddenBoneList::Add(const uint8_t* skeleton, uint32_t boneId) {
    CHiddenBone* entry = HiddenBonePool().Take();
    if (!entry) return;
    entry->boneId = boneId;
    entry->boneIndex = IndexIn(skeleton, boneId);
    entry->next = head;
    if (head) head->previous = entry;
    head = entry;
    if (!tail) tail = entry;
}

CHiddenBone* CHiddenBoneList::Find(uint32_t boneId) const {
    for (CHiddenBone* h = head; h; h = h->next)
        if (h->boneId == boneId) return h;
    return nullptr;
}

void CHiddenBoneList::Remove(uint32_t boneId) {
    CHiddenBone* entry = Find(boneId);
    if (!entry) return;
    (entry->previous ? entry->previous->next : head) = entry->next;
    (entry->next ? entry->next->previous : tail) = entry->previous;
    // The neighbours, or head and tail at the ends, have been joined by now; giving the entry back
    // earlier would destroy the links they are joined with.
    HiddenBonePool().GiveBack(entry);
}

void CHiddenBoneList::RemoveAll() {
    // Find searches from the head, so the entry removed is the head itself, even when the same
    // bone was added twice, and the loop ends.
    while (head)
        Remove(head->boneId);
}

void CHiddenBoneList::Reindex(const uint8_t* skeleton) {
    for (CHiddenBone* h = head; h; h = h->next)
        h->boneIndex = IndexIn(skeleton, h->boneId);
}

// ---- Skinning --------------------------------------------------------------------------------------------

void SetSkinMatrices(oxGfxDisplayInstance* display, const Mat44* skinning, uint32_t count) {
    if (!display) return;
    for (uint32_t i = 0; i < display->subInstanceCount; ++i) {
        oxGfxInstance* sub = display->subInstances[i];
        oxGfxAttachment* attachment = sub ? sub->FindAttachment(kAttachmentSkinning) : nullptr;
        // The kind is checked before the cast. A null matrix pointer forces the count to 0,
        // whatever the caller passed.
        if (attachment && attachment->IsA(oxGfxSkinningAttachment::kKind))
            static_cast<oxGfxSkinningAttachment*>(attachment)->SetMatrices(skinning, skinning ? count : 0);
    }
}

// ---- The pose-only holder --------------------------------------------------------------------------------

CAnimPose::~CAnimPose() {
    // The manager holds a pointer to link, which lives inside this object, so it has to be
    // withdrawn before the object goes.
    UnregisterPlayer();
}

void CAnimPose::RegisterPlayer() {
    if (registered_) return;
    g_AnimationManager.RegisterPlayer(&link);
    registered_ = true;
}

void CAnimPose::UnregisterPlayer() {
    if (!registered_) return;
    g_AnimationManager.UnregisterPlayer(&link);
    registered_ = false;
}

void CAnimPose::Init(const void* block, oxGfxDisplayInstance* display, uint32_t, oxAnimLayerRecord*) {
    modelInstance = display;
    // Goes through the virtual setter, so a derived player handles the skeleton its own way. The
    // layer arguments are not used here.
    SetSkeleton(static_cast<const uint8_t*>(block));
}

void CAnimPose::Clear() {
    modelInstance = nullptr;
    localTransforms = nullptr;
    // The actor keeps reading its pose until the frame memory is dropped.
    matrices = nullptr;
}

void CAnimPose::SetSkeleton(const uint8_t* block) {
    skeleton = block;
}

void CAnimPose::DropFrameMemory() {
    localTransforms = nullptr;
    // The actor keeps reading its pose until the frame memory is dropped.
    matrices = nullptr;
}

// Takes the matrices without filling them; the caller writes them afterwards through the same
// pointer the actor already reads.
void CAnimPose::PrepareStaticFrame(bool modelNeedsMatrices) {
    matrices = modelNeedsMatrices ? g_AnimationManager.TakeMatrices(BoneCount()) : nullptr;
    PublishPose();
}

void CAnimPose::UpdatePose(oxPhysController* body) {
    PrepareStaticFrame(skeleton != nullptr);
    if (!matrices) return;
    const uint32_t n = BoneCount();
    auto* ragdoll =
        body && body->GetType() == kPhysKindRagdoll ? static_cast<oxPhysControllerRagDoll*>(body) : nullptr;
    // The bone counts must match, because the ragdoll writes into a buffer sized for this
    // skeleton. A mismatch falls back to the rest state.
    if (ragdoll && ragdoll->skeleton && ragdoll->skeleton->BoneCount() == n) {
        Mat44 anchor;
        ragdoll->GetAnchorTransform(anchor);
        ragdoll->GetPoseFromBodies(matrices, anchor, false);
        return;
    }
    localTransforms = g_AnimationManager.TakeTransforms(n);
    // Without memory for the local transforms there is nothing to compose, and the world matrices
    // are not written.
    if (!localTransforms) return;
    const oxAnmTransform* rest = oxAnmSkeleton{skeleton}.BindTransforms();
    for (uint32_t i = 0; i < n; ++i)
        localTransforms[i] = rest[i];
    ComputeWorldPose(*this);
}

// Meant to run once per frame after the pose is final: it clears matrices at the end, so a second
// call would take the branch without a pose and unskin the model.
void CAnimPose::FinishPose() {
    if (kind != 0) {
        const uint32_t n = BoneCount();
        // The bone limit protects the fixed array on the stack; a larger skeleton draws unskinned.
        if (matrices && n <= oxGfxSkinningAttachment::kMaxBones) {
            // The skinned instances copy what they are handed, so the world matrices stay readable until
            // the frame memory is dropped.
            Mat44 skinning[oxGfxSkinningAttachment::kMaxBones];
            for (uint32_t i = 0; i < n; ++i)
                skinning[i] = matrices[i];
            // Works in place on the copy, turning world matrices into skinning matrices relative
            // to the bind pose.
            oxAnmSkeleton{skeleton}.ApplyInverseBind(skinning);
            SetSkinMatrices(modelInstance, skinning, n);
        } else {
            // No pose this frame: skinned instances draw unskinned rather than with a stale pose.
            SetSkinMatrices(modelInstance, nullptr, 0);
        }
    }
    // The actor keeps reading its pose until the frame memory is dropped.
    matrices = nullptr;
}
