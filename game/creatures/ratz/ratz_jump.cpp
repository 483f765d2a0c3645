/*
 * Plans ballistic leaps and spits: it picks a flight time from the horizontal distance and a
 * vertical quadratic, then derives the launch velocity that covers the distance in that time. A
 * leap keeps its plan in the CRatzJump, where GetPosition and GetVelocity step it forward, and
 * falls back to a fixed flight time when no plan works. CRatzSpit::SolveAim does similar sums but
 * stores nothing and reports failure instead. Both take gravity from CRatzJump::s_Gravity, and the
 * time equations treat it as pulling straight down y.
 */
#include "game/creatures/ratz/ratz_jump.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/kit/kit_convert.h"
#include "engine/physics/oxphys.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/motions/curve.h"
#include "game/objects/resource.h"
#include "game/resources/banks/finders.h"

namespace {

// The fall phase a leap keeps when it is long enough for a rise before it.
constexpr float kLastPhase = 0.15f;
// The flight a leap falls back to when its plan has no sound answer (no gravity, no speed, no distance).
constexpr float kFallbackFlight = 0.3f;
// Used to time the flight in PlanToPoint; the actual launch velocity is derived from that time
// afterwards.
constexpr float kPointLaunchSpeed = 3.5f;

Vec4 JumpDefaultGravity() {
    kit::World* world = oxPhysController::ManagerWorld();
    if (!world) return {0, -9.81f, 0, 0};
    return PhysFromKit(world->GetGravity(), 0);
}

float JumpLength3(const Vec4& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// The phases of a flight of t: a rise and the last 0.15 s of fall, or all fall when it is shorter.
void JumpSplitPhases(CRatzJump& jump, float t) {
    // The phases add up to t: 0.55 gives 0.4 and 0.15, and 0.1 gives 0 and 0.1.
    if (t > kLastPhase) {
        jump.firstPhase = t - kLastPhase;
        jump.lastPhase = kLastPhase;
    } else {
        jump.firstPhase = 0.0f;
        jump.lastPhase = t;
    }
}

// From `start` to `end` under `g` over T (T > 0); a zero gravity leaves no NaN in the time to stop.
void JumpSetUpMotion(CAcceleratedMotion& motion, const Vec4& g, const Vec4& start, const Vec4& end, float T) {
    const Vec4 a = {g.x, g.y, g.z, 0.0f};
    const Vec4 d = {end.x - start.x, end.y - start.y, end.z - start.z, 0.0f};
    StartAcceleratedMotion(motion, a, d, T, true);
    const float ga = JumpLength3(a);
    // Reads startVelocity, so it must follow StartAcceleratedMotion. A launch at 4.905 under 9.81
    // gives 0.5 s.
    motion.timeToStop = ga > 0.0f ? JumpLength3(motion.startVelocity) / ga : 0.0f;
}

// The roots of a t^2 + b t + c = 0 (a linear equation when a is 0); false without a real one.
bool JumpRoots(float a, float b, float c, float& small, float& large) {
    if (a == 0.0f) {
        if (b == 0.0f) return false;
        small = large = -c / b;
        return std::isfinite(small);
    }
    const float disc = b * b - 4.0f * a * c;
    if (disc < 0.0f) return false;
    const float root = std::sqrt(disc);
    float r0 = (-b - root) / (2.0f * a);
    float r1 = (-b + root) / (2.0f * a);
    // A negative a, as PlanToPoint passes, yields the roots in reverse. With a = -4.905, b = 3.5
    // and c = 0 they come out as 0.714 and 0, and the swap makes small 0.
    if (r0 > r1) std::swap(r0, r1);
    small = r0;
    large = r1;
    return true;
}

// The fallback of a plan that has no sound answer: the phases of 0.3 s and no motion.
void JumpFallBack(CRatzJump& jump) {
    // Writes the times alone; motion, the points and planned stay as they were.
    jump.flightTime = kFallbackFlight;
    JumpSplitPhases(jump, kFallbackFlight);
}

}  // namespace

Vec4 (*CRatzJump::s_Gravity)() = &JumpDefaultGravity;

// Ends the motion but keeps the phase times, the flags and the tag. The state is set after the
// reset so that the reset cannot overwrite it.
void CRatzJump::Stop() {
    ResetAcceleratedMotion(motion);
    motion.state = kMotionHolding;
    startPoint = aimPoint = {0, 0, 0, 0};
}

void CRatzJump::Reset() {
    Stop();
    active = 0;
    firstPhase = lastPhase = flightTime = kRatzJumpUnset;
    planned = second = 0;
    vector = {0, 0, 0, 0};
    factor = 1.0f;
}

// The speed serves to time the flight, and the launch velocity is then fitted to that time, so its
// length can differ from speed. On a fallback outAim, outVelocity and planned are not written, so
// callers must give them values first.
void CRatzJump::PlanIntercept(const Vec4& start, const Vec4& target, const Vec4& targetVelocity, float speed,
                              float tagValue, Vec4& outAim, Vec4& outVelocity, bool plannedFlag) {
    tag = tagValue;
    active = 1;
    firstPhase = 0.4f;
    lastPhase = kLastPhase;
    flightTime = 0.55f;
    const Vec4 g = s_Gravity ? s_Gravity() : Vec4{0, -9.81f, 0, 0};
    const float gLength = JumpLength3(g);
    const Vec4 d = {target.x - start.x, target.y - start.y, target.z - start.z, 0.0f};
    const float hLength = std::sqrt(d.x * d.x + d.z * d.z);
    // The negated comparisons also catch NaN.
    if (!(gLength > 0.0f) || !(speed > 0.0f) || (hLength < 0.001f && std::fabs(d.y) < 0.001f)) {
        JumpFallBack(*this);
        return;
    }
    float t0 = 0.0f;
    if (hLength >= 0.001f) {
        const float uLength =
            std::sqrt(targetVelocity.x * targetVelocity.x + targetVelocity.z * targetVelocity.z);
        float closing = speed;
        if (uLength > 0.001f) {
            // h/|h| . u/|u| times |u|: the target's speed away from the start.
            closing = speed - (d.x * targetVelocity.x + d.z * targetVelocity.z) / hLength;
        }
        // A target that cannot be caught is timed as if it stood still; SolveAim refuses that
        // case.
        t0 = closing > 0.0f ? hLength / closing : hLength / speed;
    }
    const float vertical = d.y < 0.0f ? -speed : speed;
    float small = 0.0f, large = 0.0f, t1 = 0.0f;
    // Solves speed * t - g * t * t / 2 = the target's height at t, and takes the earliest time
    // that is not negative. At speed 5 and g 9.81, a still target 1 above gives 0.273 and 0.746,
    // so 0.273; one 1 below gives -1.19 and 0.171, so 0.171. Without a real root t1 stays 0 and
    // the horizontal time decides.
    if (JumpRoots(0.5f * gLength, targetVelocity.y - vertical, d.y, small, large))
        t1 = small >= 0.0f ? small : large;
    const float t = std::max(t1, t0);
    if (!(t > 0.0f) || !std::isfinite(t)) {
        JumpFallBack(*this);
        return;
    }
    flightTime = t;
    JumpSplitPhases(*this, t);
    const Vec4 aim = {target.x + targetVelocity.x * t, target.y + targetVelocity.y * t,
                      target.z + targetVelocity.z * t, target.w};
    JumpSetUpMotion(motion, g, start, aim, t);
    startPoint = start;
    aimPoint = aim;
    outAim = aim;
    outVelocity = motion.startVelocity;
    planned = plannedFlag ? 1 : 0;
}

// Plans a leap to a fixed point. The start and aim points are stored before the fallbacks, so
// unlike in PlanIntercept they are set even when no motion is.
void CRatzJump::PlanToPoint(const Vec4& start, const Vec4& target, float tagValue) {
    tag = tagValue;
    active = 1;
    firstPhase = 0.4f;
    lastPhase = kLastPhase;
    flightTime = 0.55f;
    startPoint = start;
    aimPoint = target;
    const Vec4 d = {target.x - start.x, target.y - start.y, target.z - start.z, 0.0f};
    const Vec4 g = s_Gravity ? s_Gravity() : Vec4{0, -9.81f, 0, 0};
    const float gLength = JumpLength3(g);
    if (std::fabs(d.x) < 1e-5f && std::fabs(d.y) < 1e-5f && std::fabs(d.z) < 1e-5f) {
        JumpFallBack(*this);
        return;
    }
    if (!(gLength > 0.0f)) {
        JumpFallBack(*this);
        return;
    }
    // Allows 0.1 s per unit of horizontal distance, which keeps the horizontal speed under 10.
    const float tMin = 0.1f * std::sqrt(d.x * d.x + d.z * d.z);
    const float vertical = d.y < 0.0f ? -kPointLaunchSpeed : kPointLaunchSpeed;
    float small = 0.0f, large = 0.0f, t1 = 0.0f;
    // The larger root is the way down onto the target: on level ground 0.714 rather than 0. A
    // target more than about 0.62 up is out of reach at 3.5 and has no root, so tMin decides.
    if (JumpRoots(-0.5f * gLength, vertical, -d.y, small, large)) t1 = std::max(small, large);
    const float t = std::max(t1, tMin);
    JumpSplitPhases(*this, t);
    // The phases share t while the motion lasts 0.2 s longer. That margin also keeps the duration
    // above zero for a target straight overhead, where t can be 0.
    flightTime = t + 0.2f;
    JumpSetUpMotion(motion, g, start, target, flightTime);
    planned = 1;
}

// Not a plain getter: it advances the motion by dt, and so does GetVelocity, so calling both moves
// the leap on twice. With a time that is not finite, out is left untouched.
void CRatzJump::GetPosition(Vec4& out, float dt) {
    if (!std::isfinite(motion.time) || !std::isfinite(motion.endTime)) return;
    StepAcceleratedMotion(motion, dt, dt);
    // The motion holds the displacement from the start, not a world position.
    out = {startPoint.x + motion.position.x, startPoint.y + motion.position.y,
           startPoint.z + motion.position.z, startPoint.w};
}

void CRatzJump::GetVelocity(Vec4& out, float dt) {
    if (!std::isfinite(motion.time) || !std::isfinite(motion.endTime)) return;
    StepAcceleratedMotion(motion, dt, dt);
    out = motion.velocityEstimate;
}

// ---- Spit -----------------------------------------------------------------------------------------------

void CRatzSpit::Load(CResourceBank* owner, const oxXMBNode& node) {
    fxOrigin.ReadChoice(owner, node.GetChildByName("FXOrigin"));
    enableLight = ReadPropertyBool(node, "EnableLight", 1) != 0;
    lightCurveId = ReadPropertyU64(node, "LightIntensityCurve");
    // Stays null until Init looks the curve up by its id, so Init has to follow Load.
    lightCurve = nullptr;
    animationPitch = XmbReadFloat(node, "AnimationPitch", 1.0f);
    spitAmplitude = XmbReadFloat(node, "SpitAmplitude", 0.1f);
    gravityFakeFactor = XmbReadFloat(node, "GravityFakeFactor", 0.1f);
    originWord = 0;
}

void CRatzSpit::Init(CResourceBank* bank) {
    fxOrigin.Resolve(bank);
    originWord = 0;
    lightCurve = static_cast<CCurve*>(FindCurve(bank, lightCurveId));
    working0 = 0.0f;
    working1 = 1.0f;
    working2 = -1.0f;
}

// Writes its outputs on success alone, so a caller's earlier aim survives a failure.
bool CRatzSpit::SolveAim(const Vec4& start, const Vec4& target, const Vec4& targetVelocity, float speed,
                         float gravityFactor, Vec4& outAim, Vec4& outVelocity, float* outTime) {
    if (!(speed > 0.0f)) return false;
    const Vec4 g = CRatzJump::s_Gravity ? CRatzJump::s_Gravity() : Vec4{0, -9.81f, 0, 0};
    const float gLength = JumpLength3(g);
    const Vec4 d = {target.x - start.x, target.y - start.y, target.z - start.z, 0.0f};
    const float L = std::sqrt(d.x * d.x + d.z * d.z);
    float t0 = 0.0f;
    if (L >= 0.001f) {
        const float uLength =
            std::sqrt(targetVelocity.x * targetVelocity.x + targetVelocity.z * targetVelocity.z);
        float closing = speed;
        if (uLength > 0.001f) closing = speed - (d.x * targetVelocity.x + d.z * targetVelocity.z) / L;
        if (closing <= 0.0f) return false;
        t0 = L / closing;
    }
    const float vertical = d.y < 0.0f ? -speed : speed;
    float small = 0.0f, large = 0.0f;
    // A gravityFactor of 0 makes the equation linear, which JumpRoots handles.
    if (!JumpRoots(0.5f * gLength * gravityFactor, targetVelocity.y - vertical, d.y, small, large))
        return false;
    float root;
    // Prefers the root nearest the horizontal time, so height and distance are met together: with
    // roots 0.27 and 0.75 and t0 at 0.6, it takes 0.75.
    if (small < 0.0f)
        root = large;
    else
        root = std::fabs(large - t0) < std::fabs(small - t0) ? large : small;
    const float t = std::max(root, t0);
    // A flight of no time (no distance and a root at 0) has no launch velocity.
    if (!(t > 0.0f) || !std::isfinite(t)) return false;
    const Vec4 aim = {target.x + targetVelocity.x * t, target.y + targetVelocity.y * t,
                      target.z + targetVelocity.z * t, target.w};
    const Vec4 a = {g.x * gravityFactor, g.y * gravityFactor, g.z * gravityFactor, 0.0f};
    // Solves start + v * t + a * t * t / 2 = aim for v, with the same scaled gravity as the root
    // above.
    const Vec4 v = {(aim.x - start.x - 0.5f * a.x * t * t) / t, (aim.y - start.y - 0.5f * a.y * t * t) / t,
                    (aim.z - start.z - 0.5f * a.z * t * t) / t, (aim.w - start.w) / t};
    const float v2 = v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w;
    // Accepts a launch up to about 1.41 times speed, the length of a horizontal and a vertical
    // part of speed each: 14.1 for a speed of 10. Written negated, it also rejects NaN.
    if (!(v2 <= 2.0f * speed * speed)) return false;
    outAim = aim;
    outVelocity = v;
    if (outTime) *outTime = t;
    return true;
}
