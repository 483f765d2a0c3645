// A character's look-at: a chain of bones (a spine bone up to the neck) turned towards a target point,
// the last share of the turn given to the eyes, started and stopped by gameplay with a fade. The set-up
// comes from the character's "LookAt" block; the chain and its per-bone weights are built on its skeleton
// at Init. Each frame while the fade is not off, Solve moves a current rotation towards the target within
// angle limits and at a bounded speed, spreads it over the chain, sets the eyes, and re-solves the
// character's limbs so that hands and feet stay where the animation put them.
//
// The current rotation is the turn applied to the animated pose, in the character's model space: it starts
// at none, where the targeting bone is.
#pragma once

#include <cstdint>

#include "engine/anim/clip/anm_transform.h"
#include "engine/platform/math/mathlib.h"
#include "engine/platform/xmb/xmb_node.h"
#include "game/characters/body/ik/look_at_setup_list.h"

class CLimbRig;
class CResource;
class CResourceBank;

enum ELookAtFade : int32_t { kLookAtOff = 0, kLookAtFadingIn = 1, kLookAtOn = 2, kLookAtFadingOut = 3 };
enum ELookAtFlags : uint32_t { kLookAtRelativeToRest = 1, kLookAtForceActivation = 2, kLookAtNoEase = 4 };

class CLookAtChain {
  public:
    static constexpr int32_t kMaxBent = 16;

    CLookAtChain() = default;
    ~CLookAtChain() { Term(); }
    CLookAtChain(const CLookAtChain&) = delete;
    CLookAtChain& operator=(const CLookAtChain&) = delete;

    // The first element of "LookAt"; angles are kept in degrees until Init. The named set-ups' positions
    // go to the bank's arena (none without a bank).
    void Read(const oxXMBNode& node, CResourceBank* bank = nullptr);
    // Binds the bones to the skeleton (null: none), takes the eyes' rest rotations, resets, and builds the
    // chain with its weights (none when a chain or targeting bone is missing). The default target and the
    // set-ups' references are looked up in the bank and its parents (none without a bank).
    void Init(const uint8_t* skeleton, CResourceBank* bank = nullptr);
    // The weight arrays given back, the default target and the set-ups' references dropped (a later Init
    // looks them up again).
    void Term();
    void Reset();
    void LookAtPoint(const Vec4& point, float fadeTime);
    // An entity target: the owner brings its point each frame (GetTargetPoint's second case).
    void LookAtEntity(const void* entity);
    void Release(float fadeTime);
    // The world point looked at without an entity: the point, else the origin.
    Vec4 GetTargetPoint() const;
    // The targeting bone's model-space position in a pose (zero without a targeting bone id).
    Vec4 GetTargetingBonePosition(const oxAnmTransform* local) const;
    float FadeWeight() const;

    // One frame: the fade, the target (world point P) through the owner's world matrix, the turn, the
    // chain, the eyes, the limbs of the rig (may be null) re-solved. Nothing without chain weights.
    void Solve(oxAnmTransform* local, const Mat44& world, const Vec4& targetWorld, CLimbRig* rig, float dt);

    // Set-up.
    uint32_t firstBoneId = 0;
    int32_t firstBone = -1;
    float firstBoneWeight = 0.0f;
    uint32_t lastBoneId = 0;
    int32_t lastBone = -1;
    float lastBoneWeight = 0.0f;
    uint32_t targetingBoneId = 0;
    int32_t targetingBone = -1;
    uint32_t leftEyeId = 0;
    int32_t leftEye = -1;
    uint32_t rightEyeId = 0;
    int32_t rightEye = -1;
    uint8_t sampleAtBoneEnd = 1;
    uint8_t scaleWithBoneLength = 0;
    uint64_t defaultTarget = 0;                      // its resource id
    const CResource* defaultTargetEntity = nullptr;  // the entity of that id, from Init to Term
    uint32_t boneToTargetId = 0;
    float maxAngle = 80.0f;
    float maxPitchAngle = 40.0f;
    float maxDistance = 3.0f;
    float activationSwitchTime = 0.4f;
    float angularSpeed = 260.0f;
    float eyesPitchThreshold = 5.0f;
    float eyesYawThreshold = 10.0f;
    float headPitchThreshold = 5.0f;
    float headYawThreshold = 10.0f;
    uint8_t yawPitchSplit = 1;
    Quat leftEyeRest = {0, 0, 0, 1};
    Quat rightEyeRest = {0, 0, 0, 1};
    uint8_t bound = 0;  // angles in radians
    CLookAtSetupList setups;

    // Target and solve state.
    Vec4 targetPoint = {0, 0, 0, 0};
    const void* targetEntity = nullptr;
    uint32_t flags = 0;
    Vec4 targetInOwner = {0, 0, 0, 0};
    Quat current = {0, 0, 0, 1};
    Quat eyeRotation = {0, 0, 0, 1};
    uint8_t clamped = 0;
    uint8_t snap = 0;
    Quat snapRotation = {0, 0, 0, 1};
    void (*completion)(void* context) = nullptr;
    void* completionContext = nullptr;
    float activation = 0.0f;
    int32_t fadeState = kLookAtOff;
    float fadeRate = 1.0f;
    float fadeRemaining = 0.0f;
    float fadeSource = 0.0f;
    float fadeTarget = 1.0f;
    int32_t weightMode = 0;
    int32_t windowStart = -2;
    int32_t chainLength = 0;
    float* chainWeights = nullptr;
    float* blendWeights = nullptr;
    float weightBias = 0.0f;
    uint8_t distanceCheck = 1;
    float lastDistance = 0.0f;  // the targeting bone's distance to the target, last solve

  private:
    void BuildChain();
    void StepFade(float dt);
    void TurnHeadAndEyes(const Quat& desired, const Quat& limited, float dt);
    void Distribute(oxAnmTransform* local, CLimbRig* rig, const Mat44& world, float dt);
    void SetEyes(oxAnmTransform* local);

    const uint8_t* skeleton_ = nullptr;
};

// The angle of a rotation: 2 acos(|w|), its argument clamped.
float QuatAngle(const Quat& q);
// q = pitch then yaw: the part about the Y axis (yaw) and the rest.
void SplitYawPitch(const Quat& q, Quat& yaw, Quat& pitch);
