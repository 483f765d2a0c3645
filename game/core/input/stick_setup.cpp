/*
 * Shapes a stick vector through one of three filters. The holder reads the kind and parameters
 * from a data node, builds the filter in an arena and then forwards Apply to it, or passes the
 * input through when there is none. Curves are read as ids and become pointers only in Resolve, so
 * a filter applied before that uses its formulas without curves. The velocity and timed filters
 * keep timers from call to call, while the sector filter depends on the current input alone.
 */
#include "game/core/input/stick_setup.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/memory/arena.h"

namespace {

constexpr float kDegreesToRadians = 0.017453292f;

// Set-up defaults in degrees, as the data give them.
constexpr float kDefaultFront = 45.0f;
constexpr float kDefaultBack = 135.0f;
constexpr float kDefaultDeadAngle = 25.0f;
constexpr float kDefaultDiagonal = 45.0f;

void WriteSector(int32_t* sector, const Vec4& direction, const Mat44& frame) {
    if (sector) *sector = ClassifyDirectionSectorDefault(direction, frame.r[2], frame.r[1]);
}

// A missing curve counts as a factor of 1, which leaves the speed unchanged.
float CurveFactor(const CCurveKeys* curve, float x) {
    return curve ? curve->EvaluateAt(x) : 1.0f;
}

// Id 0 stands for no curve and is never looked up.
const CCurveKeys* FindCurve(const IStickCurveSource* curves, uint64_t id) {
    return curves && id != 0 ? curves->FindCurve(id) : nullptr;
}

// Gives null when the arena has no room, and the holder then behaves as if there were no set-up.
template <class Setup>
CStickSetup* Create(CArena& arena) {
    void* memory = arena.Alloc(sizeof(Setup));
    return memory ? new (memory) Setup : nullptr;
}

}  // namespace

IfThenNodes ReadIfThenNodes(const IInputDataNode& node) {
    return {node.Child("if"), node.Child("then")};
}

// ---- Velocity ----------------------------------------------------------------------------------------

void CStickSetupVelocity::Read(const IInputDataNode& node) {
    velocityMove = node.ReadFloat("VelocityMove", 5.0f);
    curveMoveId = node.ReadId("CurveMove");
    delayBeforeFullRatioMove = node.ReadFloat("DelayBeforeFullRatioMove", 0.3f);
    velocityDecrease = node.ReadFloat("VelocityDecrease", 4.0f);
    curveDecreaseId = node.ReadId("CurveDecrease");
    delayBeforeFullRatioDecrease = node.ReadFloat("DelayBeforeFullRatioDecrease", 0.3f);
}

// Must follow Read, which sets the ids but leaves the curve pointers as they were.
void CStickSetupVelocity::Resolve(const IStickCurveSource* curves) {
    curveMove = FindCurve(curves, curveMoveId);
    curveDecrease = FindCurve(curves, curveDecreaseId);
}

void CStickSetupVelocity::ResetTimers() {
    moveTimer = 0.0f;
    releaseTimer = 0.0f;
}

Vec4 CStickSetupVelocity::Apply(const Vec4& previous, const Vec4& input, const Mat44& frame, int32_t* sector,
                                float dt) {
    float distance = Vec4LengthXYZW(Vec4Sub(input, previous));
    float speed;
    // Only x and z decide whether the stick is held, so an input with just a y part counts as
    // released.
    if (input.x != 0.0f || input.z != 0.0f) {
        // A negative timer is time since the release; it is dropped so that a new push builds up
        // from zero.
        if (moveTimer < 0.0f) moveTimer = 0.0f;
        moveTimer += dt;
        float ratio =
            delayBeforeFullRatioMove > 0.0f ? std::min(moveTimer / delayBeforeFullRatioMove, 1.0f) : 1.0f;
        // Two unit vectors are at most 2 apart, so halving the distance keeps the curve's
        // parameter within 0 to 1 for them. With the default values and no curve, a stick held for
        // 0.15 moves at 5 x 0.5 = 2.5.
        speed = velocityMove * ratio * CurveFactor(curveMove, distance * 0.5f);
    } else {
        if (moveTimer >= 0.0f) {  // just released: keep how long the stick was held
            releaseTimer = moveTimer;
            moveTimer = 0.0f;
        }
        moveTimer -= dt;
        // The ratio depends on how long the stick was held and stays the same for the whole
        // release. With a delay of 0.3, a hold of 0.15 gives 0.2 + 0.8 x 0.5 = 0.6, and 0.3 or
        // longer gives 1; even the shortest tap keeps 0.2, so the output still returns.
        float ratio = delayBeforeFullRatioDecrease > 0.0f
                          ? std::min(0.2f + 0.8f * releaseTimer / delayBeforeFullRatioDecrease, 1.0f)
                          : 1.0f;
        speed = velocityDecrease * ratio * CurveFactor(curveDecrease, distance * 0.5f);
    }
    Vec4 out = previous;
    MoveTowards(out, input, speed, dt);
    // The lengths here take in all four components, so a leftover w would distort the next call's
    // distance.
    out.w = 0.0f;
    WriteSector(sector, out, frame);
    return out;
}

// ---- Timed -------------------------------------------------------------------------------------------

void CStickSetupTimed::Read(const IInputDataNode& node) {
    increaseDuration = node.ReadFloat("IncreaseDuration", 0.5f);
    increaseCurveId = node.ReadId("IncreaseCurve");
    decreaseDuration = node.ReadFloat("DecreaseDuration", 4.0f);
    decreaseCurveId = node.ReadId("DecreaseCurve");
}

void CStickSetupTimed::Resolve(const IStickCurveSource* curves) {
    increaseCurve = FindCurve(curves, increaseCurveId);
    decreaseCurve = FindCurve(curves, decreaseCurveId);
}

void CStickSetupTimed::ResetTimers() {
    timer = 0.0f;
}

Vec4 CStickSetupTimed::Apply(const Vec4& previous, const Vec4& input, const Mat44& frame, int32_t* sector,
                             float dt) {
    Vec4 out;
    if (Vec4LengthXYZW(input) > 0.0f) {
        timer = 1.0f;
        // For unit vectors the curve's parameter runs from 0 (input opposite to the previous
        // output) through 1 (at right angles) to 2 (same direction).
        float t = increaseCurve ? increaseCurve->EvaluateAt(1.0f + Vec4Dot(previous, input)) : 1.0f;
        out = Vec4Lerp(input, previous, t);  // input x t + previous x (1 - t)
    } else {
        if (timer > 0.0f)
            timer = 0.0f;  // the first released frame
        else
            timer -= dt;
        // The timer is 0 on the first released call and falls below it afterwards, so its negative
        // is the time since that call.
        float elapsed = -timer;
        float ratio = 0.0f;
        // A duration of zero or less keeps the ratio at 0 and drops the output at once.
        if (decreaseDuration > 0.0f) {
            if (decreaseCurve)
                ratio = std::clamp(decreaseCurve->EvaluateAt(elapsed / decreaseDuration), 0.0f, 1.0f);
            else if (elapsed < decreaseDuration)
                ratio = 1.0f - elapsed / decreaseDuration;
        }
        // The ratio scales the previous output, not the one at the release, so the factors
        // multiply when a caller feeds each output back in. Without a curve, 1 second into a
        // duration of 4 gives 0.75 of the previous output.
        out = Vec4Scale(previous, ratio);
    }
    out.w = 0.0f;
    WriteSector(sector, out, frame);
    return out;
}

// ---- Sectors -----------------------------------------------------------------------------------------

CStickSetupSectors::CStickSetupSectors()
    : angleMaxFront(kDefaultFront * kDegreesToRadians),
      angleMinBack(kDefaultBack * kDegreesToRadians),
      horizontalDeadAngle(kDefaultDeadAngle * kDegreesToRadians),
      frontDeadAngle(kDefaultDeadAngle * kDegreesToRadians),
      backDeadAngle(kDefaultDeadAngle * kDegreesToRadians),
      axisValueOnDiagonal(std::cos(kDefaultDiagonal * kDegreesToRadians)) {}

void CStickSetupSectors::Read(const IInputDataNode& node) {
    angleMaxFront = node.ReadFloat("AngleMaxForQuadrantFront", kDefaultFront) * kDegreesToRadians;
    angleMinBack = node.ReadFloat("AngleMinForQuadrantBack", kDefaultBack) * kDegreesToRadians;
    horizontalDeadAngle = node.ReadFloat("HorizontalDeadAngle", kDefaultDeadAngle) * kDegreesToRadians;
    frontDeadAngle = node.ReadFloat("FrontDeadAngle", kDefaultDeadAngle) * kDegreesToRadians;
    backDeadAngle = node.ReadFloat("BackDeadAngle", kDefaultDeadAngle) * kDegreesToRadians;
    intensityDeadZone = node.ReadFloat("IntensityDeadZone", 0.1f);
    // The data give an angle here too, not an axis value: 45 degrees is stored as about 0.707, the
    // share both axes get on the diagonal.
    axisValueOnDiagonal =
        std::cos(node.ReadFloat("AxisValueOnDiagonal", kDefaultDiagonal) * kDegreesToRadians);
}

Vec4 CStickSetupSectors::Apply(const Vec4&, const Vec4& input, const Mat44& frame, int32_t* sector, float) {
    const Vec4& side = frame.r[0];
    const Vec4& forward = frame.r[2];
    float m = Vec4LengthXYZW(input);
    // This return also keeps a zero-length input away from the division below, as long as the dead
    // zone is not negative.
    if (m <= intensityDeadZone) {
        if (sector) *sector = kSectorNone;
        return {};
    }
    Vec4 n = Vec4Scale(input, 1.0f / m);
    float angle = Vec4AngleBetween(n, forward);
    // An input exactly on the forward axis gets -1, which does no harm because its sideways share
    // is 0.
    float s = Vec4Dot(n, side) > 0.0f ? 1.0f : -1.0f;  // +1 on the side of the sideways axis
    float front = angleMaxFront;
    float back = angleMinBack;
    float diagonal = axisValueOnDiagonal;
    float f;
    float h;
    int32_t found;
    if (angle < front) {
        found = kSectorFront;
        // With the defaults, up to 25 degrees gives f = 1 and h = 0, 35 degrees gives about 0.854
        // and 0.354, and 45 degrees gives 0.707 for both, where the side sector takes over with
        // the same values.
        f = RemapClamped(angle, frontDeadAngle, front, 1.0f, diagonal);
        h = s * RemapClamped(angle, frontDeadAngle, front, 0.0f, diagonal);
    } else if (angle > back) {
        found = kSectorBack;
        // The input range runs downwards: with the defaults, 155 degrees maps to -1 and 135
        // degrees to about -0.707.
        f = RemapClamped(angle, kPi - backDeadAngle, back, -1.0f, -diagonal);
        h = s * RemapClamped(angle, kPi - backDeadAngle, back, 0.0f, diagonal);
    } else {
        found = s > 0.0f ? kSectorSideA : kSectorSideB;
        // Deviation is measured from 90 degrees, so the values meet at both borders when front and
        // back lie equally far from it, as 45 and 135 do.
        float halfWidth = (back - front) * 0.5f;
        float fromSide = std::fabs(angle - kPi * 0.5f);
        h = s * RemapClamped(fromSide, horizontalDeadAngle, halfWidth, 1.0f, diagonal);
        f = RemapClamped(fromSide, horizontalDeadAngle, halfWidth, 0.0f, diagonal);
        // The remap gives only the size of the forward share; past 90 degrees the input points
        // backwards.
        if (angle > kPi * 0.5f) f = -f;
    }
    if (sector) *sector = found;
    return Vec4Add(Vec4Scale(side, h * m), Vec4Scale(forward, f * m));
}

// ---- Holder and rumble record ------------------------------------------------------------------------

void CStickSetupHolder::Read(const IInputDataNode& node, CArena& arena) {
    Release();
    kind = kStickSetupNone;
    const IInputDataNode* generic = node.Child("StickSetupGeneric");
    if (!generic) return;
    IfThenNodes variant = ReadIfThenNodes(*generic);
    // The kind is kept even when no object gets built, so test setup rather than kind to learn
    // whether a filter exists.
    kind = variant.ifNode ? variant.ifNode->FirstInt(kStickSetupNone) : kStickSetupNone;
    switch (kind) {
        case kStickSetupVelocity:
            setup = Create<CStickSetupVelocity>(arena);
            break;
        case kStickSetupTimed:
            setup = Create<CStickSetupTimed>(arena);
            break;
        case kStickSetupSectors:
            setup = Create<CStickSetupSectors>(arena);
            break;
        default:
            break;
    }
    // Without a "then" child the object keeps its constructor defaults. Curves are not resolved
    // here; that is left to the caller.
    if (setup && variant.thenNode) setup->Read(*variant.thenNode);
}

// The object's memory belongs to the arena and goes with it.
void CStickSetupHolder::Release() {
    // The object was built by placement new, so its destructor is called by hand and delete must
    // not be used.
    if (setup) setup->~CStickSetup();
    setup = nullptr;
}

Vec4 CStickSetupHolder::Apply(const Vec4& previous, const Vec4& input, const Mat44& frame, int32_t* sector,
                              float dt) const {
    // The method is const for the holder only; the filter's own timers still advance.
    if (setup) return setup->Apply(previous, input, frame, sector, dt);
    WriteSector(sector, input, frame);
    return input;
}

void CRumbleDesc::Read(const IInputDataNode& node) {
    intensity = node.ReadFloat("Intensity", 1.0f);
    activeTime = node.ReadFloat("ActiveTime", 0.1f);
    rampIn = node.ReadFloat("RampIn", 0.0f);
    rampOut = node.ReadFloat("RampOut", 0.0f);
    motor = node.ReadInt("Motor", kRightMotor);
}
