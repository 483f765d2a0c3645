// The rope moves' swing and anchors: the pendulum the hero swings on while he hangs (driven as a sine of a
// phase, its amplitude pumped by the stick, decaying by itself and limited by how far down the rope he
// holds), the stick swing along a wall, the jump off sideways, the anchoring commands of the animations
// and the timed passage between standing and hanging.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/physics/controllers/phys_controller.h"
#include "engine/platform/math/gameplay_math.h"
#include "game/core/config/game_config.h"
#include "game/core/input/input_actions.h"
#include "game/core/input/input_config.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/rope/hero_rope.h"
#include "game/hero/rope/hero_rope_behavior.h"
#include "game/objects/actors/actor_anim_driver.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/motions/curve.h"
#include "game/objects/registry/object_host.h"
#include "game/ropes/hero_rope_setup.h"
#include "game/ropes/phys_rope.h"

namespace {

constexpr float kHalfPi = 1.5707964f;
// Compared with the speed of the hold point along its arc, not with an angular speed.
constexpr float kSwingSpeedCap = 10.0f;
// At this rate the pump gain needs 0.3 s to change by 1.
constexpr float kPumpRate = 10.0f / 3.0f;
constexpr float kTwoDegrees = 0.0349066f;
// The time a full stick needs to brake the swing when the setup has no resolved brake curve; half
// a stick takes twice as long.
constexpr float kDefaultBrakeTime = 0.5f;

float SwingLength(const Vec4& v) {
    return std::sqrt(Vec4DotXYZ(v, v));
}

// Lands exactly on the target instead of stepping past it. maxStep must not be negative, or the
// value would move away.
float MoveTowards(float value, float target, float maxStep) {
    if (value < target) return std::min(value + maxStep, target);
    return std::max(value - maxStep, target);
}

// The rope keeps no feed value for its links yet: the pushes read a link that does not feed.
float HeldLinkFeed() {
    // With 0 the pushes built on it aim at their full strength: 6 in the passage and the light
    // jump, 2 in the stick swing.
    return 0.0f;
}

// One object shared by all who have no zone setup. It can be written to, so an override stored
// during a swing stays until it is reset.
CHeroRopeActionsSetup& DefaultParams() {
    static CHeroRopeActionsSetup params;
    return params;
}

}  // namespace

// The const is cast away because the swing writes its reach limit into the setup. Index 1 selects
// the tied values, any other the untied ones.
CHeroRopeActionsSetup& CHeroRopeBehavior::Params() const {
    CHeroRope* rope = Rope();
    if (!rope || !rope->zoneSetup) return DefaultParams();
    auto* setup = const_cast<CHeroRopeSetup*>(rope->zoneSetup);
    return paramsIndex == 1 ? setup->tied : setup->untied;
}

float CHeroRopeBehavior::SwingStickX() const {
    const VoskarEntity* hero = Hero();
    return hero ? hero->GetStickX() : 0.0f;
}

// Either of the two leave actions counts when leaveKey is set; otherwise only the jump action
// does.
bool CHeroRopeBehavior::JumpOffTriggered(bool leaveKey) const {
    const VoskarEntity* hero = Hero();
    if (!hero || !hero->inputConfig) return false;
    if (leaveKey)
        return hero->inputConfig->IsActionPressed(PL_ACTION_ROPE_LEAVE) ||
               hero->inputConfig->IsActionPressed(PL_ACTION_ACTION_LEAVE);
    return hero->inputConfig->IsActionPressed(PL_ACTION_JUMP);
}

bool CHeroRopeBehavior::JumpHeld() const {
    const VoskarEntity* hero = Hero();
    return hero && hero->inputConfig && hero->inputConfig->GetAction(PL_ACTION_JUMP).IsDown();
}

// ---- Anchors and the passage between standing and hanging ----------------------------------------------

int32_t CHeroRopeBehavior::OnMsgCustom(CEntity* sender, CMsgEntCustom& message) {
    (void)sender;
    CHeroRope* rope = Rope();
    if (message.IsId("StartPuredynAdjustement")) {
        // The sign chooses the direction and the size the duration: "0.3" passes to hanging in 0.3
        // s, "-0.3" to standing in the same time. "0" ends at once with a hang factor of 0, and no
        // parameter at all means 0.2 s to hanging.
        if (message.params.Count() > 0) {
            // A word that is no number reads as 0.
            const float d = std::strtof(message.params.GetPair(0).key, nullptr);
            StartPuredynAdjustment(d, d > 0.0f);
        } else {
            StartPuredynAdjustment(0.2f, true);
        }
    } else if (message.IsId("AnchorHandLeft")) {
        if (rope) rope->SetAnchor(CHeroRope::kAnchorLeftHand);
    } else if (message.IsId("AnchorHandRight")) {
        if (rope) rope->SetAnchor(CHeroRope::kAnchorRightHand);
    } else if (message.IsId("AnchorFeet")) {
        if (rope) rope->SetAnchor(CHeroRope::kAnchorFeet);
    } else if (message.IsId("StopSecondHandStick")) {
        if (rope) rope->flags &= ~CHeroRope::kSecondHandStick;
    } else if (message.IsId("StartSecondHandStick")) {
        if (rope) rope->flags |= CHeroRope::kSecondHandStick;
    }
    return 0;
}

// Only starts the passage; UpdatePuredynAdjustment moves the hang factor. Towards hanging the wall
// solver is switched on, towards standing it goes off together with the contact flags it had set.
void CHeroRopeBehavior::StartPuredynAdjustment(float duration, bool positive) {
    ropeFlags |= kPuredynAdjusting;
    puredynElapsed = 0.0f;
    puredynDuration = duration;
    CHeroRope* rope = Rope();
    if (!rope) return;
    if (positive) {
        rope->body.flags &= ~CHeroRopePhysController::kSolverOff;
        rope->body.blockMask = 3;
    } else {
        rope->body.flags &= ~(CHeroRopePhysController::kBlocked | CHeroRopePhysController::kWallContact);
        rope->body.flags |= CHeroRopePhysController::kSolverOff;
        rope->flags &= ~CHeroRope::kAtWall;
    }
}

void CHeroRopeBehavior::UpdatePuredynAdjustment(bool push) {
    if (!(ropeFlags & kPuredynAdjusting)) return;
    CHeroRope* rope = Rope();
    if (!rope) return;
    const float dt = GameFrameTime();
    if (CRopeLink* link = rope->HeldLink()) {
        // Past the end the factor rests at 1 or 0. The duration of 0 is caught here as well, so
        // the division below cannot meet it.
        if (puredynDuration == 0.0f || std::fabs(puredynDuration) < puredynElapsed) {
            rope->hangFactor = puredynDuration > 0.0f ? 1.0f : 0.0f;
        } else {
            if (rope->physRope) {
                float r = link->ratio;
                // While the passage runs, the held link slides to the rope point nearest his
                // anchor. Changes of up to 0.002 in the ratio are ignored so that the link is not
                // updated for nothing, but a negative ratio is replaced regardless.
                RopeClosestPoint(rope->physRope->controller, rope->AnchorPoint(rope->anchorMode), nullptr,
                                 nullptr, &r, nullptr);
                r = ClampRopeRatio(r, rope->physRope->params.computedLength);
                if (std::fabs(r - link->ratio) > 0.002f || link->ratio < 0.0f)
                    rope->physRope->controller.UpdateLinkState(*link, r);
            }
            const float t = std::clamp(puredynElapsed / std::fabs(puredynDuration), 0.0f, 1.0f);
            // For a duration of -0.4 and 0.1 s elapsed, t is 0.25 and the factor 0.75, on its way
            // down to 0. The clock advances only while a link is held, so without one the passage
            // waits.
            rope->hangFactor = puredynDuration > 0.0f ? t : 1.0f - t;
            puredynElapsed += dt;
        }
    }
    if (push) {
        const float g = HeldLinkFeed() * 1000.0f;
        // A downward push that keeps the rope taut, less the feed: a g of 2 would leave 4. The
        // gain climbs by 20 per second and reaches 6 after 0.3 s. stickGain is shared with the
        // stick swing and the light jump.
        const float target = g <= 0.0f ? 6.0f : g >= 6.0f ? 0.0f : 6.0f - g;
        stickGain = MoveTowards(stickGain, target, 20.0f * dt);
        rope->body.AddPendingLinearVelocity({0, -stickGain, 0, 0});
    }
}

// Sets the end values whatever the passage had reached, so it may also be called in the middle of
// one. Mode 1 is hanging and any other value standing; both switch the solver back on, which a
// passage to standing had turned off.
void CHeroRopeBehavior::FinishPuredynAdjustment(int32_t mode) {
    ropeFlags &= ~kPuredynAdjusting;
    CHeroRope* rope = Rope();
    if (!rope) return;
    if (mode == 1) {
        rope->hangFactor = 1.0f;
        rope->body.SetMode(CHeroRopePhysController::kHanging);
        rope->flags &= ~CHeroRope::kLockedHold;
        rope->flags |= CHeroRope::kHangRequested;
    } else {
        rope->hangFactor = 0.0f;
        rope->body.SetMode(CHeroRopePhysController::kFollowing);
        rope->flags &= ~(CHeroRope::kHangRequested | CHeroRope::kLockedHold);
    }
    // Hanging, the held link keeps his body upright and turned to his facing; standing, his body turns
    // freely with the character it follows.
    if (CRopeLink* link = rope->HeldLink()) link->angularModeRequest = mode == 1 ? 1 : 0;
    rope->body.flags &= ~CHeroRopePhysController::kSolverOff;
    rope->body.blockMask = 3;
}

// Switching off only clears the second hand's stick; the hold flags and the anchor stay as they
// are.
void CHeroRopeBehavior::SetLeftHandHold(bool on) {
    CHeroRope* rope = Rope();
    if (!rope || !rope->HeldLink()) return;
    if (on) {
        rope->flags &= ~CHeroRope::kHoldReleased;
        rope->flags |= CHeroRope::kHoldAnchored;
    }
    rope->flags &= ~CHeroRope::kSecondHandStick;
    if (on) rope->SetAnchor(CHeroRope::kAnchorLeftHand);
}

// ---- The swing ---------------------------------------------------------------------------------------

void CHeroRopeBehavior::StartSwing() {
    CHeroRope* rope = Rope();
    // Refused without a bound rope, with a link that is not attached yet, and during a light jump
    // that keeps its swing. EndLightJump therefore has to clear that flag before it calls this.
    if (!rope || !rope->IsBound() || (rope->link && !rope->link->attached) || (ropeFlags & kJumpKeepsSwing))
        return;
    ClearSwingState();
    ropeFlags |= kSwinging;
    const float angle = rope->GetSwingAngle();
    if (!(rope->body.flags & CHeroRopePhysController::kFreeSwing)) {
        // Without free swing he starts at rest from the end of an arc: the present angle becomes
        // the amplitude and the phase is -1 or 1. The side is then the one that leads across the
        // centre, 2 from -1 and 1 from 1.
        swingAmplitude = swingCurrentAmplitude = std::fabs(angle);
        Vec4 hold, axis;
        rope->GetRopeFrame(hold, axis);
        const Vec4& n = rope->wallNormal;
        if (n.x * axis.z - n.z * axis.x < 0.0f) {
            swingPhase = -1.0f;
            swingSide = 2;
        } else {
            swingPhase = 1.0f;
            swingSide = 1;
        }
        return;
    }
    const CHeroRopeActionsSetup& p = Params();
    const Vec4 v = rope->body.freeSwingVelocity;
    Mat44 bodyMatrix;
    rope->body.GetTransform(bodyMatrix);
    const float lateral = Vec4DotXYZ(bodyMatrix.r[0], v);
    const Vec4 hold = rope->GetHoldPoint();
    const float d =
        rope->HeldLink() ? SwingLength(Vec4SubXYZ(rope->HeldLink()->GetWorldPosition(), hold)) : 0.0f;
    swingAmplitude = 0.0f;
    // Turns the sideways speed into an angle. A speed of 2, a half duration of 1.2 and a distance
    // of 3 give 2 * 1.2 * 0.25 / 3 = 0.2 rad. At a distance near 0 the amplitude stays 0.
    if (d > 0.001f) swingAmplitude = std::fabs(lateral) * p.swingHalfDuration * 0.25f / d;
    while (swingAmplitude > 6.2831853f)
        swingAmplitude -= 6.2831853f;
    // Kept just below pi first, then within what the setup allows for this length of rope.
    swingAmplitude = std::min(swingAmplitude, 3.1405928f);
    swingAmplitude =
        std::min(swingAmplitude, p.GetSwingingMaxAngle(SwingLength(Vec4SubXYZ(rope->GetPivot(), hold))));
    swingCurrentAmplitude = swingAmplitude;
    // The amplitude may not be smaller than the angle he already has, or the arcsine below would
    // get an argument beyond 1.
    if (std::fabs(angle) > swingAmplitude) swingAmplitude = swingCurrentAmplitude = std::fabs(angle);
    // A swing without amplitude stands at its centre (no asin of 0 / 0).
    swingPhase = swingAmplitude < 1e-5f ? 0.0f : SafeAsin(angle / swingAmplitude) / kHalfPi;
    if (lateral > 0.0f) {
        swingPhase = 1.0f;
        swingSide = 1;
    } else {
        swingSide = 2;
    }
}

CHeroRopeBehavior::SwingInputs CHeroRopeBehavior::GatherSwingInputs(bool ignoreStick) const {
    SwingInputs in;
    const CHeroRope* rope = Rope();
    in.frameTime = GameFrameTime();
    if (!rope) return in;
    in.hold = rope->GetHoldPoint();
    in.pivot = rope->GetPivot();
    // On the first step the pivot counts as its own predecessor, so no movement is seen and the
    // amplitude is not scaled.
    in.previousPivot = lastSwingPivotSet ? lastSwingPivot : in.pivot;
    in.facing = rope->body.referenceFacing;
    rope->body.GetTransform(in.body);
    in.swingAngle = rope->GetSwingAngle();
    in.stickX = ignoreStick ? 0.0f : SwingStickX();
    Vec4 v{0, 0, 0, 0};
    rope->body.GetLinearVelocity(v);
    in.bodySpeed = SwingLength(v);
    in.blocked = (rope->body.flags & CHeroRopePhysController::kBlocked) != 0;
    return in;
}

void CHeroRopeBehavior::SwingStep(int32_t mode, Vec4& outVelocity, bool ignoreStick) {
    const SwingInputs in = GatherSwingInputs(ignoreStick);
    SwingStepWith(in, mode, outVelocity);
    // Stored only after the step, which compares the new pivot with the old one.
    lastSwingPivot = in.pivot;
    lastSwingPivotSet = true;
}

void CHeroRopeBehavior::SwingStepWith(const SwingInputs& in, int32_t mode, Vec4& outVelocity) {
    outVelocity = {0, 0, 0, 0};
    CHeroRopeActionsSetup& p = Params();
    const float dt = in.frameTime;
    // A frame of no time gives no velocity; further down the step divides by dt.
    if (!(dt > 0.0f)) return;
    // 1. Inputs.
    const Vec4 F = {-in.facing.x, -in.facing.y, -in.facing.z, 0.0f};
    const float p0 = swingPhase;
    // The angle is the amplitude times the sine of the phase, where -1 and 1 are the ends of the
    // arc and 0 its centre.
    const float theta0 = swingAmplitude * std::sin(p0 * kHalfPi);
    // The phase covers the 2 from end to end in one half duration: for 1.2 s that is about 1.67
    // per second.
    const float omega = p.swingHalfDuration > 0.0f ? 2.0f / p.swingHalfDuration : 0.0f;
    const float L = SwingLength(Vec4SubXYZ(in.hold, in.pivot));
    float limit = p.GetSwingingMaxAngle(L);
    float grip = p.GetFirstGripMaxAngle(L);
    const float alpha = in.swingAngle;
    const float s = in.stickX;
    float k = 1.0f;
    // On a rope longer than heightForMaxDist, k tells how much smaller the allowed angle has
    // become; 0.8 against 0.4 gives 2. Loss and gain are both divided by it, so the balance
    // between them stays the same.
    if (L > p.heightForMaxDist && limit > 0.00001f)
        k = std::max(p.GetSwingingMaxAngle(p.heightForMaxDist) / limit, 1.0f);
    // 2.
    const bool beforeCentre = (swingSide == 2 && theta0 < 0.0f) || (swingSide == 1 && theta0 > 0.0f);
    // With the stick within 0.001 of its centre neither is true, and the swing just decays.
    const bool along = IsAlongSwing(s);
    const bool against = IsAgainstSwing(s);
    // 3. A moving pivot scales the amplitude with the horizontal distance.
    if (HorizontalDistance(in.pivot, in.previousPivot) > 0.001f) {
        const float before = HorizontalDistance(in.hold, in.previousPivot);
        // Keeps the swing in proportion to its new reach: a hold point 1.0 away from the old pivot
        // and 1.2 from the new one raises the amplitude by a fifth.
        if (before > 0.0f) swingCurrentAmplitude *= HorizontalDistance(in.hold, in.pivot) / before;
    }
    // 4. Blocked after the centre: restarts from the wall.
    if (in.blocked && !beforeCentre) {
        if (along) {
            // Pushing on against the obstacle makes the distance reached the new horizontal limit:
            // with L = 4 and 0.3 rad that is about 1.18. Both limits are read again because this
            // changes them, and the limit holds until the next crossing of the centre.
            p.UpdateMaxHoriDist(std::fabs(L * std::sin(theta0)), L);
            limit = p.GetSwingingMaxAngle(L);
            grip = p.GetFirstGripMaxAngle(L);
            swingAmplitude = swingCurrentAmplitude = std::fabs(limit);
            swingPhase = alpha > 0.0f ? 1.0f : -1.0f;
        } else {
            StartSwing();
        }
    }
    // 5. The phase runs towards its side's end.
    const float end = swingSide == 2 ? 1.0f : -1.0f;
    // Read again here, since the blocked case above may have replaced the phase; p0 keeps the
    // value from the start of the step.
    const float start = swingPhase;
    float next = MoveTowards(start, end, omega * dt);
    // 6. Speed cap.
    const float holdDistance = L;
    // The arc covered by the hold point in this frame as a speed. At 12.5 the phase step is cut to
    // 10 / 12.5 = 0.8 of its size.
    const float delta =
        std::fabs(std::sin(next * kHalfPi) - std::sin(p0 * kHalfPi)) * swingAmplitude * holdDistance / dt;
    if (delta > kSwingSpeedCap) next = start + (next - start) * kSwingSpeedCap / delta;
    float stepScale = 1.0f;  // the brake's scale of the phase step
    // 7. Decay.
    if (limit > 0.001f) {
        // Small swings lose less: from half the limit upwards the loss is full, at 0.3 of the
        // limit it is 0.6, and it never drops below half.
        const float f = std::clamp(swingCurrentAmplitude / limit * 2.0f, 0.5f, 1.0f);
        // Loss and gain work on swingCurrentAmplitude, while the angle comes from swingAmplitude,
        // so the running half swing mostly keeps its shape until the centre is crossed.
        swingCurrentAmplitude = std::max(swingCurrentAmplitude - p.swingAngularLossSpeed / k * f * dt, 0.0f);
    } else {
        swingCurrentAmplitude = 0.0f;
    }
    // 8. Pump.
    float extra = 0.0f;  // the pump's extra phase step
    if (along) {
        float gain = std::fabs(s) * p.swingMaxGainSpeed / k;
        float rate = delta;
        if (beforeCentre) {
            // The pump is strongest at the end of the arc, where the target is 2, and fades to 1
            // at the centre.
            const float target = swingAmplitude > 0.00001f ? 1.0f + std::fabs(theta0 / swingAmplitude) : 1.0f;
            swingPumpGain = MoveTowards(swingPumpGain, target, kPumpRate * dt);
            if (swingAmplitude > 0.00001f) rate = target;
        } else {
            swingPumpGain = MoveTowards(swingPumpGain, 1.0f, kPumpRate * dt);
            // Below the first grip angle the amplitude is led up to that angle over two half
            // durations of steady pushing. The normal gain is set to 0 for this, so that the two
            // do not add up.
            if (grip > swingAmplitude) {
                const float t = std::clamp(swingPushTime / (p.swingHalfDuration * 2.0f), 0.0f, 1.0f);
                swingAmplitude = swingCurrentAmplitude = swingAmplitude + (grip - swingAmplitude) * t;
                gain = 0.0f;
                swingPushTime += dt;
            }
            // In the stick swing along the wall the gain stays between 0.5 and 1, so the pump can
            // only slow the phase: an angle of 0.1 with a grip angle of 0.4 gives 0.5.
            if (mode == 2 && grip > 0.00001f) {
                const float target = 2.0f * std::fabs(alpha) / grip;
                swingPumpGain = std::clamp(MoveTowards(swingPumpGain, target, kPumpRate * dt), 0.5f, 1.0f);
                rate = target;
            }
        }
        if (std::fabs(gain) > 0.001f) {
            // One frame adds the smaller of the gain and rate * dt, and the sum is then held
            // within the limit.
            swingCurrentAmplitude =
                MoveTowards(swingCurrentAmplitude, swingCurrentAmplitude + std::fabs(gain), rate * dt);
            swingCurrentAmplitude = std::clamp(swingCurrentAmplitude, 0.0f, std::max(limit, 0.0f));
        }
        // Below a gain of 1 this is negative and holds the phase back. After a brake has set the
        // gain to 0, the swing therefore gathers speed again gradually instead of leaping off.
        extra = omega * (swingPumpGain - 1.0f) * dt;
    } else {
        // Letting go of the push restarts the build-up towards the first grip angle.
        swingPushTime = 0.0f;
    }
    // 9. Brake.
    if (against) {
        // From a phase of about 0.71 outwards the swing is about to turn by itself, so the brake
        // only marks its flag.
        if (std::fabs(std::sin(next * kHalfPi)) >= 0.9f) {
            ropeFlags |= kSwingBraked;
        } else {
            float b = kDefaultBrakeTime;
            if (p.resolved && p.swingBrakeDuration) b = p.swingBrakeDuration->EvaluateAt(swingBodySpeed);
            // The harder the stick is held against the swing the shorter the brake: 0.5 s at full
            // stick, 1 s at half. The stick is never 0 here, because IsAgainstSwing asks for more
            // than 0.001.
            const float time = b / std::fabs(s);
            if (time > 0.00001f) swingBrake = MoveTowards(swingBrake, 1.0f, dt / time);
            stepScale = 1.0f - swingBrake;
            if (1.0f - swingBrake >= 0.001f) {
                ropeFlags |= kSwingBraked;
                swingPumpGain = 0.0f;
            } else {
                const float theta = std::sin(next * kHalfPi) * swingAmplitude;
                if (beforeCentre) {
                    // Braked before the centre he turns back outwards, so he is given room beyond
                    // his present angle: 0.2 rad makes 0.3, as far as the limit allows.
                    swingAmplitude = std::clamp(std::fabs(theta) * 1.5f, 0.001f, std::max(limit, 0.001f));
                    swingCurrentAmplitude = swingAmplitude;
                    next =
                        swingAmplitude > 0.001f
                            ? SafeAsin(std::clamp(theta, -swingAmplitude, swingAmplitude) / swingAmplitude) /
                                  kHalfPi
                            : 0.0f;
                } else {
                    swingCurrentAmplitude = std::fabs(theta);
                    // The braked angle against the amplitude being built: the phase keeps its sign.
                    const float a = std::max(swingAmplitude, std::fabs(theta));
                    next = a > 0.00001f ? SafeAsin(theta / a) / kHalfPi : 0.0f;
                }
                swingBrake = 0.0f;
                swingPumpGain = 0.0f;
                ropeFlags |= kSwingBraked;
                // A completed brake turns the swing round, and the next one has to build up from 0
                // again.
                swingSide = swingSide == 1 ? 2 : 1;
                stepScale = 0.0f;
                extra = 0.0f;
                swingPhase = next;
                next = swingPhase;
            }
        }
    } else {
        // Remembered only while he is not braking, so the brake curve is read at the speed he had
        // before and its duration does not shift as he slows down.
        swingBodySpeed = in.bodySpeed;
        if (swingBrake != 0.0f) {
            // The flag is still set only in the first frame after the stick was let go. The part
            // of the brake reached then takes its share of the amplitude: 0.6 at an angle of 0.2
            // with half a brake becomes 0.4, and the phase is solved again to keep the angle.
            if (ropeFlags & kSwingBraked) {
                const float signedAngle = std::sin(next * kHalfPi) * swingAmplitude;
                const float a = std::fabs(signedAngle);
                swingAmplitude = swingCurrentAmplitude =
                    swingBrake >= 1.0f ? a : swingAmplitude + (a - swingAmplitude) * swingBrake;
                if (swingAmplitude > 0.00001f) next = SafeAsin(signedAngle / swingAmplitude) / kHalfPi;
            } else {
                stepScale = 1.0f - swingBrake;
            }
            // The rest of the brake fades at 2 per second, so a nearly full one is gone after
            // about 0.5 s; meanwhile it goes on slowing the phase.
            swingBrake = MoveTowards(swingBrake, 0.0f, 2.0f * dt);
        }
        ropeFlags &= ~kSwingBraked;
    }
    // The phase step (scaled by the brake) and the pump's extra step, without passing the side's end.
    if (stepScale != 1.0f) next = start + (next - start) * stepScale;
    if (extra != 0.0f) {
        const float endNow = swingSide == 2 ? 1.0f : -1.0f;
        // The extra step follows the direction of the side, so it is added for side 2 and
        // subtracted for side 1, and stops at the end of the arc.
        next = endNow > 0.0f ? std::min(next + extra, 1.0f) : std::max(next - extra, -1.0f);
    }
    swingPhase = std::clamp(next, -1.0f, 1.0f);
    // 10. Centre crossing.
    if ((p0 < 0.0f && swingPhase > 0.0f) || (p0 > 0.0f && swingPhase < 0.0f)) {
        // The reach limit set by an obstacle applies to one side only and ends here, so the limit
        // is read again without it.
        p.maxHoriDistOverride = -1.0f;
        limit = p.GetSwingingMaxAngle(L);
        swingCurrentAmplitude = std::min(swingCurrentAmplitude, limit);
        // The built-up amplitude is taken over at the centre, where the angle is close to 0
        // whatever the amplitude, so he is not jerked sideways.
        swingAmplitude = swingCurrentAmplitude;
    }
    // 11. Output: the hold point d below the pivot, turned out by theta about the negated reference facing;
    // the body keeps its offset from the hold point (its centre hangs below the hand, not at it).
    const float theta = swingAmplitude * std::sin(swingPhase * kHalfPi);
    const float fl = SwingLength(F);
    if (fl > 0.0f) {
        const Vec4 axis = Vec4Scale(F, 1.0f / fl);
        const Mat44 R = Mat44FromAxisAngle(axis, theta);
        Mat44 target = Mat44Mul(in.body, R);
        const Vec4 down = Vec4MulMat44({0, -L, 0, 0}, R);
        const Vec4 hold = {in.pivot.x + down.x, in.pivot.y + down.y, in.pivot.z + down.z, 1.0f};
        target.r[3] = {in.body.r[3].x + hold.x - in.hold.x, in.body.r[3].y + hold.y - in.hold.y,
                       in.body.r[3].z + hold.z - in.hold.z, 1.0f};
        // The step aims from the body's actual pose at the pendulum's place, so a deviation is
        // made good in the next step instead of adding up. A zero facing skips this and leaves the
        // velocity at 0.
        PhysComputeVelocityToTarget({0, 0, 0, 1}, target, in.body, dt, &outVelocity, nullptr);
        outVelocity.w = 0.0f;
    }
    // 12. The end of a half swing.
    if (mode != 2) {
        if (std::fabs(swingPhase) > 0.999f) {
            // At the far end with a real angle this half swing is complete, and a later StartSwing
            // can take the next from the angle reached. At any other end only the side changes.
            // Mode 2 skips this, as the stick swing has its own end.
            if ((swingSide == 2 && theta > 0.001f) || (swingSide == 1 && theta < -0.001f))
                ropeFlags &= ~kSwinging;
            else
                swingSide = swingSide == 1 ? 2 : 1;
        }
        if (!ShouldKeepSwinging()) {
            // What is left of the amplitude is cut by the share already braked.
            swingCurrentAmplitude = swingAmplitude = (1.0f - swingBrake) * swingCurrentAmplitude;
            ropeFlags &= ~kSwinging;
        }
    }
}

bool CHeroRopeBehavior::ShouldKeepSwinging() const {
    const CHeroRope* rope = Rope();
    if (!rope) return false;
    float a;
    const bool swinging = ropeFlags & kSwinging;
    if (swinging) {
        if (1.0f - swingBrake < 0.001f) return false;
        if (std::fabs(SwingStickX()) > 0.001f) return true;
        a = swingAmplitude;
    } else {
        a = std::fabs(rope->GetSwingAngle());
    }
    const float d = SwingLength(Vec4SubXYZ(rope->GetPivot(), rope->GetHoldPoint()));
    if (!swinging) return d * a > 0.5f;
    return d * a > 0.3f || a > kTwoDegrees;
}

float CHeroRopeBehavior::GetSwingArcSpeed() const {
    const CHeroRope* rope = Rope();
    const float half = Params().swingHalfDuration;
    if (!rope || !(half > 0.0f)) return 0.0f;
    // The mean speed over one half swing, from end to end: an amplitude of 0.5, a length of 4 and
    // 2 s give 2.
    return 2.0f * swingCurrentAmplitude * SwingLength(Vec4SubXYZ(rope->GetPivot(), rope->GetHoldPoint())) /
           half;
}

// Side 2 runs the phase up to 1 and side 1 down to -1, so a positive stick goes with side 2 and
// against side 1.
bool CHeroRopeBehavior::IsAgainstSwing(float x) const {
    return (swingSide == 2 && x < -0.001f) || (swingSide == 1 && x > 0.001f);
}

bool CHeroRopeBehavior::IsAlongSwing(float x) const {
    return (swingSide == 2 && x > 0.001f) || (swingSide == 1 && x < -0.001f);
}

bool CHeroRopeBehavior::WantsStickSwing() const {
    const CHeroRope* rope = Rope();
    return !(ropeFlags & kStickSwing) && rope && (rope->flags & CHeroRope::kAtWall) &&
           std::fabs(SwingStickX()) > 0.3f;
}

void CHeroRopeBehavior::StartStickSwing() {
    CHeroRope* rope = Rope();
    const float stick = SwingStickX();
    // A swing already under way keeps its phase and amplitude; only the lean, the mask and the
    // flag are set.
    if (!(ropeFlags & kSwinging)) {
        ClearSwingState();
        ropeFlags |= kSwinging;
        const float L = rope ? SwingLength(Vec4SubXYZ(rope->GetPivot(), rope->GetHoldPoint())) : 0.0f;
        const float g = Params().GetFirstGripMaxAngle(L);
        const float alpha = rope ? rope->GetSwingAngle() : 0.0f;
        // Begins at the angle he hangs at: 0.2 rad with a grip angle of 0.4 gives asin(0.5), a
        // phase of one third.
        swingPhase = g >= 0.001f ? SafeAsin(alpha / g) / kHalfPi : 0.0f;
        swingSide = stick > 0.0f ? 2 : 1;
        swingAmplitude = swingCurrentAmplitude = std::max(std::fabs(alpha), g);
        swingPumpGain = 0.0f;
    }
    // The lean is the direction UpdateStickSwing compares later sticks with, so it has to be set
    // before the first update.
    stickLean = stick * 4.0f;
    if (rope) rope->body.blockMask = 11;
    ropeFlags |= kStickSwing;
}

void CHeroRopeBehavior::StopStickSwing() {
    if (!(ropeFlags & kStickSwing)) return;
    ClearSwingState();
    if (CHeroRope* rope = Rope()) rope->body.blockMask = 3;
    ropeFlags &= ~kStickSwing;
}

void CHeroRopeBehavior::UpdateStickSwing(bool& stopped, bool& weak) {
    stopped = weak = false;
    CHeroRope* rope = Rope();
    if (!rope) return;
    const float dt = GameFrameTime();
    const float g = HeldLinkFeed() * 1000.0f;
    const float target = g <= 0.0f ? 2.0f : g >= 2.0f ? 0.0f : 2.0f - g;
    stickGain = MoveTowards(stickGain, target, 5.0f * dt);
    Vec4 hold, axis;
    rope->GetRopeFrame(hold, axis);
    rope->body.AddPendingLinearVelocity(Vec4Scale(axis, -stickGain));
    const float s = SwingStickX() * 4.0f;
    // The product with the last lean drops to 0 when the stick is released and below it when the
    // stick is reversed: a lean of 2 and a stick of -0.5 give -4. Either way the swing along the
    // wall stops.
    if (stickLean * s <= 0.001f) {
        stopped = true;
        return;
    }
    const Vec4 push = StickSwingPush(s);
    rope->body.AddPendingLinearVelocity(push);
    if (std::fabs(s) > 0.0f) stickLean = s;
    weak = SwingLength(push) < 0.5f || (rope->body.flags & CHeroRopePhysController::kBlocked);
}

Vec4 CHeroRopeBehavior::StickSwingPush(float s) {
    CHeroRope* rope = Rope();
    if (!rope) return {0, 0, 0, 0};
    Vec4 hold, D;
    rope->GetRopeFrame(hold, D);
    // At right angles to both the rope and the wall's normal, this runs along the wall. It is
    // scaled to the length s, whose sign picks the direction.
    const Vec4 side = Vec3Cross(D, rope->wallNormal);
    const float sl = SwingLength(side);
    Vec4 push = sl > 0.0f ? Vec4Scale(side, s / sl) : Vec4{0, 0, 0, 0};
    push.w = 0.0f;
    const bool below = push.y < 0.0f;
    const float L = SwingLength(Vec4SubXYZ(rope->GetPivot(), hold));
    const float g = Params().GetFirstGripMaxAngle(L);
    const float alpha = rope->GetSwingAngle();
    if (s != 0.0f) {
        const VoskarEntity* hero = Hero();
        // The input's reference frame is the identity: its X axis against the hero's.
        const bool towardsRight = hero && hero->inputConfig && hero->worldMatrix.r[0].x > 0.0f;
        const bool towardsLeft = hero && hero->inputConfig && hero->worldMatrix.r[0].x < 0.0f;
        // Within the first grip angle, or on the way down, the pendulum decides and SwingStep
        // overwrites the push.
        if (std::fabs(alpha) <= g || (g > 0.0f && below)) {
            SwingStep(2, push, false);
        } else if ((towardsRight && alpha < -(g + 0.001f)) || (towardsLeft && alpha > g + 0.001f)) {
            const float m = 2.0f * g + 0.001f;
            const float a = std::fabs(alpha);
            // Beyond the grip angle he is pushed back, harder the farther out he is: with g = 0.4
            // and an angle of 0.6 the factor is about 0.35, between 0.2 at g and 0.5 at twice g.
            const float f = a <= g ? 0.2f : a >= m ? 0.5f : 0.2f + 0.3f * (a - g) / (m - g);
            push = Vec4Scale(push, -f);
            swingAmplitude = swingCurrentAmplitude = std::max(alpha, g);
        } else {
            push = {0, 0, 0, 0};
        }
    }
    if (!below) {
        // A push that does not lead downwards may not carry him past the grip angle within a
        // frame: with an arc of 0.02 left and a reach of 0.04 it is halved.
        const float arc = L * std::fabs(std::fabs(alpha) - g);
        const float dt = GameFrameTime();
        const float reach = SwingLength(push) * dt;
        if (reach > arc && reach > 0.0f) push = Vec4Scale(push, arc / reach);
    }
    return push;
}

bool CHeroRopeBehavior::TryJumpOff(bool allowed) {
    CHeroRope* rope = Rope();
    if (!rope || !allowed) return false;
    const bool swinging = ropeFlags & kSwinging;
    if (!(rope->flags & CHeroRope::kAtWall) && !swinging) return false;
    const bool leaveKey = g_GameConfig.HeroRope.UseLeaveKeyForJumpOuts;
    if (!JumpOffTriggered(leaveKey)) return false;
    const float t =
        Params().GetFirstGripMaxAngle(SwingLength(Vec4SubXYZ(rope->GetPivot(), rope->GetHoldPoint())));
    // In a swing the jump key works only near the ends of the arc. Heading for -1 he must be at
    // -0.5 or beyond, or still at 0.7 or more; side 2 is the mirror image. The leave keys are
    // exempt from this.
    if (t >= 0.001f && swinging && !leaveKey) {
        if (swingSide == 1) {
            if (swingPhase > -0.5f && swingPhase < 0.7f) return false;
        } else if (swingSide == 2) {
            if (swingPhase > -0.7f && swingPhase < 0.5f) return false;
        } else {
            return false;
        }
    }
    const float stick = SwingStickX();
    if (!(std::fabs(stick) > 0.5f)) return false;
    float direction = stick;
    // In a timed swing the phase gives the direction and the stick has to agree: a phase of -0.8
    // with the stick at -0.9 asks for 23, while a stick of 0.9 refuses the jump. In the other
    // cases the stick alone decides.
    if (!(t < 0.001f || !swinging || leaveKey)) {
        direction = swingPhase;
        if (!(swingPhase * stick > 0.0f)) return false;
    }
    HandOver(MakeClassCode("HRPF"), -1, direction < 0.0f ? 23 : 24);
    return true;
}

// ---- The light jump ------------------------------------------------------------------------------------

float CHeroRopeBehavior::LightJumpSpeed(float time, float amplitude, float duration) {
    if (!(duration > 0.0f)) return 0.0f;
    // A constant deceleration that brings him back to where he began. With an amplitude of 1.5
    // over 1 s the speed starts at 6, is 0 at 0.5 s, when he is 1.5 out, and ends at -6.
    const float a = -8.0f * amplitude / (duration * duration);
    return -0.5f * a * duration + a * time;
}

float CHeroRopeBehavior::LightJumpProgress() const {
    if (!(jumpMotionEnd > 0.0f)) return 0.0f;
    // The factor completes the progress at 80 percent of the motion; 0.5 is reached at 40 percent.
    // Before the launch it is 0.
    return std::clamp(jumpMotionTime / jumpMotionEnd * 1.25f, 0.0f, 1.0f);
}

void CHeroRopeBehavior::StartLightJump() {
    jumpTime = jumpAirTime = jumpSwingPush = jumpReturnSpeed = jumpBlend = 0.0f;
    lightJumpGetDownSpeed = 0.0f;
    // An end of 0 is what tells UpdateLightJump to launch the motion.
    jumpMotionTime = jumpMotionEnd = jumpMotionAmplitude = 0.0f;
    ropeFlags &= ~(kJumpLaunched | kJumpStickSteer | kJumpLeaveRequested | kJumpKeepsSwing);
    // Cleared just above and set anew only for a running swing; while it is set, StartSwing leaves
    // that swing untouched.
    if (ropeFlags & kSwinging) ropeFlags |= kJumpKeepsSwing;
    if (CActorAnimDriver* driver = OwnerDriver())
        driver->SetFrameFloat("$_MainBlendInLightJumpWithJump", 1.0f);
}

// Takes him off the wall for the flight; EndLightJump takes back the solver flag, the probe
// override, the locked hold and the turn rate. From here on jumpAirTime counts.
void CHeroRopeBehavior::LightJumpTakeOff() {
    CHeroRope* rope = Rope();
    if (rope) {
        CHeroRopePhysController& body = rope->body;
        body.flags &= ~(CHeroRopePhysController::kBlocked | CHeroRopePhysController::kWallContact);
        body.flags |= CHeroRopePhysController::kSolverOff | CHeroRopePhysController::kProbeReachOverride;
        body.probeReachOverride = 0.0f;
        rope->flags &= ~CHeroRope::kAtWall;
        rope->turnRate = 0.0f;
        rope->flags |= CHeroRope::kLockedHold;
    }
    ropeFlags |= kLightJump;
}

void CHeroRopeBehavior::EndLightJump() {
    if (CHeroRope* rope = Rope()) {
        rope->body.flags &=
            ~(CHeroRopePhysController::kProbeReachOverride | CHeroRopePhysController::kSolverOff);
        rope->body.blockMask = 3;
        rope->flags |= CHeroRope::kHangRequested;
        rope->flags &= ~CHeroRope::kLockedHold;
        rope->turnRate = CHeroRope::kTurnRate;
    }
    // kJumpKeepsSwing has to be gone before StartSwing runs, or it would refuse.
    ropeFlags &= ~(kJumpLaunched | kJumpKeepsSwing | kLightJump);
    if (ropeFlags & kJumpAway) {
        StartSwing();
        ropeFlags &= ~kJumpAway;
    }
}

void CHeroRopeBehavior::UpdateLightJump() {
    CHeroRope* rope = Rope();
    if (!rope || !rope->HeldLink() || !rope->body.IsActive()) return;
    const float dt = GameFrameTime();
    jumpTime += dt;
    if (ropeFlags & kLightJump) jumpAirTime += dt;
    // The launch: the motion starts at once and runs its duration.
    const CHeroRopeActionsSetup& params = Params();
    // In the launch frame the motion's time stays 0, so the first push has the full starting
    // speed.
    if (!(jumpMotionEnd > 0.0f)) {
        jumpBlend = 1.0f;
        jumpMotionAmplitude = params.jumpBackMaxAmplitude;
        jumpMotionEnd = params.jumpBackMaxDuration;
        jumpMotionTime = 0.0f;
        // The last step is cut so that the time ends exactly on the duration.
        ropeFlags |= kJumpLaunched;
    } else if (const float step = std::min(dt, jumpMotionEnd - jumpMotionTime); step > 0.00001f) {
        jumpMotionTime += step;
    }
    // Away from the wall at right angles to the rope, in the plane of the rope and the wall's normal.
    Vec4 hold, axis;
    rope->GetRopeFrame(hold, axis);
    Vec4 side = Vec3Cross(axis, rope->wallNormal);
    const float sl = SwingLength(side);
    side = sl > 0.001f ? Vec4Scale(side, 1.0f / sl) : Vec4{0, 0, 1, 0};
    // The two cross products leave the part of the wall's normal that is at right angles to the
    // rope. When rope and normal are parallel there is no such side, and the z axis stands in.
    Vec4 away = Vec3Cross(side, axis);
    away.w = 0.0f;
    // After the motion its time rests at the end, so the speed stays at its most negative and goes
    // on driving him towards the wall.
    const Vec4 v = Vec4Scale(away, LightJumpSpeed(jumpMotionTime, jumpMotionAmplitude, jumpMotionEnd));
    rope->body.AddPendingLinearVelocity(v);
    // Once the motion is over the wall solver takes him back to the wall.
    if (jumpAirTime > jumpMotionEnd) {
        rope->body.flags &= ~CHeroRopePhysController::kSolverOff;
        rope->body.blockMask = 3;
    }
    // If the wall has not been regained 0.3 s after the motion, the sequence is ended as if its
    // clip had run out. That may change the state, so nothing more is pushed in this frame.
    if (jumpAirTime > jumpMotionEnd + 0.3f && !(rope->flags & CHeroRope::kAtWall)) {
        OnSequenceEnd(false);
        return;
    }
    // Down the rope, keeping it taut (the rope keeps no feed for its links: the full push).
    const float g = HeldLinkFeed() * 1000.0f;
    const float target = g <= 0.0f ? 6.0f : g >= 6.0f ? 0.0f : 6.0f - g;
    stickGain = MoveTowards(stickGain, target, 20.0f * dt);
    rope->body.AddPendingLinearVelocity(Vec4Scale(axis, -stickGain));
    // From 40 percent of the motion on, a press of the jump key is noted as a flag; the jump
    // itself is not started here.
    if (LightJumpProgress() >= 0.5f && JumpOffTriggered(false)) ropeFlags |= kJumpLeaveRequested;
}
