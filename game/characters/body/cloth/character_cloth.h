// The cloth of a character ("Cloth" in its descriptor): the simulation of cloth_sim.h as a physics
// controller (type 6). It enters the physics world while active, steps once per integration step (in
// place, or as a job of the task "oxPhysClothTask" on the framework's workers), follows its root bone and
// writes its particle frames into the character's bone matrices after the animation.
//
// States: 0 disabled, 1 enabled and waiting, 2 active in the physics world. Main thread, except the step
// posted to a worker: between posting and waiting, nothing touches the solver block.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/physics/data/phys_desc.h"
#include "game/characters/body/cloth/cloth_sim.h"
#include "game/objects/actors/actor_entity.h"
#include "game/physics/manager/controller_registry.h"

class oxTaskModule;

// One body that a physics body description creates for the cloth's owner: its id, the skeleton bone it
// follows, its shape's ends in the body's frame (a sphere: both at its centre) and radius, and the body's
// frame relative to the bone's.
struct CClothBodyShape {
    static constexpr uint32_t kSphere = 3;
    static constexpr uint32_t kCapsule = 7;
    uint64_t bodyId = 0;
    int32_t bone = 0;
    uint32_t shapeType = 0;  // kSphere, kCapsule, 0 for any other shape
    Vec4 a = {0, 0, 0, 1};
    Vec4 b = {0, 0, 0, 1};
    float radius = 0;
    Mat44 bodyInBone = kMat44Identity;
};

// What the cloth asks of the character that wears it.
class IClothOwner {
  public:
    virtual ~IClothOwner() = default;
    virtual const char* ClothOwnerName() const = 0;
    // The bone index of a 32-bit bone id; -1 when the skeleton lacks it.
    virtual int32_t ClothFindBone(uint32_t boneId) const = 0;
    virtual bool ClothHasBoneMatrices() const = 0;
    // The bone's animated matrix in world space.
    virtual Mat44 ClothBoneWorldMatrix(int32_t bone) const = 0;
    // The world matrix of the character.
    virtual Mat44 ClothWorldMatrix() const = 0;
    // Whether the pose to settle and follow exists: the ragdoll active, or no ragdoll at all (the
    // animation is then the body).
    virtual bool ClothBodyActive() const = 0;
    // The bone's world matrix as the ragdoll builds it from its bodies (the animated one without bodies).
    virtual Mat44 ClothBodyBoneWorldMatrix(int32_t bone) const = 0;
    virtual bool ClothOwnerStateActive(int32_t state) const = 0;
    // Writes a bone matrix in the character's space (the space of its pose) and marks it set from outside.
    virtual void ClothWriteBone(int32_t bone, const Mat44& matrix) = 0;
    // The bodies the description creates for the owner, bound to its bones; false when its physics data is
    // not in the owner's banks.
    virtual bool ClothCollisionBodies(const CPhysBodyDesc& desc, std::vector<CClothBodyShape>& out) {
        (void)desc;
        out.clear();
        return false;
    }
    // The animation loaded into the owner's bank and evaluated at the time on its skeleton: the world matrix
    // of every bone in that pose (under the owner's world matrix); false without an animation or skeleton.
    virtual bool ClothAnimationPose(CAnimRef& animation, float time, std::vector<Mat44>& out) {
        (void)animation;
        (void)time;
        out.clear();
        return false;
    }
};

class CCharacterCloth : public CClothSim, public IPhysicsGameEndReport {
  public:
    CCharacterCloth();
    ~CCharacterCloth() override;

    // The descriptor; with [Physics] "EnableClothMultithread" the task module is loaded.
    void Read(const oxXMBNode& node, const char* who);
    // At every reset of the owner: the grid (and its capsules).
    void BuildGrid(IClothOwner* owner);
    // After BuildGrid: the collision filters, the particles on the skeleton, the rest pose, its own seed.
    void Start();

    void Request();
    // State 1 to 2 (true when it changed).
    bool Activate() override;
    void Pause();
    void Disable();
    void RequestSettle() { solver.settle = 1; }

    // Phase 2 of every integration step: the rate is 1 / the step time.
    void Update(uint32_t phase, const oxPhysStepInfo& step, uint32_t extra) override;
    void HandleStep(float rate);
    void UpdateCloth(float rate);
    void Step(float rate);
    void WaitStep();
    void WriteBones();
    void Deactivate() override;  // the controller's release
    // The mean of the particles' offsets from their rest pose under the last root matrix.
    Vec4 MeanOffset() const;
    // Reads the owner's posed bones of the particles back (what skinning draws) after the pose pass: their
    // mean offset from the rest pose under the last root matrix, kept for the game's end.
    void SamplePosedBones();
    // "Cloth %s: mean offset (x, y, z)", then "Cloth %s: posed bones' mean offset (x, y, z)".
    void ReportGameEnd() override;

    int32_t state = 1;
    Vec4 posedOffset = {};
    uint8_t posedSampled = 0;
    oxTaskModule* taskModule = nullptr;
    uint8_t jobInFlight = 0;
    IClothOwner* owner = nullptr;
    uint8_t blocked = 0;
    uint8_t resetVelocity = 0;
    // The collisions: the mode, the two proxies' body descriptions (A the main one, B the ragdoll
    // workaround's), their filter nodes, and the nodes that are kept for the owner's corpse and its
    // penetration guard ("Corpse_Volumes", element 0 of "Avoid_Penetration"), which no cloth step reads.
    int32_t collisionMode = 0;
    CPhysBodyDesc proxyA;
    CPhysBodyDesc proxyB;
    oxXMBNode collisionFilters;
    oxXMBNode workaroundFilters;
    oxXMBNode corpseVolumes;
    oxXMBNode avoidPenetration;
    // "Default_Cloth_Anim": the pose at its time 0 gives the rest pose (without it, the pose at Start).
    CAnimRef defaultAnim;
    bool restFromDefaultAnim = false;
    // Steps run since the last settle, and whether that settle has ended (for the owner's log).
    int32_t stepsRun = 0;

    // The capsules of both proxies moved with their bones into world space (before every step).
    void UpdateVolumes();
    // The smallest distance of a particle tested against a capsule of its filters to that capsule's surface
    // (negative inside); `tested` counts those particles. 0 and none without capsules.
    float CapsuleClearance(int32_t* tested) const;

  private:
    void BuildCollisionProxies();
    bool BuildCapsules(const CPhysBodyDesc& desc, std::vector<CClothVolume>& storage, CClothVolumeList& list);
    void ApplyFilters(CClothVolumeList& list, const oxXMBNode& filters, bool maskA);
    void EnterWorld();
    void LeaveWorld();
    std::vector<CClothVolume> capsulesA_;
    std::vector<CClothVolume> capsulesB_;
};
