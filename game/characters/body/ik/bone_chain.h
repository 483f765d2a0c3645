// Short bone chains cut out of a skeleton, and the two-bone IK limb built on them: a hand reaching a grip
// point, a foot placed on the ground, a spine turned towards a target. A chain holds up to 16 bones, tip
// first; its transforms are composed from the root end so that each entry is relative to the frame above
// the chain's root-most bone (the model space for a chain that reaches the skeleton's root).
//
// Rotations follow the animation library's row-vector rule: QuatMul(a, b) turns by a first, like the
// matrix product a x b, and a bone's model rotation is its local rotation times its parent's. Limb targets
// are kept in world space; the root matrix carries the model space into the world.
#pragma once

#include <cstdint>

#include "engine/anim/clip/anm_transform.h"
#include "engine/platform/math/mathlib.h"

inline constexpr int32_t kBoneChainSlots = 16;
// The chains this code builds itself stop below the last slot.
inline constexpr int32_t kBoneChainMaxBuilt = 15;

// child = child x parent: the child's rotation then the parent's; the child's translation turned by the
// parent's rotation and moved by the parent's translation. Fourth components 0, scale kept.
void ComposeTransform(oxAnmTransform& child, const oxAnmTransform& parent);
// The bone's model-space transform: its chain composed up to the skeleton's root. It starts as the
// identity, so a chain too long to walk (16 bones or more) or a bad bone leaves a defined result.
void ModelSpaceTransform(oxAnmTransform& result, const oxAnmTransform* local, const int32_t* parents,
                         int32_t bone);
// v turned by q as bones turn their children (q applied to v).
Vec4 RotateVectorByQuat(const Quat& q, const Vec4& v);
// The rotation by angle (radians) about the axis, turning in the right-handed sense as RotateVectorByQuat
// applies it; identity for an axis of no length.
Quat RotationAboutAxis(const Vec4& axis, float angle);

class CIKBoneChain {
  public:
    CIKBoneChain();
    virtual ~CIKBoneChain() = default;

    // Copies the chain's local transforms from the pose and composes them from the root end; true.
    virtual bool LoadChain(const oxAnmTransform* local, const int32_t* parents);
    // Every chain bone's rotation finite and of unit length within 0.000025.
    virtual bool IsValid(const oxAnmTransform* local) const;
    virtual int32_t GetBoneCount() const { return count; }
    virtual int32_t GetChainBoneIndex(int32_t i) const {
        return i >= 0 && i < kBoneChainSlots ? indices[i] : -1;
    }

    // Spreads a rotation (in the chain's frame) over its first `n` bones: bone i takes the rotation by
    // weights[i] (1 / n without weights) in its parent's frame as loaded; a weight beyond 1.0001 in
    // magnitude leaves the bone alone.
    void DistributeRotation(oxAnmTransform* local, const Quat& rotation, const float* weights, int32_t n);

    int32_t count = -1;
    oxAnmTransform transforms[kBoneChainSlots];
    int32_t indices[kBoneChainSlots];
    uint8_t dirty = 1;
};

class CIKLimb;

// Observes the limbs of one body pass: each limb that runs is recorded, then the pelvis (the root bone)
// is offered once, on its model-space transform. The default listener is the limb reach correction: while
// armed (by the rig, for a root blend or a rig that lowers its root to reach), the legs whose goal lies
// beyond their reach tell how far the root must come down, and the root is lowered by the largest of
// those amounts; it is never raised. Every ApplyToRoot leaves the listener idle.
class CIKListener {
  public:
    static constexpr int32_t kMaxLimbs = 5;
    static constexpr uint32_t kArmedMask = 0xC;  // limb ids 2 and 3, the legs
    virtual ~CIKListener() = default;
    // Records the limb's goal, origin and reach when its id is allowed (at most five; the arms, ids 0 and 1,
    // never while armed) and the goal lies at least the reach away with its horizontal part within it; the
    // vertical correction that would bring the goal to the reach widens the raise and lower bounds.
    virtual void RecordLimb(CIKLimb& limb, const Mat44& root);
    // When armed and a recorded goal lies strictly beyond its reach, the root's translation comes down by
    // |lowerCorrection| (w 0); then back to idle.
    virtual void ApplyToRoot(oxAnmTransform& pelvis, const Mat44& root);
    // Idle: no constraint, not armed, every limb allowed, both corrections 0.
    void Clear();
    void Arm() {
        armed = true;
        limbMask = kArmedMask;
    }

    int32_t constraintCount = 0;
    Vec4 goals[kMaxLimbs] = {};
    Vec4 origins[kMaxLimbs] = {};
    float reaches[kMaxLimbs] = {};
    uint32_t limbMask = ~0u;
    bool armed = false;
    float raiseCorrection = 0.0f;
    float lowerCorrection = 0.0f;
};
// The shared default listener, emptied for a new pass.
CIKListener& DefaultIKListener();

// A limb's target source: moves the limb's target each update that asks for it.
class CIKLimbCallback {
  public:
    virtual ~CIKLimbCallback() = default;
    virtual void Target(CIKLimb& limb, const Mat44& root) = 0;
};
// The callback stepping limbs use without one of their own: a goal beyond reach is pulled in to the
// reach sideways, its height kept.
CIKLimbCallback& DefaultIKLimbCallback();

enum EIKLimbState : int32_t {
    kLimbNone = 0,
    kLimbAimAtBone = 3,
    kLimbFollowHandle = 5,
    kLimbStep = 6,
    kLimbFollowCallback = 8,
};

class CIKLimb : public CIKBoneChain {
  public:
    static constexpr float kMaxBend = 0.985f * 3.14159265358979f;
    static constexpr float kConeHalfAngle = 1.773429f;

    CIKLimb();

    bool LoadChain(const oxAnmTransform* local, const int32_t* parents) override;
    bool IsValid(const oxAnmTransform* local) const override;

    // Four bone indices (origin, middle, effector, handle), each above 0, and the alternative handle; the
    // chain is built from the handle up to the skeleton's root. False (count 0) for a bad index, false
    // for a chain that reaches 16 bones.
    bool SetBones(const int32_t bones[4], const int32_t* parents, int32_t alternativeHandle);
    int32_t GetState() const { return state != kLimbNone ? state : requestedState; }
    // The per-frame update: the target by the state, the solve, the stretch, the fade, the chain again.
    void Update(oxAnmTransform* local, const int32_t* parents, const Mat44& root, float dt);
    // The two-bone solve towards the target; writes the new local rotations of origin, middle and
    // effector into the pose. False, with the pose unchanged, when the goal cannot be solved for.
    bool Solve(oxAnmTransform* local, const Mat44& root);
    void UpdateTargetFrame(const Mat44& root);
    // The effector's goal (rotation and position) in model space, from the working target.
    void GetTargetInLimbFrame(Quat& goalRotation, Vec4& goalPosition) const;
    float MaxReach() const;
    float BendAngleFor(float distance) const;
    float CurrentReach() const;
    void SetTargetToHandle();
    bool ClampTargetToReach(const Mat44& root);
    // The weight of the current fade: 1 without one, fading out while the state is 0.
    float FadeWeight() const;

    // The loaded model-space transforms of the key bones and of their parents.
    const oxAnmTransform& Key(int32_t k) const { return keys[k]; }
    const oxAnmTransform& KeyParent(int32_t k) const { return keyParents[k]; }

    uint8_t stepActive = 0;
    Vec4 targetPosition = {0, 0, 0, 0};
    Quat targetRotation = {0, 0, 0, 1};
    Vec4 workingPosition = {0, 0, 0, 0};
    Quat workingRotation = {0, 0, 0, 1};
    uint8_t side = 0;
    int32_t limbId = 0;
    float maxBend = kMaxBend;
    float reachSoftness = 1.0f;
    float stretchLimit = 0.0f;
    Vec4 handleOffset = {0, 0, 0, 0};
    int32_t aimBone = -1;
    uint8_t coneLimited = 1;
    Quat restRotation = {0, 0, 0, 1};
    float coneAngle = 0.0f;
    int32_t state = kLimbNone;
    int32_t requestedState = kLimbNone;
    float fadeTime = 0.0f;
    float fadeDuration = 0.0f;
    uint32_t originId = 0, middleId = 0, effectorId = 0, handleId = 0, alternativeHandleId = 0,
             currentHandleId = 0;
    int32_t origin = -1, middle = -1, effector = -1, handle = -1, currentHandle = -1, alternativeHandle = -1;
    uint8_t inListener = 0;
    int32_t originPosition = -1, middlePosition = -1, effectorPosition = 1, handlePosition = 0;
    float positionWeight = 1.0f;
    float rotationWeight = 1.0f;
    float handleBlend = 0.0f;
    float footBlend = 1.0f;
    CIKLimbCallback* callback = nullptr;
    CIKLimb* previous = nullptr;
    CIKLimb* next = nullptr;

  private:
    enum { kOrigin, kMiddle, kEffector, kHandle };
    void Stretch(oxAnmTransform* local, const int32_t* parents, const Mat44& root);

    oxAnmTransform keys[4];
    oxAnmTransform keyParents[4];
};

// The schedule of one foot (first or second) in a sequence of n procedural steps at progress t (0..1):
// the travel progress covered, and the lift phase (0..1 while the foot steps, 0 while it rests).
float StepLift(float t, int32_t n, bool secondFoot, float* liftPhase);
