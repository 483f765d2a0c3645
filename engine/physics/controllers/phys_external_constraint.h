// A constraint between a body of one pure-dynamics controller (the master) and a body of another (the
// slave), or between the slave's body and the world when there is no master, made once the master body
// (the slave body for a world anchor) is in a world, rebuilt when either controller's bodies are replaced,
// final once broken until released, and let go of when either controller goes.
#pragma once

#include <cstdint>

#include "engine/physics/controllers/phys_controller.h"
#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/physics/kit/phys_events.h"
#include "engine/physics/kit/phys_joint.h"

// A controller's state bit: its bodies were replaced (the constraints on them must be made again).
constexpr uint32_t kPhysStateBodiesReplaced = 0x1000;

// What the game describes an external constraint with: the two controllers, the bodies by name hash, and
// the joint. With masterIsParent the master body is the master controller's root body (the slave's parent).
// A null master anchors the slave body to the world: the joint's points are then world points.
struct oxPhysExternalConstraintDesc {
    oxPhysControllerPureDyn* master = nullptr;
    uint64_t masterHash = 0;
    bool masterIsParent = false;
    oxPhysControllerPureDyn* slave = nullptr;
    uint64_t slaveHash = 0;
    oxPhysJointDesc constraint;
};

class oxPhysControllerExternalConstraint : public oxPhysController {
  public:
    enum Flags : uint32_t {
        kInWorld = 0x1,
        kBroken = 0x2,
        kMasterGone = 0x4,
        kSlaveGone = 0x8,
    };

    // Told of the constraint's break (on the stepping thread) and of the two controllers' going.
    class oxPhysControllerExternalConstraintListener final : public oxPhysConstraintListener,
                                                             public oxPhysControllerListener {
      public:
        void ConstraintBroken(const kit::BreakEvent& event) override;
        void OnControllerEvent(oxPhysController* controller, uint32_t event) override;
        uint32_t GetEventMask() const override { return 0; }
        oxPhysControllerExternalConstraint* owner = nullptr;
    };

    oxPhysControllerExternalConstraint();
    ~oxPhysControllerExternalConstraint() override;

    // Keeps the descriptor (the caller's, which must outlive the controller), clears the flags and listens
    // to both controllers' state (false without a slave, or when either has no free state-listener slot;
    // a null master is the world anchor).
    bool Init(const oxPhysExternalConstraintDesc* desc);

    void Detach() override;
    void Reset(const Mat44&) override {}
    void Update(uint32_t phase, const oxPhysStepInfo& step, uint32_t extra) override;
    void AddToWorld(kit::World* world) override;
    void RemoveFromWorld(kit::World* world) override;
    bool IsInWorld(const kit::World*) const override { return (flags_ & kInWorld) != 0; }
    void SetLinearVelocity(const Vec4&) override {}
    void GetLinearVelocity(Vec4& out) const override { out = kVec4Zero; }
    void SetAngularVelocity(const Vec4&) override {}
    void GetAngularVelocity(Vec4& out) const override { out = kVec4Zero; }
    void SetPosition(const Vec4&) override {}
    void GetPosition(Vec4& out) const override { out = {0, 0, 0, 1}; }
    void SetTransform(const Mat44&) override {}
    void GetTransform(Mat44& out) const override { out = kMat44Identity; }
    uint32_t GetType() const override { return kPhysKindConstraint; }
    void SetCollisionLayer(uint32_t) override {}
    uint32_t GetCollisionLayer() const override { return 0; }
    void UpdateCollisionFilter() override {}
    void WakeUp() override {}
    void Sleep() override {}

    // Makes the constraint when there is none, it has not broken, both controllers are there and the
    // master body (for a world anchor the slave body) is in a world.
    virtual void EnsureConstraint();
    // Lets go of the kit constraint (out of its world); the next phase 0 makes it anew.
    void ReleaseKitConstraint();
    // Forgets a break: a constraint made afterwards holds again.
    void ClearBroken() { flags_ &= ~kBroken; }

    kit::Constraint* GetConstraint() const { return constraint_; }
    uint32_t GetFlags() const { return flags_; }

  private:
    bool BothPresent() const { return desc_ && desc_->slave && !(flags_ & (kMasterGone | kSlaveGone)); }
    bool WorldAnchored() const { return desc_ && !desc_->master; }
    void FindBodies(kit::Body*& master, kit::Body*& slave) const;
    void Rebuild();

    const oxPhysExternalConstraintDesc* desc_ = nullptr;
    kit::Constraint* constraint_ = nullptr;
    kit::World* world_ = nullptr;
    oxPhysControllerExternalConstraintListener listener_;
    Mat44 secondFrame_ = kMat44Identity;  // the constraint's bodies at the last phase 1
    Mat44 firstFrame_ = kMat44Identity;
    uint32_t flags_ = 0;
};
