// The hero's rope body: while the hero hangs on a rope his character controller is set aside and one
// rigid body of his capsule's size takes his place in the physics world, swinging with the rope; while he
// only holds the rope it follows him, keyframed, above his character controller. Its per-step work gives
// the body the velocities the rope moves ask for, adds the rope's extra gravity and clamps the speed the
// world step left. Everything but the step callback runs on the main thread; the step callback runs in the
// physics step the main thread drives.
#pragma once

#include <cstdint>

#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/physics/queries/phys_query.h"

class CHeroRope;
class CCharacterPhysController;
class VoskarEntity;

class CHeroRopePhysController;

// The filter every cast of the rope body runs with: the base flag filter's test, then no hit on the hero's
// own bodies. One object shared by every user.
class CHeroRopeCastFilter : public CPhysicsFlagFilter {
  public:
    CHeroRopeCastFilter() : CPhysicsFlagFilter(0x10003, 8) {}
    bool Accept(const CPhysicsHitOwner& owner) const override;
    const void* skipEntity = nullptr;  // the owner entity of the controller that first asked
    uint8_t rejectMarked = 0;
};

class CHeroRopePhysController : public oxPhysControllerPureDyn {
  public:
    enum EMode : uint32_t { kDetached = 0, kHanging = 1, kFollowing = 2 };
    enum EFlags : uint32_t {
        kCharacterSuspended = 0x001,
        kPendingLinear = 0x002,
        kPendingAngular = 0x004,
        kStepArmed = 0x008,
        kBlocked = 0x010,
        kWallContact = 0x020,
        kSolverOff = 0x040,
        kProbeReachOverride = 0x080,
        kFreeSwing = 0x100,
        kSupported = 0x200,
    };
    // Why the solver found the motion blocked (bits of blockReasons).
    enum EBlockReasons : uint32_t { kSideBlocked = 1, kWallTooClose = 2, kLinkOutOfReach = 8 };
    // The cast queries' collision layer.
    static constexpr uint32_t kCastLayer = 21;
    // The body's collision layers while hanging and while following.
    static constexpr uint32_t kHangingLayer = 21;
    static constexpr uint32_t kFollowingLayer = 1;
    // The body's centre stands this far above the character controller's position.
    static constexpr float kBodyRise = 0.9f;
    static constexpr float kProbeReach = 0.8f;

    CHeroRopePhysController() = default;
    ~CHeroRopePhysController() override;
    CHeroRopePhysController(const CHeroRopePhysController&) = delete;
    CHeroRopePhysController& operator=(const CHeroRopePhysController&) = delete;

    // Makes the body: a capsule of the given radius and cylinder height, of the given mass, out of the
    // world and inactive until Attach; false (logged) when the shape or body cannot be made.
    bool CreateBody(float radius, float height, float mass);

    // The per-step callback: phase 0 before the world step, phase 2 after it; `extra` non-zero while more
    // sub-steps of the frame follow.
    void Update(uint32_t phase, const oxPhysStepInfo& step, uint32_t extra) override;
    void Detach() override;
    // Active while it is in the physics manager's phases (not marked inactive).
    bool IsActive() const override;

    // Mode 1 (`Hanging`) or 2 (`Following`); nothing while already active or without a hero whose
    // controller is of the character type.
    void Attach(uint32_t mode);
    // Gives the hero back to his character controller; nothing while inactive.
    void Release();
    void SetMode(uint32_t mode);

    void SetPendingLinearVelocity(const Vec4& v);
    void AddPendingLinearVelocity(const Vec4& v);
    void AddPendingAngularVelocity(const Vec4& v);
    // A force applied in every sub-step of the next frame (added up over the frame's calls).
    void AddPendingForce(const Vec4& force);
    void ClearPendingLinearVelocity();
    void ClearPendingAngularVelocity();
    void SetWallContact(const Vec4* point, const Vec4* normal);
    bool GetWallContact(Vec4* outPoint, Vec4* outNormal) const;
    void SetFacing(const Vec4& direction, bool alsoReference);

    // How far the hero's limbs reach in front of the body (0 when all lie behind it).
    float ComputeLimbReach() const;
    // The reach from the four limbs' distances along the body's forward axis.
    static float LimbReachFromDistances(float footLeft, float footRight, float handLeft, float handRight);
    // The speed the post-step clamp gives back: `referenceVelocity` when |v| exceeds 1 m/s and 1.5 times
    // the reference speed plus the allowance, else v itself.
    static Vec4 ClampedVelocity(const Vec4& v, const Vec4& reference, float allowance);

    VoskarEntity* Hero() const;

    // ---- Shapes and casts ----
    // The three primitive shapes (thin capsule r 0.05 +-0.4, probe capsule r 0.1 +-0.1, contact sphere
    // r 0.2) and the four cast queries; a query whose shape cannot be made stays unbound and finds nothing.
    void CreateShapes();
    static CHeroRopeCastFilter& GetCastFilter(const CHeroRopePhysController& controller, bool rejectMarked);

    // ---- The wall solver: once per step before the world step ----
    // The whole solve; readOnly never writes pendingLinearVelocity.
    void SolveWallContact(bool readOnly);
    void PredictDisplacement();
    // The probe shape cast forward from the held link: true with the nearest point and normal on a hit.
    bool ProbeWallFromLink(Vec4& outPoint, Vec4& outNormal);
    // dot(held link - body position, body Z).
    float LinkForwardOffset() const;
    // The body's transform as the wall solver and the limb reach read it: while the held link restricts
    // his rotation, its axes are the link's frame (what the rope turns him to), not the body's own, which
    // the step's contacts and link impulses tip by a few degrees to a few tens each step.
    void GetSolverTransform(Mat44& out) const;
    static bool IsOffBodyPlane(const Vec4& hitPosition, const Vec4& planePoint, const Vec4& planeNormal);
    static bool IsWallNormal(const Vec4& normal);
    void ApplyBlockedResponse(const Vec4& facingVector);
    void ResolveWithoutProbe();

    // ---- Probes the rope moves ask (they change nothing of the body) ----
    bool FindFloorBelow(const Vec4& point, float length, Vec4* outPlane);
    bool IsAgainstWall(const Vec4& origin, const Vec4& direction, float length);
    bool TestStep(const Vec4& offset, const Vec4& direction, float length, Vec4* outPlane);
    bool FindEdgeAround(const Vec4& point, Vec4* outPlane);

    CPhysicsCastQuery bodyCast;
    CPhysicsCastQuery thinCast;
    CPhysicsCastQuery probeCast;
    CPhysicsCastQuery contactCast;
    // The frame's time: the pending velocity the solver writes holds for every sub-step of the frame, so
    // its closing velocities are displacements over the whole frame, not over one sub-step.
    float frameTime = 0.0f;

    CHeroRope* rope = nullptr;  // the hero's rope controller, which owns this body
    CCharacterPhysController* characterController = nullptr;
    Vec4 pendingLinearVelocity{0, 0, 0, 0};
    Vec4 pendingAngularVelocity{0, 0, 0, 0};
    Vec4 pendingForce{0, 0, 0, 0};
    Vec4 pushVector{0, 0, 0, 0};
    uint32_t flags = 0;
    float probeReach = 0.0f;
    float probeReachOverride = 0.0f;
    uint32_t blockMask = 0;
    uint32_t blockReasons = 0;
    Vec4 wallPoint{0, 0, 0, 1};
    Vec4 wallNormal{0, 0, 0, 0};
    Vec4 facing{0, 0, 1, 0};
    Vec4 referenceFacing{0, 0, 1, 0};
    Mat44 heldLinkFrame = kMat44Identity;
    uint32_t stepFlag = 0;
    float limbReach = 0.0f;
    Vec4 freeSwingVelocity{0, 0, 0, 0};
    Vec4 referenceVelocity{0, 0, 0, 0};
    float probeHeight = 0.0f;
    uint32_t mode = kDetached;
    float gravityFactor = 1.0f;
    Vec4 stepDisplacement{0, 0, 0, 0};
    Vec4 sideDisplacement{0, 0, 0, 0};
    Vec4 forwardDisplacement{0, 0, 0, 0};
    // Saved at Attach, given back at Release: the friction and restitution the body's contacts lose while
    // it is attached.
    float savedFriction = 0.0f;
    float savedRestitution = 0.0f;

  private:
    void PreStep(const oxPhysStepInfo& step, uint32_t extra);
    void PostStep(uint32_t extra);
    // The hero's character controller when his controller is of the character type (null otherwise).
    CCharacterPhysController* HeroCharacter() const;
    void SuspendCharacter();
    void BecomeHeroController();
    void SetAttachedContacts(bool attached);
    void LogMode(uint32_t from, uint32_t to) const;
    Vec4 HeldLinkPosition() const;
    float InverseFrameTime() const { return frameTime < 0.001f ? 0.0f : 1.0f / frameTime; }
    kit::Body* ownBody_ = nullptr;
    // The body sweeps' hits, kept here so that a step takes no memory (the nearest are kept when full).
    static constexpr int32_t kCastRecords = 32;
    CQueryResult startRecords_[kCastRecords];
    CQueryResult castRecords_[kCastRecords];
};
