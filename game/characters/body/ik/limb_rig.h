// A character's limb rig: its IK limbs (arms 0 and 1, legs 2 and 3 by limb id) read from its "IK_Limb"
// block, bound to its skeleton, and the body pass that runs on its pose every frame: the pelvis moved by
// gameplay inputs, a lean and a drop, procedural steps of the legs while an alignment slides or turns the
// body towards a target matrix, and every active limb solved with a listener observing it.
#pragma once

#include <cstdint>

#include "engine/anim/clip/anm_transform.h"
#include "engine/platform/math/mathlib.h"
#include "engine/platform/xmb/xmb_node.h"
#include "game/characters/body/ik/bone_chain.h"

class CLimbRig;
class CAnimVarList;
class CEntity;
class CTakeVariantEnumerator;
class oxAnmGraphResource;

// A request to take limbs' chains from a pose an animation source gives: kind 0 an animation sampled at
// the time, kind 1 the pose an animation graph (with its variables) gives at the time.
class CLimbChainRequest {
  public:
    virtual ~CLimbChainRequest() = default;
    virtual int32_t SourceKind() const = 0;

    uint32_t limbMask = 0;  // bit (limb id & 31) selects a limb
    const uint8_t* animation = nullptr;
    const oxAnmGraphResource* graph = nullptr;
    const CAnimVarList* variables = nullptr;
    float time = 0.0f;
};

// The plan of one step frame, built on the stack by the body pass.
class CStepPlan {
  public:
    virtual ~CStepPlan() = default;
    // The motion from the reference towards the destination, its eased progress and its step count.
    void Init(const Mat44& reference, const Mat44& destination, bool aligned);
    // Moves the limb's planted foot along the schedule of its side; M is the destination matrix.
    virtual void PlaceFoot(CIKLimb& limb, const Mat44& destination);

    float progress = 0.0f;
    uint8_t leadFoot = 0;
    float weight = 1.0f;
    int32_t stepCount = 1;
    float side = 0.0f;
    float eased = 0.0f;
    float easedRoot = 0.0f;
    Quat motionRotation = {0, 0, 0, 1};
    Vec4 motionTranslation = {0, 0, 0, 0};
    Vec4 diagonal = {0, 0, 0, 0};
    oxAnmTransform handle;  // the current limb's handle, model space, filled before each PlaceFoot
};

class CLimbRig {
  public:
    static constexpr float kConeAngle = 1.773429f;

    // Fills the take-choice service with the enumerator's variants for the hero: the default (when there
    // is one), then every indexed variant, each on a candidate of the service's client; collecting stops
    // (logged once) when the client's pool is empty.
    static void CollectTakeVariants(CTakeVariantEnumerator& enumerator, CEntity* hero);

    CLimbRig() = default;
    ~CLimbRig() { Clear(); }
    CLimbRig(const CLimbRig&) = delete;
    CLimbRig& operator=(const CLimbRig&) = delete;

    // The "limb_list" of the first element of "IK_Limb": each element's "Bone_list" ids, "Limb", "Side"
    // and "ConeLimited". A limb that cannot be allocated is counted in lostLimbs.
    void Read(const oxXMBNode& node);
    // A new limb at the front of the list with its four bone ids and the alternative handle's; null when
    // it cannot be allocated.
    CIKLimb* AddLimb(const uint32_t boneIds[4], uint32_t alternativeHandleId);
    // Binds every limb to the skeleton; a limb with a missing or root bone, or whose chain cannot be
    // built, is discarded. The pelvis bone (by id) is looked up for the body pass.
    void Bind(void* owner, const uint8_t* skeleton, uint32_t pelvisId);
    // The first limb with the id, else the shared dummy limb (never null).
    CIKLimb* FindLimb(int32_t limbId);
    void Clear();
    int32_t LimbCount() const;

    // The request's pose evaluated on the bound skeleton, and every limb the mask selects loads its chain
    // from it. False when nothing was evaluated (no skeleton, another kind, no source, no pose buffer).
    bool LoadChainsFromLayer(const CLimbChainRequest& request);
    // The next message event after the cursor of the animation behind the request (kind 0: its animation;
    // kind 1: the graph's dominant animation); the outputs are cleared first. False when the request
    // yields no animation or it holds no further event.
    bool ReadHandleEvent(const CLimbChainRequest& request, const CIKLimb& limb, uint32_t* cursor,
                         uint32_t* eventId, float* time) const;

    // The body pass on the pose's local transforms (R: model space into the world); true when it may have
    // changed the pose (a step frame, a pending pelvis correction or a running limb).
    bool SolveBody(const Mat44& root, oxAnmTransform* local, const int32_t* parents, float dt);
    // Writes an alignment step for the next pass: reference = from, phase = -progress, target = to.
    void StartAlignment(const Mat44& from, const Mat44& to, float progress, float weight);
    // The pelvis's model-space transform changed by the inputs, the offset, the lean, the carry and the
    // drop of a step frame.
    void AdjustPelvis(oxAnmTransform& pelvis, const Quat& motionRotation, const Vec4& motionTranslation,
                      float eased, float easedRoot);

    void* owner = nullptr;
    uint8_t latePass = 1;
    CIKLimb* firstLimb = nullptr;
    CIKLimb* lastLimb = nullptr;
    Mat44 referenceMatrix = kMat44Identity;
    float stepPhase = 0.0f;
    Mat44 targetMatrix = kMat44Identity;
    float stepWeight = 1.0f;
    float leanFactor = 1.0f;
    uint32_t leadFoot = 0;
    Vec4 pelvisOffset = {0, 0, 0, 0};
    float pelvisDrop = 0.0f;
    float appliedPelvisDrop = 0.0f;
    float pelvisPitchInput = 0.0f;
    float pelvisYawInput = 0.0f;
    Vec4 pendingPelvisTranslation = {0, 0, 0, 0};
    Quat pendingPelvisRotation = {0, 0, 0, 1};
    CIKListener* listener = nullptr;
    uint8_t legTracking = 0;

    int32_t pelvisBone = -1;
    const uint8_t* skeleton = nullptr;  // as bound
    int32_t lostLimbs = 0;              // limbs the allocator refused
    int32_t discardedLimbs = 0;         // limbs whose bones the skeleton lacks

  private:
    void Unlink(CIKLimb* limb);
};
