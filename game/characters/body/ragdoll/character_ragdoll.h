// The character's ragdoll: the engine ragdoll extended with what a character needs of it. It is switched on
// (Activate: two frames pending, then the stored mode applied) and off (DeactivateRagDoll); each mode
// selects a behaviour mask whose bits say which physical behaviours run: the root body attached to the
// owner's movement controller, gravity, branch motors, the drive towards the animation, the drive of the
// animation by the ragdoll (whose end blends the pose back to the animation), keyframed bodies, the owner
// following the ragdoll, the drive mode and the ragdoll's collision with itself. It keeps a stack of up to
// six saved states that gameplay returns to, and its hit zones, which hold the hits its contacts produce (8
// records and a ninth for a touch, a 64-entry cooldown table) and which its contact listener feeds.
//
// Every call into the physics library that the modes make goes through a virtual operation of the engine
// ragdoll or of this class, so that a test base can record them. Main thread only, except the pending hits
// and cooldowns, which the contact listener fills from the thread that steps the world: the hit zones keep
// them under their lock.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "engine/anim/clip/anm_transform.h"
#include "engine/physics/ragdolls/ragdoll.h"
#include "game/characters/body/constraints/external_constraint.h"
#include "game/characters/body/hitzones/hit_zones.h"
#include "game/characters/body/ragdoll/ragdoll_contact_listener.h"
#include "game/objects/messages/hit_info.h"

class CActorEntity;
class oxXMBNode;

// The behaviour mask bits.
enum ERagDollBehaviour : uint32_t {
    kRagBehaviourAttachRoot = 1u << 0,
    kRagBehaviourFlag1 = 1u << 1,
    kRagBehaviourGravity = 1u << 2,  // the ragdoll's flag bit 0 (gravity cancelled) cleared
    kRagBehaviourReleaseMotors = 1u << 3,
    kRagBehaviourDriveToAnimation = 1u << 4,
    kRagBehaviourDriving = 1u << 5,
    kRagBehaviourKeyframed = 1u << 6,
    kRagBehaviourOwnerFollows = 1u << 7,
    kRagBehaviourSwitch = 1u << 8,
    kRagBehaviourNoSelfCollision = 1u << 9,
};

// The behaviour mask of a mode (0xFFFFFFFF for a mode outside 1 to 7).
uint32_t RagDollModeMask(int32_t mode);

// The next state id after `current` (wrapping from 0x7FFFFFFF to 0) that none of the ids holds.
int32_t NextFreeRagDollStateId(int32_t current, const int32_t* held, int32_t heldCount);

// Sets a ragdoll's bone targets from an animated pose: each record's skeleton bone matrix, its axes
// normalised (an axis of length 0.0001 or less becomes the identity's) and made orthonormal, becomes the
// record's target relative to the anchor. The ragdoll keeps the matrices and the blend time; nothing
// without bone records, matrices or a blend time above 0. Bones outside `boneCount` keep their target.
void DriveRagdollToPose(oxPhysControllerRagDoll& ragdoll, const Mat44* bones, uint32_t boneCount,
                        float blendTime);

struct CRagDollSavedState {
    int32_t id = -1;
    uint8_t filled = 0;
    float rootScalars[2] = {};  // the root body's damping pair
    Mat44 rootTransform = kMat44Identity;
    int32_t mode = 0;
    uint64_t rootKey = 0;
    Mat44 attachmentOffset = kMat44Identity;
    oxPhysRagDollSetup setup;
};

class CCharacterRagDoll : public oxPhysControllerRagDoll, public IRagdollActivity, public IHitZoneRagdoll {
  public:
    static constexpr int32_t kSavedStates = 6;
    static constexpr int32_t kDefaultCollisionLayer = 3;
    static constexpr int32_t kPassiveCollisionLayer = 12;  // mode 6: the bodies follow the animation
    static constexpr int32_t kStartCollisionLayer = 1;
    static constexpr uint32_t kFollowFilterWord = 0xA8;
    static constexpr float kGroundProbeLength = 0.5f;
    static constexpr uint32_t kGroundProbeLayer = 4;

    CCharacterRagDoll();
    ~CCharacterRagDoll() override;

    // The "RagDoll" block: the base's set-up first, then the keys, the description ("Desc") and the hit
    // zones ("BonesInfos").
    void Read(const oxXMBNode& node);
    // Ties the physics system to the skeleton; false when the engine ragdoll refuses them (logged by it).
    bool Create(oxPhysSystemInstance* physics, const oxAnmSkeleton* skeletonOfOwner);
    // Binds the owner (null, or an owner without a skeleton block: no owner and no owner-dependent step)
    // and puts the contact listener on the bodies; Term takes it off.
    void Init(CActorEntity* character, uint32_t boneCount);
    void Term();
    // The controller's own reset to a transform stays callable beside the character's.
    using oxPhysControllerRagDoll::Reset;
    void Reset();

    // From state 0 only: placed at the transform (null: the owner controller's), pending for two frames.
    using oxPhysControllerRagDoll::Activate;
    void Activate(const Mat44* transform);
    // Any state but 0: every saved state freed, the behaviours cleared, out of the world, no blend back.
    void DeactivateRagDoll();
    void SetMode(int32_t newMode);
    void ApplyMode();
    // State 1 only: the new state id, -1 without an open slot among slots 0 to 4.
    int32_t SaveState();
    void RestoreState(int32_t id);
    void SetBehaviour(uint32_t mask);

    // Per frame from the owner's pose hook: the owner follows, the state step, the blend back to the
    // animation on the pose (boneCount matrices, the owner's model-space pose, changed in place) and the
    // drive to the animated pose. A null pose skips the blend and the drive.
    using oxPhysControllerRagDoll::Update;
    void Update(float dt, Mat44* pose, uint32_t boneCount);
    // Per frame from the owner's update: the pending hits go out, the cooldowns run down, and the pose is
    // saved when the blend back has just been armed.
    void UpdateHits();
    // Queues a hit the contact listener made, from any thread: refused (false) while the id (non-zero) is
    // in its 0.5 s cooldown, when the eight records are full or hits are off; else the id enters the
    // cooldowns. The hits go out at the next UpdateHits.
    bool QueueHit(const CHitSlot& hit, uint64_t cooldownId) { return hitZones.QueueHit(hit, cooldownId); }
    // The owner replaces its movement controller.
    void Rebind(oxPhysController* newController);

    // Engine ragdoll operations replaced.
    void Update(uint32_t phase, const oxPhysStepInfo& step, uint32_t extra) override;
    void Deactivate() override;  // the controller's release
    void SelectRootBody(uint64_t key) override;
    void ReleaseChain(const uint64_t* key) override;
    void PowerChain(const uint64_t* key) override;
    void ReleaseChainLink(const uint64_t* key) override;
    void PowerChainLink(const uint64_t* key) override;

    // The hit zones' collision layers applied again after the ragdoll's own layer changed, and their two
    // boxes refreshed (hitBoxA around every zone, hitBoxB around the zones without flag bit 0).
    virtual void ApplyZoneLayers() { hitZones.ApplyAllZoneLayers(); }
    virtual void ComputeHitZoneBoxes() { hitZones.ComputeHitZoneBoxes(hitBoxA, hitBoxB); }
    // Whether the physics steps its bodies, so that their contacts report a touch.
    bool BodiesStepped() const { return BodiesInWorld(); }

    // Joints on one of its bodies run only while it is active.
    bool IsRagdollActive() const override { return state == 1; }
    // What the hit zones read of it.
    oxPhysControllerPureDyn& HitZoneBodies() override { return *this; }
    int32_t RagdollMode() const override { return mode; }
    bool ForcesRagdollCollision() const override { return forceRagdollCollision != 0; }
    uint32_t DefaultCollisionLayer() const override { return static_cast<uint32_t>(defaultCollisionLayer); }
    Mat44 CharacterWorldMatrix() const override;
    bool PosedBodyOffset(uint64_t key, Mat44& out) override;

    CRagDollDesc desc;
    CRagDollHitZones hitZones{*this};
    Obb hitBoxA;
    Obb hitBoxB;

    CActorEntity* owner = nullptr;
    uint8_t forceRagdollCollision = 0;
    CRagDollSavedState savedStates[kSavedStates];
    int32_t currentStateId = 0;
    uint8_t useOnlyHitZone = 0;
    uint8_t useSafeRestoreCollisions = 1;
    uint8_t activeByDefault = 1;
    int32_t state = 0;  // 0 off, 1 active, 2 activation pending
    int32_t mode = 0;
    int32_t appliedMode = 0;
    uint8_t driveToAnimation = 0;
    uint8_t driving = 0;
    uint8_t ownerFollows = 0;
    uint8_t rootAttached = 0;
    uint8_t blendArmed = 0;  // the blend back was armed since the last UpdateHits
    uint32_t behaviourMask = 0;
    std::vector<oxAnmTransform> savedPose;
    int32_t activationCountdown = -1;
    float blendTime = 0.35f;
    float blendTimer = 0.0f;
    uint32_t savedOwnerLayer = 0;
    uint32_t savedOwnerFilter = 0;
    int32_t selfCollisionDisabled = 0;
    // Turns the contacts of the bodies into hits of the hit zones.
    CRagDollContactListener contactListener{*this};
    Vec4 carryLinear = {0, 0, 0, 1};
    Vec4 carryAngular = {0, 0, 0, 1};
    int32_t defaultCollisionLayer = kDefaultCollisionLayer;

  protected:
    // The physics library's services the modes use, one seam each.
    virtual bool BodiesInWorld() const { return IsSystemInWorld(); }
    virtual void AddBodiesToWorld();
    virtual void RemoveBodiesFromWorld();
    virtual void EnterWorld();
    virtual void LeaveWorld();
    virtual void AttachRoot(oxPhysController* controller);
    virtual void DetachRoot();
    virtual void SwitchAllBranchMotors(bool on);
    virtual bool IsSafeRestoreRunning() const { return IsSafeCollisionRestoreRegistered(*this); }
    virtual void StartSafeRestore() { RegisterSafeCollisionRestore(*this); }
    virtual void StopSafeRestore() { UnregisterSafeCollisionRestore(*this); }
    virtual void SetPairCollision(oxPhysController& other, bool enabled);
    // The world matrix of the root body the physics description named; false without one.
    virtual bool ReadRootBodyMatrix(Mat44& out) const;
    // The pose the bodies give now, in the anchor's space (one matrix per bone of `count`).
    virtual void ReadBodyPose(Mat44* out, uint32_t count) const;
    // The pose the bodies give now in the owner's model space, written over the animated pose (one matrix
    // per bone of `boneCount`; nothing when it has fewer than the skeleton).
    virtual void ReadPosedBodies(Mat44* pose, uint32_t boneCount) const;

  private:
    oxPhysController* OwnerController() const;
    void StateStep();
    void OwnerFollowStep(float dt);
    void SetAllLayers(uint32_t layer);
    void PlaceBodiesAtPoseTarget();
    void SaveOwnerController(oxPhysController& controller);
    void RestoreOwnerController(oxPhysController& controller);
    void ClearHits();
    void ClearStateFields();
    void FreeSlots();
    void NewStateId();
    void CaptureSavedPose();
    void BlendPose(Mat44* pose, uint32_t boneCount, float t) const;
    void ApplyCarry(float sign);

    bool ownerBound_ = false;
};
