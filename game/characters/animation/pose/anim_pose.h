// Skeleton poses: an actor's bones as local transforms (relative to the parent) and as world matrices,
// both in the animation manager's frame memory. The pose-only holder (kind 2) serves actors whose model
// needs bone matrices but plays no animation: its bones come from a ragdoll's bodies or the rest state.
// The free functions turn local transforms into world matrices (all bones or a changed subset), world
// matrices back into local transforms, answer bind and position queries, and collapse hidden bones.
#pragma once

#include <cstdint>

#include "engine/anim/anim_component.h"
#include "engine/anim/clip/anm_transform.h"
#include "engine/anim/skeleton/anm_skeleton.h"
#include "game/characters/animation/animation_manager.h"

struct oxGfxDisplayInstance;

// Every bone mask covers 512 bones: bone i at bit i mod 32 of word i / 32.
inline constexpr uint32_t kPoseMaxBones = 512;
struct CBoneMask {
    uint32_t words[kPoseMaxBones / 32] = {};
    void Set(uint32_t bone) {
        if (bone < kPoseMaxBones) words[bone >> 5] |= 1u << (bone & 31);
    }
    bool Test(uint32_t bone) const { return bone < kPoseMaxBones && (words[bone >> 5] >> (bone & 31)) & 1u; }
};

// A hidden bone: its id, its index in the current skeleton (-1 when absent), its list links.
struct CHiddenBone {
    uint32_t boneId = 0;
    int32_t boneIndex = -1;
    CHiddenBone* previous = nullptr;
    CHiddenBone* next = nullptr;
};

// The engine's fixed pool of hidden-bone entries ([System] MaxHiddenBones, 64 by default).
class CHiddenBonePool {
  public:
    // A count that cannot be had leaves an empty pool (logged); every take then answers null.
    void Init(uint32_t capacity);
    void Term();
    CHiddenBone* Take();
    void GiveBack(CHiddenBone* entry);
    uint32_t Capacity() const { return capacity_; }
    uint32_t InUse() const { return inUse_; }

  private:
    CHiddenBone* entries_ = nullptr;
    CHiddenBone* free_ = nullptr;
    uint32_t capacity_ = 0;
    uint32_t inUse_ = 0;
};
CHiddenBonePool& HiddenBonePool();

// A player's list of hidden bones, newest first.
struct CHiddenBoneList {
    CHiddenBone* head = nullptr;
    CHiddenBone* tail = nullptr;

    // Nothing happens when the pool is exhausted; adding a bone twice makes two entries.
    void Add(const uint8_t* skeleton, uint32_t boneId);
    CHiddenBone* Find(uint32_t boneId) const;
    // The first entry with that id back to the pool.
    void Remove(uint32_t boneId);
    void RemoveAll();
    // Every entry's index in the skeleton.
    void Reindex(const uint8_t* skeleton);
};

// The pose-only holder (kind 2), and the base of the animation player (kind 1).
class CAnimPose : public oxAnimComponent {
  public:
    explicit CAnimPose(uint32_t kind = kSkeletonPose) : oxAnimComponent(kind) {}
    ~CAnimPose() override;

    // oxAnimComponent: stores the model instance and the skeleton.
    void Init(const void* skeleton, oxGfxDisplayInstance* display, uint32_t layerCount,
              oxAnimLayerRecord* layers) override;
    void Term() override { Clear(); }
    void Reset() override {}
    // Kind 2's frame: the bones a ragdoll's bodies give, seen from its anchor, or the rest state without
    // one, in this frame's memory.
    void UpdatePose(oxPhysController* ragdoll) override;
    void FinishPose() override;

    virtual void Clear();
    // Joins (leaves) the animation manager's list of players; once.
    void RegisterPlayer();
    void UnregisterPlayer();
    virtual void SetSkeleton(const uint8_t* block);
    virtual void DropFrameMemory();
    // Per-frame matrices for a pose-only object whose model asks for them (bit 0 of its flags).
    void PrepareStaticFrame(bool modelNeedsMatrices);

    uint32_t BoneCount() const { return skeleton ? oxAnmSkeleton{skeleton}.BoneCount() : 0; }
    // The matrices this frame as the actor reads them.
    void PublishPose() {
        pose = matrices;
        boneCount = matrices ? BoneCount() : 0;
    }

    CAnimPlayerLink link;
    const uint8_t* skeleton = nullptr;
    oxGfxDisplayInstance* modelInstance = nullptr;
    oxAnmTransform* localTransforms = nullptr;
    Mat44* matrices = nullptr;

  private:
    bool registered_ = false;
};

// World matrices of all bones from the local transforms: the local rotation on the left, the scale not
// inherited, a bone whose scale has squared length 0 collapsing its descendants. Nothing happens without
// transforms or matrices.
void ComputeWorldPose(CAnimPose& pose);
// The same for the changed bones, their descendants and their ancestors; other matrices stay.
void ComputeWorldPoseSubset(CAnimPose& pose, const CBoneMask& changed);
// Local transforms from the world matrices, for all bones or for the bones of the mask.
void RebuildLocalPose(CAnimPose& pose);
void RebuildLocalPoseMasked(CAnimPose& pose, const CBoneMask& mask);
// The bind matrix of bone i and its inverse (the skeleton stores the inverse).
void GetBindMatrix(const CAnimPose& pose, uint32_t bone, Mat44* out);
void GetInverseBindMatrix(const CAnimPose& pose, uint32_t bone, Mat44* out);
// The same for a skeleton block (the identity for a bone it does not have).
void GetBindMatrix(const uint8_t* skeleton, uint32_t bone, Mat44* out);
void GetInverseBindMatrix(const uint8_t* skeleton, uint32_t bone, Mat44* out);
// Row 3 of the bone's world matrix, or the origin point without matrices this frame.
Vec4 GetBonePosition(const CAnimPose& pose, uint32_t bone);
// The bone's world matrix in the pose the component publishes now (each bone's matrix already composed
// along its parent chain by the world pass) times the entity's world matrix. False, the output left as it
// was, for a negative index, a bone past the pose or no pose published; the caller pre-fills the output
// with what stands in then.
bool ComputePoseBoneMatrix(int32_t bone, const CAnimPose& pose, const Mat44& entityWorld, Mat44& out);
// The same for the bone of that name (its low word is the skeleton's bone id); false, the output left as it
// was, when the pose's skeleton has no such bone.
bool ComputePoseBoneMatrixById(const CAnimPose& pose, uint64_t boneName, const Mat44& entityWorld,
                               Mat44& out);
// The bone's index, 0 when the skeleton has no such bone.
uint32_t FindBoneIndexOrZero(const uint8_t* skeleton, uint32_t boneId);
// Collapses every hidden bone and its descendants onto the first visible ancestor's position.
void ApplyHiddenBones(const CHiddenBoneList& hidden, const uint8_t* skeleton, Mat44* matrices);
// The model instance's skinned instances take these skinning matrices (none: they draw unskinned).
void SetSkinMatrices(oxGfxDisplayInstance* display, const Mat44* skinning, uint32_t count);
