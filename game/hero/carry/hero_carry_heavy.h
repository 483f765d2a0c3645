// The heavy carry "HHMH" (`CHeroCarryHeavyBehavior`): while the hero holds a heavy body with both hands he
// pushes, pulls or walks round it. The move input first shifts him inside a small slack rectangle before
// the body; only the part of it that leaves the rectangle moves the reference frame at the grip, forwards,
// backwards or round the body, and the hero is driven to keep his place in that frame. The body follows his
// hands through two ramped hand constraints; the grip listener finds where the hands hold it and probes the
// ground under those points, and while it finds ground a leash keeps the body from falling behind and its
// damping is raised. Main thread, except `CarryStep` (and the aligned frame the controller asks for in it),
// which run in the world's step before the world moves.
#pragma once

#include <cstdint>

#include "game/hero/carry/carry_hand_constraints.h"
#include "game/hero/carry/carry_listener.h"
#include "game/hero/carry/hero_carry.h"

class CCarryPhysControllerH;
struct CEntityLink;

// What the heavy carry asks of a carried inventory object ("AOBJ" in its class chain) that has an entity
// link record of its own: the record, the word that says the link is active, and the entity's link
// operations on it. The object links it while the hero pushes, refreshes it when he stops and releases it
// when the carry ends.
class ICarryInventoryObject {
  public:
    virtual ~ICarryInventoryObject() = default;
    // Null when the object has no link record.
    virtual CEntityLink* CarryLinkRecord() = 0;
    virtual uint32_t& CarryLinkActive() = 0;
    // Links the entity the record describes to the object.
    virtual void LinkCarryRecord(uint32_t flags, uint32_t option) = 0;
    // Pushes the record's stored value to the linked entity again.
    virtual void RefreshCarryRecord() = 0;
    // Takes the record off the object's links and tells the linked entity.
    virtual void ReleaseCarryRecord() = 0;
};

class CHeroCarryHeavyBehavior : public CHeroCarryBehavior {
  public:
    static CBehaviorClassDesc s_ClassDesc;
    // The slack rectangle's half width (x) and half depth (z) in the hero's frame.
    static constexpr float kSlackHalfWidth = 0.12f;
    static constexpr float kSlackHalfDepth = 0.1f;
    // How far inside every edge the offset is kept.
    static constexpr float kSlackInset = 0.001f;
    static constexpr float kPushStrength = 0.0001f;
    // The rate the body's upward speed dies at while no ground is under the grip (per second).
    static constexpr float kRiseDamping = 234.5f;
    // A hero target higher or lower than this keeps his height.
    static constexpr float kTargetHeightStep = 0.01f;
    static constexpr float kLeashLift = 0.01f;

    // The listener's thresholds are its base's; no grip, no constraints.
    CHeroCarryHeavyBehavior();
    // What is still linked is let go of.
    ~CHeroCarryHeavyBehavior() override;
    void ClearRuntime() override;
    // The animation component's read, then the heavy carry's controller, activated.
    void Load(CResourceBank* owner, const oxXMBNode& node) override;
    void Init() override;
    void Term() override;
    // The leash wish and the hold time cleared, then the base's; refused (logged, the hero back to
    // "HMOV") without a controller.
    void Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) override;
    // A grip the hand did not unlink is let go of before the base's end.
    void End(CBehavior* next) override;
    // The hold time grows by the frame's time, then the base's.
    void Manage() override;
    // 0 links the body (grip, constraints, slack), 1 lets it go, 6 renews the grip, 7 arms the grip listener
    // (handled here alone); then the base's.
    bool OnHandObjectEvent(uint32_t code, void* data) override;
    // The push steering (see the source).
    void CarryStep(const oxPhysStepInfo& step, uint32_t k, const Vec4& moveDirection,
                   float moveMagnitude) override;
    CCarryPhysController* GetController() const override { return controller; }
    CCarryPhysController* GetCarryController() const override { return controller; }
    // An inventory object's own link: made entering 3, refreshed leaving it, released by Term.
    void OnCarryStateEntered(int32_t state) override;
    void OnCarryStateLeft(int32_t state) override;
    void ReleaseCarryLink() override;
    // The aligned frame, always supplied (the identity without a handled object).
    bool CarryAlignedFrame(Mat44& out) const override {
        out = GetAlignedCarryFrame();
        return true;
    }

    // The carried body's frame turned about its position so that, of its three axes laid flat, the one
    // nearest the hero's forward axis points along it; the identity without a handled object.
    virtual Mat44 GetAlignedCarryFrame() const;
    // Moves `offset` by the input inside the slack rectangle; the share of the input strength that reaches
    // beyond it (0 while the offset stays inside).
    float MoveWithinSlack(const Vec4& direction, float dt, float strength);
    // The push and turn speeds for the input against the push axis, the body at that distance.
    void SplitPushTurn(const Vec4& direction, float distance, float& linear, float& angular) const;
    // The hero's reference frame: his physics transform moved back by `offset`.
    Mat44 ReferenceFrame() const;

    CCarryPhysListener gripListener;
    CCarryHandConstraints handConstraints;
    uint8_t leashUpdate = 0;
    Vec4 slackRect[4] = {};  // corners (x, 0, z, 0)
    Mat44 linkFrame = kMat44Identity;
    Vec4 linkPoint{0, 0, 0, 1};
    Mat44 heroInLink = kMat44Identity;
    Vec4 offset{0, 0, 0, 0};
    float holdTime = 0.0f;

  private:
    void LinkBody(bool bothSides);
    void UnlinkBody();
    void RenewGrip(bool bothSides);
    void SetSlackRect();
    // The carried body's part that the method holds (the root body without one); null without a rigid body.
    kit::Body* CarriedPart() const;
    // The carried object as an inventory object with a link record; null otherwise.
    ICarryInventoryObject* CarriedInventoryObject() const;
    // The hero's physics transform (the identity without a hero or a controller).
    Mat44 HeroTransform() const;
    CCarryPhysControllerH* HeavyController() const;
    // The entity whose controller the grip listener was added to, and that controller (told only while it
    // is still that entity's).
    CWeakRef listened_;
    oxPhysController* listenedBody_ = nullptr;
};

// The push-turn split of an input at angle theta (radians, 0 up to 2 pi, measured from the push axis) for
// the speed and the distance to the body: (speed, 0) ahead and behind within pi/8, (0, speed / distance)
// round the body within pi/8 of either side, blended between; the turn negated below pi and the push
// between pi/2 and 3 pi/2.
void CarryPushTurnSplit(float theta, float speed, float distance, float& linear, float& angular);
