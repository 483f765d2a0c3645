/*
 * Moves a followed point or orientation one step toward its target per call, at a velocity that
 * depends on how far it still has to go. Parameters are read from the node first, then prepared,
 * which derives the base speed; until then a record with no minimum velocity simply jumps to its
 * target. The apply methods measure the remaining difference, turn it into a velocity through the
 * shared ramp and step by the frame time. A generic holder picks one of three kinds, builds it in
 * arena memory and forwards calls to it.
 */
#include "game/camera/position_inertia.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"

namespace {

constexpr float kInertiaDegToRad = 0.0174533f;
// Differences at or below this are reached.
constexpr float kReached = 0.001f;

void PrepareCommon(CPositionInertia& inertia, bool disable) {
    // A gap of 1 over 0.5 s gives a speed of 2 per second. The speed is taken before the zeroing
    // below, so it survives a disable. With gap 0 the ramp then treats the whole difference as
    // excess.
    inertia.speed = inertia.duration != 0.0f ? inertia.gap / inertia.duration : 0.0f;
    if (disable) inertia.gap = inertia.duration = inertia.minimum = 0.0f;
}

// The arena owns the memory, so the object is built in place and ended by an explicit destructor
// call, never by delete.
template <class Inertia>
CPositionInertia* NewInertia(CResourceBank* bank) {
    void* block = ArenaAllocAligned(bank, sizeof(Inertia), alignof(Inertia));
    return block ? new (block) Inertia() : nullptr;
}

bool Stopped(const CPositionInertia& inertia) {
    return !(inertia.speed > 0.0f) && !(inertia.minimum > 0.0f);
}

// All four components count: quaternions need them, and two points with equal w add nothing there.
float Distance4(const Vec4& a, const Vec4& b) {
    return Vec4LengthXYZW(Vec4Sub(b, a));
}

}  // namespace

float CPositionInertia::Ramp(float d, float dt) const {
    const float inverseStep = dt > 0.001f ? 1.0f / dt : 0.0f;
    // With gap 1, speed 2, friction 0 and dt 0.02, d = 0.5 gives 1, while d = 3 gives 2 + 2 * 50 =
    // 102, or 2.04 this frame. Friction 0.9 cuts that to 12, or 0.24. The strict comparison also
    // keeps a zero gap out of the division.
    const float v = gap > d ? speed * d / gap : speed + (1.0f - friction) * (d - gap) * inverseStep;
    return std::max(v, minimum);
}

void CLinearInertia::Read(CResourceBank*, const oxXMBNode& node) {
    gap = XmbReadFloat(node, "GapDistanceAllowed", 1.0f);
    duration = XmbReadFloat(node, "DurationToFillGapDistance", 0.5f);
    friction = XmbReadFloat(node, "DistanceFrictionCoeff", 0.0f);
    minimum = XmbReadFloat(node, "MinimumLinearVelocity", 0.0f);
}

void CLinearInertia::Prepare(CResourceBank*, bool disable, int32_t) {
    PrepareCommon(*this, disable);
}

void CAngularInertia::Read(CResourceBank*, const oxXMBNode& node) {
    gap = XmbReadFloat(node, "GapAngleAllowed", 3.0f);
    duration = XmbReadFloat(node, "DurationToFillGapAngle", 0.5f);
    friction = XmbReadFloat(node, "AngleFrictionCoeff", 0.9f);
    minimum = XmbReadFloat(node, "MinimumAngularVelocity", 0.0f);
}

bool CLinearInertia::ApplyToPoint(Vec4& out, const Vec4& current, const Vec4& target) const {
    const float d = Distance4(current, target);
    if (Stopped(*this) || d <= kReached) {
        out = target;
        return false;
    }
    const float dt = GameFrameTime();
    // This overwrites out before target is used again, so out must not be the same object as
    // target.
    out = current;
    MoveTowards(out, target, Ramp(d, dt), dt);
    return true;
}

bool CLinearInertia::ApplyToMatrix(Mat44& out, const Mat44& current, const Mat44& target) const {
    return ApplyToPoint(out.r[3], current.r[3], target.r[3]);
}

void CAngularInertia::Prepare(CResourceBank*, bool disable, int32_t) {
    // Conversion comes before the speed is derived, so the speed is in radians too: 3 degrees
    // become about 0.052, and over 0.5 s about 0.105 per second.
    if (!converted) gap *= kInertiaDegToRad;
    converted = true;
    PrepareCommon(*this, disable);
}

bool CAngularInertia::ApplyToPoint(Vec4& out, const Vec4&, const Vec4& target) const {
    out = target;
    return true;
}

bool CAngularInertia::ApplyToMatrix(Mat44& out, const Mat44& current, const Mat44& target) const {
    if (Stopped(*this)) {
        out = target;
        return true;
    }
    Quat qc = QuatFromMat44(current);
    const Quat qt = QuatFromMat44(target);
    // q and -q are the same rotation; flipping one makes both the measured difference and the
    // interpolation take the shorter way round.
    if (QuatDot(qc, qt) < 0.0f) qc = QuatNegate(qc);
    // This is the straight distance between the quaternions, about half the turn in radians when
    // small: a 6 degree turn gives about 0.052.
    const float d = Distance4(QuatAsVec4(qc), QuatAsVec4(qt));
    if (d <= kReached) {
        out = target;
        return true;
    }
    const float dt = GameFrameTime();
    // The share of the way this frame; never past the target (a long frame or a high minimum would
    // carry the interpolation beyond it).
    const float t = std::min((dt / d) * Ramp(d, dt), 1.0f);
    out = Mat44FromQuat(QuatSlerp(qc, qt, t));
    Mat44NormalizeAxes(out);
    out.r[3] = {0, 0, 0, 1};
    return true;
}

// Both halves read the same node under different keys. The parameters this object inherits stay 0;
// only those of the two members are used.
void CLinearAngularInertia::Read(CResourceBank* bank, const oxXMBNode& node) {
    linear.Read(bank, node);
    angular.Read(bank, node);
}

void CLinearAngularInertia::Prepare(CResourceBank* bank, bool disable, int32_t ignored) {
    linear.Prepare(bank, disable, ignored);
    angular.Prepare(bank, disable, ignored);
}

bool CLinearAngularInertia::ApplyToPoint(Vec4& out, const Vec4& current, const Vec4& target) const {
    return linear.ApplyToPoint(out, current, target);
}

bool CLinearAngularInertia::ApplyToMatrix(Mat44& out, const Mat44& current, const Mat44& target) const {
    // The position waits in a local because the angular step writes the whole of out, position row
    // included.
    Vec4 position;
    const bool moved = linear.ApplyToPoint(position, current.r[3], target.r[3]);
    const bool turned = angular.ApplyToMatrix(out, current, target);
    out.r[3] = position;
    return moved || turned;
}

void CPositionInertiaGeneric::Read(CResourceBank* bank, const oxXMBNode& node) {
    const oxXMBNode block = node.GetChildByName("PositionInertiaGeneric");
    type = static_cast<int32_t>(XmbReadFirstIntDefault(block.GetChildByName("if"), 0));
    inertia = nullptr;
    switch (type) {
        case kInertiaLinearAngular:
            inertia = NewInertia<CLinearAngularInertia>(bank);
            break;
        case kInertiaLinear:
            inertia = NewInertia<CLinearInertia>(bank);
            break;
        case kInertiaAngular:
            inertia = NewInertia<CAngularInertia>(bank);
            break;
        default:
            break;
    }
    // A known type can still have no record when the arena is full, so the code tests the pointer,
    // not the type.
    if (inertia) inertia->Read(bank, block.GetChildByName("then"));
}

void CPositionInertiaGeneric::Resolve(CResourceBank* bank) {
    Prepare(bank, false, 0);
}

void CPositionInertiaGeneric::Prepare(CResourceBank* bank, bool disable, int32_t ignored) {
    if (inertia) inertia->Prepare(bank, disable, ignored);
}

bool CPositionInertiaGeneric::ApplyToPoint(Vec4& out, const Vec4& current, const Vec4& target) const {
    if (inertia) return inertia->ApplyToPoint(out, current, target);
    out = target;
    return false;
}

bool CPositionInertiaGeneric::ApplyToMatrix(Mat44& out, const Mat44& current, const Mat44& target) const {
    if (inertia) return inertia->ApplyToMatrix(out, current, target);
    out = target;
    return false;
}

void CPositionInertiaGeneric::Release() {
    // The virtual destructor reaches the actual kind. Clearing the pointer lets a second call do
    // nothing and makes later applies pass the target through.
    if (inertia) inertia->~CPositionInertia();
    inertia = nullptr;
}
