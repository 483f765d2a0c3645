/*
 * Turns a distance, a duration and either a curve or two end velocities into a velocity for each
 * step. The holder reads the kind, constructs the matching motion in arena memory and forwards
 * calls to it. The order is Read, Resolve once the bank is loaded, Start, then Advance until it
 * returns true. Advance neither tests nor clears the running flag, so stopping at the end is up to
 * the caller.
 */
#include "game/postfx/moving_curve.h"

#include <cmath>
#include <new>

#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/motions/curve.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/banks/type_table.h"

namespace {

// In seconds. Summed float steps can fall just short of the end time, which would otherwise leave
// a tiny extra step.
constexpr float kEndTolerance = 1e-6f;

// The frame's inverse time step: 0 for a frame of 0.001 s or less.
float InverseFrameStep() {
    const float dt = GameFrameTime();
    // A frame of almost no length gives velocity 0 instead of a huge one; 0.02 s gives 50.
    return dt > 0.001f ? 1.0f / dt : 0.0f;
}

template <class Moving>
CMovingCurve* NewMoving(CResourceBank* bank) {
    // The object lives in arena memory, so it is never deleted; Release only runs its destructor.
    void* block = ArenaAllocAligned(bank, sizeof(Moving), alignof(Moving));
    return block ? new (block) Moving() : nullptr;
}

}  // namespace

void CMovingCurve::Read(CResourceBank*, const oxXMBNode& node) {
    totalDistance = XmbReadFloat(node, "TotalDistanceOfTheMoving", 1.0f);
    totalDuration = XmbReadFloat(node, "TotalDurationOfTheMoving", 1.0f);
}

// ---- Curve-led ---------------------------------------------------------------------------------------

void CCurveLedMoving::Read(CResourceBank* bank, const oxXMBNode& node) {
    const oxXMBNode ledFlags = node.GetChildByName("LedCurveFlags");
    // An empty array means no flags, so the motion ends at velocityAtEnd.
    curveFlags = ledFlags.GetArraySize() > 0 ? ledFlags.GetArrayItem(0).GetUInt32() : 0u;
    CMovingCurve::Read(bank, node);
    curveId = ReadPropertyU64(node, "CurveMovingUnit");
    velocityAtEnd = XmbReadFloat(node, "VelocityAtEnd", 0.0f);
}

void CCurveLedMoving::Resolve(CResourceBank* bank) {
    flags = 0;
    constexpr size_t kCurveTable = static_cast<size_t>(TypeTableIndex("Curve"));
    // Id 0 skips the lookup, and the cast turns an object of another type into no curve.
    curve = curveId ? dynamic_cast<const CCurve*>(CResourceBank::FindTypeObject(bank, kCurveTable, curveId))
                    : nullptr;
}

void CCurveLedMoving::Clear() {
    curveId = 0;
    curve = nullptr;
}

void CCurveLedMoving::Begin() {
    time = 0;
    // Sampling the curve at 0 keeps the first step free of a jump when the curve does not start at
    // 0: a start of 0.1 over a distance of 10 gives 1.
    lastPosition = curve ? curve->EvaluateAt(0.0f) * totalDistance : 0.0f;
    lastVelocity = 0;
}

bool CCurveLedMoving::Advance(float dt, float& velocity) {
    if (!curve) {
        velocity = 0;
        return true;
    }
    time += dt;
    // Tested before the curve is evaluated, so a duration of 0 ends the motion here and never
    // becomes the divisor below.
    if (time >= totalDuration) {
        velocity = (curveFlags & kKeepLastVelocity) ? lastVelocity : velocityAtEnd;
        return true;
    }
    const float position = curve->EvaluateAt(time / totalDuration) * totalDistance;
    // With a distance of 10, a share going from 0.50 to 0.51 moves the position from 5.0 to 5.1;
    // in a frame of 0.02 s that is a velocity of 5.
    velocity = (position - lastPosition) * InverseFrameStep();
    lastVelocity = velocity;
    lastPosition = position;
    return false;
}

float CCurveLedMoving::GetDuration() const {
    return curve ? totalDuration * curve->maxScale[0] : totalDuration;
}

// ---- Velocity-led ------------------------------------------------------------------------------------

void CVelocityLedMoving::Read(CResourceBank* bank, const oxXMBNode& node) {
    CMovingCurve::Read(bank, node);
    velocityAtStart = XmbReadFloat(node, "VelocityAtStart", 5.0f);
    velocityAtEnd = XmbReadFloat(node, "VelocityAtEnd", 0.0f);
}

void CVelocityLedMoving::Begin() {
    time = 0;
    const float d = totalDistance, t = totalDuration, vs = velocityAtStart, ve = velocityAtEnd;
    profileTime = covered = lastStep = lastStepOverSquaredDt = 0;
    initialVelocity = vs;
    jerk = 0;
    initialAcceleration = 0;
    currentVelocity = vs;
    phase = kProfileRunning;
    // Nothing to cover and no time to do it in: finished from the start, at the end velocity.
    if (t == 0 && d == 0) {
        endTime = 0;
        currentVelocity = ve;
        phase = kProfileFinished;
    } else if (t == 0) {
        // Constant acceleration over the distance; with ve == vs the end time is not a number and the
        // motion keeps going at vs.
        const float a = (ve * ve - vs * vs) / (2 * d);
        // From 5 to 0 over a distance of 10 the acceleration is -25 / 20 = -1.25 and the end time
        // -5 / -1.25 = 4 s.
        initialAcceleration = a;
        endTime = (ve - vs) / a;
    } else if (d == 0) {
        // A distance of 0 counts as not given: the velocity runs linearly from start to end over
        // the duration, whatever distance that covers.
        initialAcceleration = (ve - vs) / t;
        endTime = t;
    } else {
        // Solves for the end velocity and the distance together. With vs = 5, ve = 0, d = 10 and t
        // = 2 the jerk is -7.5 and the initial acceleration 5: the distance is 10 + 10 - 10 = 10
        // and the final velocity 5 + 10 - 15 = 0. The acceleration uses the jerk, so the jerk
        // comes first.
        jerk = 6 * ((vs + ve) - 2 * d / t) / (t * t);
        initialAcceleration = 2 * d / (t * t) - 2 * vs / t - (t / 3) * jerk;
        endTime = t;
    }
}

bool CVelocityLedMoving::Advance(float dt, float& velocity) {
    time += dt;
    // A step of 0 changes no phase and repeats the last velocity; it would otherwise divide by
    // zero below.
    if (dt != 0) {
        if (phase != kProfileRunning) {
            phase = kProfileFinished;
        } else {
            const float t0 = profileTime;
            float t1 = t0 + dt;
            if (t1 >= endTime || std::fabs(t1 - endTime) <= kEndTolerance) {
                // The last step is cut at the end time but still divided by the whole dt, so
                // moving at that velocity for dt covers just what was left.
                t1 = endTime;
                phase = kProfileEndReached;
            }
            // The exact integral of the velocity from t0 to t1, so the distance covered does not
            // depend on how the time is cut into steps.
            const float step = jerk * (t1 * t1 * t1 - t0 * t0 * t0) / 6 +
                               initialAcceleration * (t1 * t1 - t0 * t0) / 2 + initialVelocity * (t1 - t0);
            covered += step;
            lastStep = step;
            lastStepOverSquaredDt = step / (dt * dt);
            profileTime += dt;
            currentVelocity = step / dt;
        }
    }
    // The end is first reported with the last step's own velocity; the next non-zero step moves on
    // to kProfileFinished and velocityAtEnd. IsFinished is still false in this phase, although
    // Advance returns true.
    if (phase == kProfileEndReached) {
        velocity = currentVelocity;
        return true;
    }
    if (phase == kProfileFinished) {
        velocity = velocityAtEnd;
        return true;
    }
    velocity = currentVelocity;
    return false;
}

// ---- The holder --------------------------------------------------------------------------------------

void CMovingCurveGeneric::Read(CResourceBank* bank, const oxXMBNode& node) {
    const oxXMBNode block = node.GetChildByName("MovingCurveGeneric");
    const oxXMBNode kindNode = block.GetChildByName("if");
    // An unknown kind is kept as read, but no motion is made for it, so the holder answers with
    // its fallbacks.
    kind = kindNode.GetChildCount() > 0 ? static_cast<int32_t>(XmbReadFirstIntDefault(kindNode, 0))
                                        : static_cast<int32_t>(kNone);
    moving = nullptr;
    if (kind == kCurveLed)
        moving = NewMoving<CCurveLedMoving>(bank);
    else if (kind == kVelocityLed)
        moving = NewMoving<CVelocityLedMoving>(bank);
    if (moving) moving->Read(bank, block.GetChildByName("then"));
}

void CMovingCurveGeneric::Resolve(CResourceBank* bank) {
    if (moving) moving->Resolve(bank);
}

void CMovingCurveGeneric::Clear() {
    if (moving) moving->Clear();
}

void CMovingCurveGeneric::Release() {
    if (moving) {
        moving->OnRelease();
        // The destructor is called by hand because the object was placed in the arena. Setting the
        // pointer to null afterwards makes a second Release do nothing.
        moving->~CMovingCurve();
    }
    moving = nullptr;
}

void CMovingCurveGeneric::Start() {
    // Starting a motion that already runs takes it back to time 0, as Start calls Begin each time.
    if (moving) moving->Start();
}

void CMovingCurveGeneric::Stop() {
    if (moving) moving->Stop();
}

bool CMovingCurveGeneric::IsRunning() const {
    return moving && moving->IsRunning();
}

bool CMovingCurveGeneric::Advance(float dt, float& velocity) {
    if (moving) return moving->Advance(dt, velocity);
    // Reporting the end at once keeps a caller that waits for it from waiting forever.
    velocity = 0;
    return true;
}

float CMovingCurveGeneric::GetDuration() const {
    return moving ? moving->GetDuration() : 0.0f;
}

float CMovingCurveGeneric::GetDistance() const {
    return moving ? moving->GetDistance() : 0.0f;
}

bool CMovingCurveGeneric::IsFinished() const {
    return !moving || moving->IsFinished();
}

float CMovingCurveGeneric::GetElapsedTime() const {
    return moving ? moving->GetElapsedTime() : 0.0f;
}
