// The hand constraints of the heavy carry: the carried body held at the hero's two hands by two scheme
// constraints of the physics kit (a ball at each hand point, the body's tilt against the hero's frame kept
// within -30..135 degrees), and a leash that keeps the body from falling more than 0.5 m behind a pivot on
// the ground along the hero's forward axis. Every constraint links the gripped body to the world's fixed
// body; their strengths grow from 0 once they are in the world, so the grip closes gently. Main thread,
// while the world does not step.
#pragma once

#include <cstdint>

#include "compat/physics/kit.h"
#include "engine/platform/math/mathlib.h"

class CEntity;
class oxPhysController;

class CCarryHandConstraints {
  public:
    CCarryHandConstraints() = default;
    CCarryHandConstraints(const CCarryHandConstraints&) = delete;
    CCarryHandConstraints& operator=(const CCarryHandConstraints&) = delete;
    // Takes out of the world and lets go of what the set still holds.
    ~CCarryHandConstraints();

    CEntity* hero = nullptr;
    oxPhysController* body = nullptr;
    uint64_t part = 0;
    kit::Constraint* hand1 = nullptr;  // the left hand
    kit::Constraint* hand2 = nullptr;  // the right hand
    float strength1 = 0.0f;
    float strength2 = 0.0f;
    // The parameter indices of a hand scheme (both hands' schemes have the same layout).
    int32_t strengthParam = -1;
    int32_t pivotParam = -1;
    int32_t basisParam = -1;
    uint8_t leashActive = 0;
    kit::Constraint* leash = nullptr;
    float leashStrength = 0.0f;
    int32_t leashStrengthParam = -1;
    int32_t leashPivotParam = -1;
    int32_t leashDirParam0 = -1;
    int32_t leashDirParam1 = -1;
    int32_t leashDirParam2 = -1;
};

// The gripped part's kit body: the part of a rigid-body controller that has bodies (null otherwise).
kit::Body* HandConstraintBody(const CCarryHandConstraints& set);

// Builds the right hand's constraint, the left hand's and the leash (hand points in the gripped part's
// frame, the leash point and direction in world space); nothing is added to the world. False, nothing
// built, when the controller cannot resolve the part to one of its bodies. Constraints the set still held
// are taken out of the world and let go first.
bool AttachHandConstraints(CCarryHandConstraints& set, CEntity* hero, oxPhysController* body, uint64_t part,
                           const Vec4& firstHand, const Vec4& secondHand, const Vec4& leashPoint,
                           const Vec4& leashDirection);
// One hand's constraint: strength 0, pivots at the hand point (world pivot where it lies now), a ball, the
// body's frame against the hero's orientation with the tilt limited to -0.5236..2.3562 about the first axis;
// priority 1. The three parameter indices are returned.
kit::Constraint* CreateHandConstraint(CCarryHandConstraints& set, const Vec4& handPoint,
                                      int32_t& strengthIndex, int32_t& pivotIndex, int32_t& basisIndex);
// Grows the strengths (0.4 per second, hands to 0.8, the active leash to 0.4); a constraint out of the
// world joins its body's world and starts again from 0. False when, in a call that reached a hand's cap, a
// hand's pivot error exceeds 0.2 (the grip is lost).
bool RampHandConstraints(CCarryHandConstraints& set, float dt);
// The leash joins the world with strength 0 when the left hand is in it; active from now on.
void ActivateLeash(CCarryHandConstraints& set);
// The leash's directions: the given one, the hero's forward axis, and their normalised cross product (the
// hero's first axis when it vanishes).
void UpdateLeash(CCarryHandConstraints& set, const Vec4& direction);
// Moves both hands' pivots: the body-side pivots to p x bodyFrame, the world pivots a share t (clamped to
// [0, 1]) of the way to the hand points turned about z by the roll the roll vector gives across the hero's
// forward axis, then placed by worldFrame.
void RetargetHandConstraints(CCarryHandConstraints& set, const Vec4& p1, const Vec4& p2, const Vec4& roll,
                             const Mat44& worldFrame, const Mat44& bodyFrame, float t);
// One hand: its world pivot blended towards the target by t (w towards 1.0), its world basis the hero's
// current orientation.
void RetargetHand(CCarryHandConstraints& set, kit::Constraint* hand, const Vec4& target, float t);
// How far the hand's body-side pivot, where the body is now, lies from its world pivot (0 without one).
float HandPivotError(const CCarryHandConstraints& set, const kit::Constraint* hand);
// Takes the three constraints out of their world.
void RemoveHandConstraints(CCarryHandConstraints& set);
// Lets go of the three constraints.
void ReleaseHandConstraints(CCarryHandConstraints& set);
