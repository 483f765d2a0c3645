// The Ratz's body: one free rigid body that the physics kit integrates, and a small surface-following
// state machine on top of it so that the creature stands and runs on the ground, holds still, flies after
// a jump or a throw, lands and settles. The behaviours drive it through two flag words (the mode word,
// addressed by bit index through SetMode/ClearMode/HasMode, and the request word, addressed by mask) and
// the targets below; the contact listener turns contact events into changes of those words.
// Main thread only, except the contact listener's kind-1 answer (see CRatzContactListener).
#pragma once

#include <cstdint>
#include <mutex>

#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/platform/math/mathlib.h"

class CEntity;
struct oxPhysCollisionInfo;

// The unset marker of the Ratz's floats (a landing-up duration, a wall coordinate): bits C1C0DC92.
constexpr float kRatzUnset = -24.1077f;

// What the controller asks of the creature it moves; a controller without one has no locomotion
// configuration, a 0.2 m body and no probe.
class IRatzBodyOwner {
  public:
    virtual ~IRatzBodyOwner() = default;
    // The state of the owner's locomotion configuration, -1 when it has none.
    virtual int32_t RatzLocomotionState() const = 0;
    virtual float RatzBodyRadius() const = 0;
    // Whether ground snapping probes the ground with the body sphere instead of the stored contact.
    virtual bool RatzProbesGround() const = 0;
    // The probe: the body sphere swept from `from` to `to`; the first hit whose normal lies within 60
    // degrees of the world up, nearest first (its point, normal and signed distance, negative when the
    // sphere starts inside). Answers 0 without any hit, 1 with an accepted hit, 2 with hits none of which
    // is ground.
    virtual int32_t RatzProbe(const Vec4& from, const Vec4& to, Vec4& point, Vec4& normal, float& distance) {
        (void)from, (void)to, (void)point, (void)normal, (void)distance;
        return 0;
    }
};

class CRatzPhysController : public oxPhysControllerPureDyn {
  public:
    // Mode word bits (by index; the masks are 1 << index).
    enum EMode : uint32_t {
        kModeOnGround = 0,
        kModeGroundContact = 1,
        kModeSideContact = 2,
        kModeBelowInAir = 3,
        kModeFrameHeld = 4,
        kModeHoldRequested = 5,
        kModeCling = 6,
        kModeSnapWanted = 7,
        kModeRetakeHeld = 8,
        kModeFlying = 9,
        kModeThrown = 10,
        kModeSettling = 11,
        kModeHeldOnly = 12,
        kModeGroundLost = 13,
    };
    // Request word masks.
    enum ERequest : uint32_t {
        kReqCompensateA = 0x1,
        kReqCompensateB = 0x2,
        kReqHeldOnlyA = 0x4,
        kReqHeldOnlyB = 0x8,
        kReqCompensateC = 0x10,
        kReqLandingSearch = 0x20,
        kReqLandingUpB = 0x40,
        kReqSnap = 0x80,
        kReqDampA = 0x100,
        kReqDampB = 0x200,
        kReqDampC = 0x400,
        kReqAlignUp = 0x800,
        kReqAlignAlternative = 0x1000,
        kReqNoSpin = 0x2000,
    };
    static constexpr float kRayLength = 5.0f;
    static constexpr uint32_t kRayLayer = 7;
    static constexpr float kGroundCone = 1.0471976f;  // 60 degrees

    struct GainPair {
        float linear = 1.0f;
        float angular = 1.0f;
    };

    bool Activate() override;
    void RemoveFromWorld(kit::World* world) override;
    // The physics step hook: the pre-step before the world step (phase 0), the post-step after it
    // (phase 2), then the base's work.
    void Update(uint32_t phase, const oxPhysStepInfo& step, uint32_t extra) override;

    bool SetMode(uint32_t bit);
    bool ClearMode(uint32_t bit);
    bool HasMode(uint32_t bit) const { return bit < 32 && (mode & (1u << bit)) != 0; }
    bool HasModeMask(uint32_t mask) const { return (mode & mask) != 0; }
    bool HasRequest(uint32_t mask) const { return (request & mask) != 0; }

    void ResetState();
    void PreStep(const oxPhysStepInfo& step);
    void PostStep(const oxPhysStepInfo& step);
    void ApplyDamping();
    void GroundSnapStep(const oxPhysStepInfo& step);
    void OrientStep(const Mat44& current);
    void UpAlignStep(const Mat44& matrix, float stepTime);
    // Turns the body's up axis to the target: by angular velocity while they are far apart (false), at
    // once when they are close (true).
    bool AlignUpTo(const Vec4& target, float gain);
    static void Orthonormalise(Mat44& m);
    // A 5 m ray on layer 7 through static geometry.
    virtual bool RaycastHit(const Vec4& origin, const Vec4& direction, float& fraction);

    // The linear velocity brought to `wanted`, except that a falling body keeps its downward speed.
    void DriveVelocity(const Vec4& wanted);

    // The world's gravity (the manager's world's when the body is in none; (0, -9.81, 0) without either).
    Vec4 Gravity() const;
    Mat44 WorldMatrix() const;

    // ---- State (the behaviours and the locomotion modules write the targets directly)
    Vec4 contactNormal{0, 1, 0, 0};
    Vec4 contactPoint{0, 0, 0, 1};
    bool contactValid = false;
    IRatzBodyOwner* owner = nullptr;
    Vec4 landingUpA{0, 0, 0, 0};
    float landingDurationA = kRatzUnset;
    Vec4 landingUpB{0, 0, 0, 0};
    float landingDurationB = 0;
    GainPair pairA, pairB, pairC;
    Vec4 alignedUp{0, 0, 0, 0};
    Vec4 alignedUpAlternative{0, 0, 0, 0};
    Vec4 heldPosition{0, 0, 0, 1};
    Mat44 heldFrame = kMat44Identity;
    Vec4 turnAxis{0, 0, 0, 0};
    float turnRate = 0;
    uint32_t mode = 0;
    uint32_t request = 0;

  private:
    void HoldFrame();
    void LandingSearch();
};

// The Ratz's contact ear on its body. Contact points (kind 1) can be raised inside the world step, on a
// solver thread when the physics runs additional threads: there the listener only answers and queues; the
// queued impact and death messages reach the Ratz when its owner calls Flush after the step, on the main
// thread. The other kinds arrive from the event queues on the main thread.
class CRatzContactListener final : public oxPhysControllerListener {
  public:
    static constexpr uint32_t kEventMask = 0x17;
    static constexpr float kBoxLandingCone = 0.75f;
    static constexpr float kBelowAngle = 2.3561945f;  // 135 degrees

    CRatzContactListener(CEntity* ratz, CRatzPhysController* controller) : owner(ratz), body(controller) {}

    bool OnContactPointAdded(oxPhysCollisionInfo& info) override { return OnContactPoint(info); }
    void OnContactPointAccepted(oxPhysCollisionInfo& info) override { OnVehicleContact(info); }
    void OnContactPointConfirmed(oxPhysCollisionInfo& info) override { OnContactBegin(info); }
    void OnContact(oxPhysCollisionInfo& info) override { OnStaticContact(info); }
    void OnImpact(oxPhysCollisionInfo& info) override { OnStaticContact(info); }
    void OnSlide(oxPhysCollisionInfo& info) override { OnStaticContact(info); }
    uint32_t GetEventMask() const override { return kEventMask; }

    bool OnContactPoint(const oxPhysCollisionInfo& info);
    void OnVehicleContact(const oxPhysCollisionInfo& info);
    void OnContactBegin(const oxPhysCollisionInfo& info);
    void OnStaticContact(const oxPhysCollisionInfo& info);

    // Sends what the contacts queued: the impacts first, then a vehicle's death message. Main thread.
    void Flush();
    int32_t PendingImpacts() const;

    CEntity* owner = nullptr;
    CRatzPhysController* body = nullptr;
    uint32_t word = 0;

  private:
    struct PendingImpact {
        Vec4 point;
        Vec4 normal;
        oxPhysController* other;
    };
    static constexpr int32_t kMaxPending = 8;
    mutable std::mutex lock_;
    PendingImpact pending_[kMaxPending] = {};
    int32_t pendingCount_ = 0;
    CEntity* pendingKiller_ = nullptr;
};
