// The ragdoll: the pure-dynamics controller of a physics system whose bodies are tied to the bones of an
// animation skeleton. It pulls its bodies towards an animation pose (by velocities, or by the motors of
// powered chains whose stiffness falls off along each chain by one of five presets), reads its pose back
// into bone matrices, keeps bones that start inside other objects from being thrown out of them, and lets
// designers open its joint limits to fit an animation and export them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "compat/physics/kit.h"
#include "engine/anim/skeleton/anm_skeleton.h"
#include "engine/physics/controllers/phys_puredyn.h"

// The property under which a mapped body keeps the address of its bone record. The physics data gives
// every body the key; the ragdoll only edits its value.
constexpr uint32_t kPhysPropertyBoneRecord = 0x0FFFFFEC;
// The bone set of the pose read-back bounds the skeletons a ragdoll takes.
constexpr uint32_t kRagDollMaxBones = 1024;

struct oxPhysRagDollBone {
    uint64_t bodyHash = 0;
    kit::Body* body = nullptr;
    int32_t bone = -1;
    uint8_t driveFlag = 0;
    uint16_t dampingDepth = 0;
    uint16_t stiffnessDepth = 0;
    Mat44 boneTarget = kMat44Identity;  // relative to the anchor, written by the owner
    Mat44 boneInBody = kMat44Identity;
    Mat44 bodyToBone = kMat44Identity;  // bind matrix of the bone x inverse rest transform of the body
};

// One powered chain of the creation descriptor: a root body and one ragdoll joint per link.
struct oxPhysRagDollChainDesc {
    uint64_t chainHash = 0;
    uint64_t rootBodyHash = 0;
    const uint64_t* linkHashes = nullptr;
    int32_t linkCount = 0;
};

struct oxPhysRagDollDesc : oxPhysAttachParams {
    const oxAnmSkeleton* skeleton = nullptr;
    const oxPhysRagDollChainDesc* chains = nullptr;
    int32_t chainCount = 0;
    float massFactor = 1.0f;
    uint8_t hasChains = 0;
};

struct oxPhysRagDollChain {
    kit::PoweredChain* instance = nullptr;
    std::vector<oxPhysRagDollChain*> parents;   // chains attached at this chain's root
    std::vector<oxPhysRagDollChain*> children;  // chains attached at this chain's last body
    std::vector<int32_t> childIndices;
};

// The hash index of the chains and their links: a chain's own key (link kRagDollChainKey) then one per
// link of its description. A link whose hash named no ragdoll joint keeps a key that names no link.
constexpr uint16_t kRagDollChainKey = 0xFFFF;
constexpr uint16_t kRagDollNoLink = 0xFFFE;
struct oxPhysRagDollChainKey {
    uint64_t hash = 0;
    uint16_t chain = 0;
    uint16_t link = kRagDollChainKey;
    uint32_t flags = 0;  // bit 0 (link keys): meant to be powered
};

// Motor presets: rows of {p1 .. p9}; stiffness from p1..p4, damping from p5..p8, p9 the force scale.
constexpr int32_t kRagDollPresetCount = 5;
extern const float g_RagDollMotorPresets[kRagDollPresetCount][9];

// A setup of the ragdoll's world membership, drive, preset, motion, forces and released links.
struct oxPhysRagDollMotionChange {
    uint16_t body = 0;
    uint32_t kind = 0;  // 0 motion type of the data, 1 fixed, 2 keyframed
};
struct oxPhysRagDollForceChange {
    uint16_t chain = 0;
    uint16_t link = 0;
    float maxForce = 0;
};
struct oxPhysRagDollLinkRef {
    uint16_t chain = 0;
    uint16_t link = 0;
};
struct oxPhysRagDollSetup {
    uint8_t inWorld = 0;
    uint8_t withConstraints = 0;
    int32_t driveMode = 0;
    int32_t motorPreset = 2;
    std::vector<oxPhysRagDollMotionChange> motionChanges;
    std::vector<oxPhysRagDollForceChange> forceChanges;
    std::vector<oxPhysRagDollLinkRef> releasedLinks;
};

class oxPhysControllerRagDoll;

// Keeps bones that overlapped other objects when the ragdoll started from colliding with them until those
// objects stop touching the ragdoll.
class oxPhysSafeCollisionRestoreListener : public oxPhysControllerListener {
  public:
    static constexpr int32_t kRecords = 16;
    static constexpr int32_t kBodies = 32;
    struct BodyEntry {
        kit::WorldObject* body = nullptr;
        uint32_t flags = 0;  // bit 0 accept, bit 1 reject
    };
    struct Record {
        kit::WorldObject* other = nullptr;
        BodyEntry bodies[kBodies];
        int32_t bodyCount = 0;
        uint32_t flags = 0;  // bit 0 touched since the last clear
    };

    bool OnContactPointAdded(oxPhysCollisionInfo& info) override;
    uint32_t GetEventMask() const override { return kPhysEventContactAdded; }

    void Register(kit::WorldObject* other, kit::WorldObject* body, bool accept, bool reject);
    void ClearTouchedMarks();
    void DropUntouchedRecords();
    void Clear();

    oxPhysControllerRagDoll* controller = nullptr;
    Record records[kRecords];
    int32_t recordCount = 0;

  private:
    static void AddBody(Record& record, kit::WorldObject* body, bool accept, bool reject);
};

void RegisterSafeCollisionRestore(oxPhysControllerRagDoll& ragdoll);
void UnregisterSafeCollisionRestore(oxPhysControllerRagDoll& ragdoll);
bool IsSafeCollisionRestoreRegistered(const oxPhysControllerRagDoll& ragdoll);

class oxPhysControllerRagDoll : public oxPhysControllerPureDyn {
  public:
    oxPhysControllerRagDoll();
    ~oxPhysControllerRagDoll() override;

    void Detach() override;
    void Reset(const Mat44& transform) override;
    void Update(uint32_t phase, const oxPhysStepInfo& step, uint32_t extra) override;
    void AddToWorld(kit::World* world) override;
    void SetPosition(const Vec4& position) override;
    void GetPosition(Vec4& out) const override;
    void GetTransform(Mat44& out) const override;
    uint32_t GetType() const override { return kPhysKindRagdoll; }
    bool IsType(uint32_t type) const override { return type == kPhysKindRagdoll || type == kPhysKindRigid; }
    // A ragdoll is made only by CreateRagDoll.
    bool AttachToSystem(oxPhysSystemInstance*, const uint64_t*, const oxPhysAttachParams&) override {
        return false;
    }
    bool AttachToBody(kit::Body*, const oxPhysAttachParams&) override { return false; }
    void SetActivationSink(oxPhysActivationSink* sink) override;
    void SelectRootBody(uint64_t hash) override;
    void SetQuality(int32_t level) override { SetBodyQuality(static_cast<uint32_t>(level), 0, true); }
    void SetBodyTransform(const Mat44& transform, uint64_t hash, uint32_t mode) override;

    virtual bool CreateRagDoll(oxPhysSystemInstance* system, const uint64_t* hash,
                               const oxPhysRagDollDesc& desc);
    virtual void GetAnchorTransform(Mat44& out) const;
    virtual void PowerChain(const uint64_t* hash);
    virtual void ReleaseChain(const uint64_t* hash);
    virtual void PowerChainLink(const uint64_t* hash);
    virtual void ReleaseChainLink(const uint64_t* hash);

    // Pose read-back: one matrix per skeleton bone, relative to the anchor B.
    void GetPoseFromBodies(Mat44* out, const Mat44& anchor, bool animateRest) const;
    // A bone's world matrix from the nearest body at or above it (false for an unknown bone).
    bool GetBoneChainTransform(uint32_t first, uint32_t second, Mat44& out) const;
    bool GetBoneChainTransformByIndex(int32_t bone, Mat44& out) const;
    // ---- Bone world matrices from the bodies
    // The bone's world matrix built along its parent chain: the first bone (the bone itself or a parent)
    // bound to a body gives its body's transform, the bones below it their animated local matrices (from
    // the skeleton's bone matrices, in the character's space); without a bound body on the chain, the
    // bone's matrix times the world matrix. False for a bone outside the skeleton or the matrices.
    bool GetBoneWorldMatrix(const Mat44* boneMatrices, uint32_t count, const Mat44& world, int32_t bone,
                            Mat44& out) const;
    // The same for a bone given by its 64-bit name id (its low word is the skeleton's bone id).
    bool GetNamedBoneWorldMatrix(const Mat44* boneMatrices, uint32_t count, const Mat44& world,
                                 uint64_t nameId, Mat44& out) const;
    // ---- end of bone world matrices from the bodies
    void PropagateImpulse(const Vec4& impulse, uint64_t hash, const Vec4& point, int32_t rounds);
    bool IsSystemStretched() const;

    // Powered chains.
    void PowerAllChains();
    void ReleaseAllChains();
    void KeyframeChain(const uint64_t* hash);
    float GetChainLinkMaxForce(const uint64_t* hash) const;
    void SetChainLinkMaxForce(const uint64_t* hash, float force);
    void SelectMotorPreset(int32_t row);
    void ApplySetup(const oxPhysRagDollSetup& setup, kit::World* world);
    void CaptureSetup(kit::World* world, oxPhysRagDollSetup& out) const;
    bool IsSystemInWorld() const;

    // The record of a body (through its property), null for none.
    static oxPhysRagDollBone* RecordOf(const kit::WorldObject* body);
    oxPhysRagDollBone* RecordOfHash(uint64_t hash);
    bool IsLinkPowered(int32_t chain, int32_t link) const;

    const oxAnmSkeleton* skeleton = nullptr;
    std::vector<Mat44> bindLocal;  // the skeleton's bind matrices relative to the parents, kept at creation
    std::vector<oxPhysRagDollBone> bones;
    std::vector<oxPhysRagDollChain> chains;
    std::vector<oxPhysRagDollChainKey> chainKeys;
    int32_t driveMode = 2;
    int32_t motorPreset = 5;
    int32_t poweredLinkCount = 0;
    uint32_t poseDrive = 0;
    Mat44 animationTarget = kMat44Identity;
    float poseDriveTime = 0;
    oxPhysController* referenceObject = nullptr;
    Mat44 referenceOffset = kMat44Identity;
    uint32_t ragdollFlags = 0;  // bit 0 cancel gravity, bit 1 re-aim joint planes in drive mode 1
    float gravityFactor = 1.0f;
    int32_t firstMappedBone = -1;
    float stiffeningTime = 0;
    float stiffeningLeft = 0;
    oxPhysSafeCollisionRestoreListener safeRestore;
    // Joint-limit tuning.
    Mat44 tuningTransform = kMat44Identity;
    float tuningHoldTime = 0;
    uint8_t tuningActive = 0;
    uint8_t limitsOpening = 0;
    uint32_t savedFlags = 0;
    int32_t savedDriveMode = 0;
    oxPhysController* savedReferenceObject = nullptr;

  private:
    void BuildChains(const oxPhysRagDollDesc& desc);
    void ComputeDepths();
    void TearDownChains();
    void AddChainsToWorld(kit::World* world);
    void RemoveChainsFromWorld(kit::World* world);
    void SwitchLink(int32_t chain, int32_t link, bool on);
    const oxPhysRagDollChainKey* FindKey(const uint64_t* hash) const;
    void ApplyStiffening();
    void ReaimJointPlanes();
    void PoseDrive(float step, const Mat44& anchor);
    void DriveRecord(const oxPhysRagDollBone& record, float step, const Mat44& anchor);
    void ApplyGravity(float step);
    kit::World* WorldOfBodies() const;
};

// Joint-limit tuning and export.
void BeginLimitTuning(oxPhysControllerRagDoll& ragdoll, bool closeLimits);
bool TickLimitTuning(oxPhysControllerRagDoll& ragdoll, float step);
void EndLimitTuning(oxPhysControllerRagDoll& ragdoll);
// Makes the object the ragdoll's reference object again.
void ReattachReferenceObject(oxPhysController* object, oxPhysControllerRagDoll& ragdoll);
// The tuned limits and frames of the ragdoll joints as XML; always true (a failed save is logged).
bool ExportMechanismOverload(const oxPhysControllerRagDoll& ragdoll, const char* path);
std::string MechanismOverloadText(const oxPhysControllerRagDoll& ragdoll);
