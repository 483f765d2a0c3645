/*
 * Tests whether a moving character can climb the obstacle ahead of him and, if so, gives the climb
 * type and the frame to climb from. RunClimbTest turns his velocity into a unit direction and
 * resets a CClimbProbe; RunClimbProbe fills it through casts on an IClimbWorld, each built on the
 * results before it, and gives up at the first check that fails. The test then reads the probe's
 * distance and angle flags and asks ClimbTypeForPhase for the foot. The first sweeps are bounded
 * by the level set's overall heights, so InitLevels has to have run.
 */
#include "game/characters/character/climb/climb_probe.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/controllers/phys_controller.h"
#include "engine/platform/contract.h"
#include "engine/platform/math/gameplay_math.h"

namespace {

constexpr Vec4 kUp = {0, 1, 0, 0};
constexpr float kDegreesToRadians = 3.14159265f / 180.0f;
constexpr uint32_t kGreen = 0xFF00FF00;
constexpr uint32_t kRed = 0xFFFF0000;

Vec4 Along(const Vec4& p, const Vec4& d, float s) {
    return {p.x + d.x * s, p.y + d.y * s, p.z + d.z * s, p.w};
}
Vec4 Raised(const Vec4& p, float h) {
    return {p.x, p.y + h, p.z, p.w};
}
float Dot3(const Vec4& a, const Vec4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec4 Neg3(const Vec4& v) {
    return {-v.x, -v.y, -v.z, 0.0f};
}
Mat44 RotationOf(const Mat44& m) {
    Mat44 r = m;
    r.r[3] = {0, 0, 0, 1};
    return r;
}

// A surface the climb may use: not forbidden by its material, facing up at least `minUp`.
bool TopUsable(const CClimbHit& hit) {
    // A normal with y of 0.5 is a slope of 60 degrees. RunClimbProbe's division by sinA relies on
    // steeper tops being refused here.
    return !(hit.materialFlags & kClimbForbiddenMaterial) && hit.normal.y >= 0.5f;
}

}  // namespace

// Left is chosen in the half cycle centred on the level's coefficient c, right in the other half.
// An unknown gait gives 0, no climb.
int32_t ClimbTypeForPhase(const CClimbLevel& level, int32_t kind, float phase) {
    float distance = 0, maxDistance = 0, c = 0;
    int32_t left = 0, right = 0;
    if (!level.GaitValues(kind, distance, maxDistance, c, left, right)) return 0;
    if (!(level.m_Flags & kClimbFootPhase)) return left;
    const float p = phase;
    if (c >= 0.25f && c < 0.75f) return (c - 0.25f < p && p < c + 0.25f) ? left : right;
    // Here the left window would wrap past 0 or 1, so the opposite half is tested instead. With c
    // = 0.875 the opposite centre is 0.375: a phase of 0.5 lies within 0.125..0.625 and gives
    // right, while 0.9 and 0.05 both give left.
    const float opposite = c < 0.5f ? c + 0.5f : c - 0.5f;
    return (opposite - 0.25f < p && p < opposite + 0.25f) ? right : left;
}

// The probe must come in freshly reset, since m_Table is only set to 1 here and not cleared. On
// false it may be partly written. True means a level was found, not that he can climb now: the
// caller still has to check m_DistanceOk and m_AngleOk.
bool RunClimbProbe(const CClimbSubject& subject, const CClimbLevelSet& set, const Vec4& direction,
                   int32_t kind, CClimbProbe& probe, bool debug, IClimbWorld& world) {
    ZORVA_ASSERT_MAIN_THREAD();
    const Vec4 p = {subject.world.r[3].x, subject.world.r[3].y, subject.world.r[3].z, 1.0f};
    const Vec4& side = subject.world.r[0];
    const Vec4& d = direction;

    // 1-2. The step ahead (twice as far for a walk) and the two shapes.
    const float stepScale = kind == kClimbWalk ? 2.0f / 3.0f : 1.0f / 3.0f;
    // Running at 4.5 gives a step of 1.5, walking at 1.5 a step of 1.0.
    const Vec4 step = {subject.velocity.x * stepScale, subject.velocity.y * stepScale,
                       subject.velocity.z * stepScale, 0.0f};
    const float stepLength = std::sqrt(Dot3(step, step));
    const float segment = stepLength - 0.002f;
    // The two caps add 0.002 to the axis, which makes the whole capsule as long as the step: a
    // step of 0.6 gives a half length of 0.299. A step of 0.002 or less leaves a sphere.
    const CClimbShape thin = {0.001f, segment > 0.0f ? segment * 0.5f : 0.0f};
    const CClimbShape body = {0.3f, 0.3f};
    const Mat44 lookAt = RotationOf(BuildLookAtFrame(Raised(p, 1.0f), p, d));

    // 3-4. The top, either side of the path.
    const Vec4 middle = Along(p, step, 0.5f);
    CClimbHit first, second;
    const Vec4 a = Along(middle, side, 0.15f);
    if (!world.Sweep(thin, lookAt, Raised(a, set.m_OverallMaxHeight), Raised(a, set.m_OverallMinHeight),
                     &first))
        return false;
    if (!TopUsable(first)) return false;
    const Vec4 b = Along(middle, side, -0.15f);
    if (!world.Sweep(thin, lookAt, Raised(b, set.m_OverallMaxHeight), Raised(b, set.m_OverallMinHeight),
                     &second))
        return false;
    if (!TopUsable(second)) return false;
    if (second.point.y > first.point.y + 0.15f) return false;
    // For unit normals this refuses two tops tilted more than 60 degrees from each other, which
    // could not be averaged into one surface.
    if (Dot3(first.normal, second.normal) < 0.5f) return false;

    // 5. The wall ray's origin on his vertical, aimed at the top's middle just below it.
    const Vec4 top = {(first.point.x + second.point.x) * 0.5f, (first.point.y + second.point.y) * 0.5f,
                      (first.point.z + second.point.z) * 0.5f, 1.0f};
    // Provisional: measured to the middle of the two hits, used to place the ray, then replaced by
    // the height found at the wall.
    probe.m_Height = top.y - p.y;
    const Vec4 flat = {top.x - p.x, 0.0f, top.z - p.z, 0.0f};
    const float reach = std::sqrt(Dot3(flat, flat));
    Vec4 normal = {first.normal.x + second.normal.x, first.normal.y + second.normal.y,
                   first.normal.z + second.normal.z, 0.0f};
    const float normalLength = std::sqrt(Dot3(normal, normal));
    // The negated comparisons refuse a NaN as well as a zero length, ahead of the divisions by
    // both.
    if (!(normalLength > 0.0f) || !(reach > 0.0f)) return false;
    normal = Vec4Scale(normal, 1.0f / normalLength);
    const float cosA = std::clamp(Dot3(Vec4Scale(flat, 1.0f / reach), Neg3(normal)), -1.0f, 1.0f);
    // Both tops face up at least 0.5 and his way to them is level: sin a is 0.5 at least.
    const float sinA = std::sqrt(std::max(0.0f, 1.0f - cosA * cosA));
    // The origin is placed so that the ray runs parallel to the top, 0.01 under it. A flat top has
    // cosA 0 and the ray is level. A top rising 30 degrees along his way has cosA 0.5 and sinA
    // 0.866, so at a reach of 0.6 the origin drops by about 0.35.
    const Vec4 origin = Raised(p, (probe.m_Height - 0.01f) - reach * cosA / sinA);
    const Vec4 aim = Raised(top, -0.01f);

    // 6. The wall.
    CClimbHit wall;
    if (!world.Ray(origin, aim, &wall)) return false;
    if (wall.materialFlags & kClimbForbiddenMaterial) return false;
    // A normal within about 18 degrees of straight up belongs to a floor or gentle ramp, not to a
    // wall.
    if (wall.normal.y > 0.95f) return false;

    // 7. The frame on the wall, its third row out of the wall towards him.
    const Vec4 h = {wall.point.x, wall.point.y, wall.point.z, 1.0f};
    probe.m_Frame = BuildFrameFromAxes(kUp, {wall.normal.x, wall.normal.y, wall.normal.z, 0.0f}, h, true);
    const float rise = h.y - p.y;
    // Adds back the 0.01 the ray was aimed under the top: with a flat top 0.5 above him the ray
    // hits at 0.49 and the height is 0.5 again. For a sloping top this is the height at the wall,
    // not at the top's middle.
    probe.m_Height = rise + 0.01f;
    probe.m_Distance = std::sqrt((h.x - p.x) * (h.x - p.x) + (h.z - p.z) * (h.z - p.z));
    probe.m_Value2 = 0.0f;
    // In spite of the field's name, this is the wall point brought down to his own height: y comes
    // out as p.y.
    probe.m_TopPoint = {h.x, h.y - rise, h.z, h.w};
    const Vec4 z = probe.m_Frame.r[2];
    const Vec4 into = Neg3(z);

    // 8. A table object.
    if (wall.table) probe.m_Table = 1;

    // 9. Room above him, 0.05 back from the wall.
    CClimbHit blocked;
    const Vec4 overHead = Raised(origin, 0.7f);
    // The body capsule is 1.2 tall. With him upright and its centre 0.9 up, its lower end starts
    // 0.3 above his position, so lower things do not block it.
    if (world.Sweep(body, RotationOf(subject.world), Along(Raised(p, 0.9f), z, 0.05f),
                    Along(overHead, z, 0.05f), &blocked)) {
        if (debug) world.DebugText("\nFAILED DUE TO NOT ENOUGH ROOM UP OF CHARACTER");
        return false;
    }
    // 10. Room on the top.
    if (world.Sweep(body, lookAt, overHead, Along(overHead, into, probe.m_Distance + 0.5f), &blocked)) {
        if (debug) world.DebugText("\nFAILED DUE TO NOT ENOUGH ROOM ON PLATEFORM");
        return false;
    }
    // 11. Ground behind it: none, or none above half its height, makes an obstacle to climb over.
    const Vec4 beyond = Along(overHead, into, probe.m_Distance + 0.8f);
    CClimbHit behind;
    // For an obstacle 0.8 high, ground found 0.6 above him is over the half of 0.4 and leaves
    // something to climb onto; ground at 0.3 makes it a climb over.
    const bool high = world.Sweep(body, lookAt, beyond, Raised(beyond, -probe.m_Height), &behind) &&
                      behind.point.y - p.y > probe.m_Height * 0.5f;
    probe.m_Over = high ? 0 : 1;

    // 12. The first level that fits.
    probe.m_Level = nullptr;
    probe.m_LevelIndex = -1;
    // The first match wins, so where the bands of two levels overlap their order in the data
    // decides.
    for (int32_t i = 0; i < set.m_Count; ++i) {
        const CClimbLevel& level = set.m_Levels[i];
        const bool band =
            level.m_MinHeight - 0.001f <= probe.m_Height && probe.m_Height <= level.m_MaxHeight + 0.001f;
        // For a table only flag 0x40 counts and m_Over is ignored; otherwise flag 0x20 must agree
        // with m_Over exactly.
        const bool kindFits = probe.m_Table ? (level.m_Flags & kClimbTable) != 0
                                            : ((level.m_Flags & kClimbOver) ? 1 : 0) == probe.m_Over;
        if (band && kindFits) {
            probe.m_Level = &level;
            probe.m_LevelIndex = i;
            break;
        }
    }
    if (!probe.m_Level) {
        if (debug) world.DebugText("\nFAILED DUE TO NO MATCHING CLIMB LEVEL FOR THIS TYPE OF CLIMB");
        return false;
    }

    // 13. The distance for the gait.
    float distance = 0, maxDistance = 0, coeff = 0;
    int32_t left = 0, right = 0;
    if (!probe.m_Level->GaitValues(kind, distance, maxDistance, coeff, left, right)) return false;
    // On a fixed-distance level the check below compares two values of the level itself, 0.4
    // against 0.55 for a default walk, and the measured distance plays no part.
    probe.m_UsedDistance = (probe.m_Level->m_Flags & kClimbFixedDistance) ? distance : probe.m_Distance;
    probe.m_DistanceOk = maxDistance >= probe.m_UsedDistance ? 1 : 0;

    // 14. The angle between his way and the wall's inward normal.
    const float facing = std::clamp(Dot3(d, into), -1.0f, 1.0f);
    // The clamp above matters: rounding could push the dot product past 1, where acos gives NaN
    // and this comparison would fail for a character facing the wall squarely.
    probe.m_AngleOk = probe.m_Level->m_MaxAngleFromWallNormal * kDegreesToRadians > std::acos(facing) ? 1 : 0;

    // 15.
    if (debug && probe.m_Table) world.DebugText("\nCAN CLIMB ON TABLE OBJECT");
    return true;
}

int32_t RunClimbTest(const CClimbSubject& subject, const CClimbLevelSet& set, int32_t kind,
                     CClimbTestResult& result, bool debugDraw, IClimbWorld& world) {
    ZORVA_ASSERT_MAIN_THREAD();
    // The level, height, direction and frame keep the caller's old values unless a climb is found,
    // so they count only once m_Valid is 1.
    result.m_Valid = 0;
    int32_t type = 0;
    const Vec4& v = subject.velocity;
    const float speed2 = subject.hasController ? v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w : 0.0f;
    CClimbProbe probe;
    // This is a speed of 0.1, squared. At or below it, or without a controller, there is no usable
    // direction and no cast is made.
    if (!(speed2 > 0.01f)) {
        result.m_InRangeLater = 0;
    } else {
        const float speed = std::sqrt(speed2);
        const Vec4 direction = {v.x / speed, v.y / speed, v.z / speed, v.w / speed};
        probe.Reset();
        if (!RunClimbProbe(subject, set, direction, kind, probe, debugDraw, world)) {
            result.m_InRangeLater = 0;
        } else if (!probe.m_Level) {
            // Nothing matched: no climb.
        } else if (!probe.m_DistanceOk || !probe.m_AngleOk) {
            // Too far but at a good angle means walking on may bring the climb into range; a bad
            // angle gives 0 whatever the distance.
            result.m_InRangeLater = !probe.m_DistanceOk ? probe.m_AngleOk : 0;
        } else {
            const CClimbLevel& level = *probe.m_Level;
            result.m_Direction = direction;
            result.m_LevelIndex = probe.m_LevelIndex;
            result.m_Height = probe.m_Height;
            result.m_Value2 = probe.m_Value2;
            result.m_FrameAxis = probe.m_FrameAxis;
            type = ClimbTypeForPhase(level, kind, subject.layerPhase);
            // The target: back from the wall point along the wall's normal (or his way reversed) by the
            // distance, at the height of his feet under the wall point.
            const bool onWall = (level.m_Flags & kClimbCompensateStart) != 0;
            const Vec4 back = onWall ? probe.m_Frame.r[2] : Neg3(direction);
            Vec4 target = Along(probe.m_Frame.r[3], back, probe.m_UsedDistance);
            target.y = probe.m_TopPoint.y;
            target.w = 1.0f;
            result.m_Frame = subject.controllerTransform;
            if (onWall)
                result.m_Frame =
                    BuildFrameFromAxes(kUp, Neg3(probe.m_Frame.r[2]), subject.controllerTransform.r[3], true);
            // The probe measured from the world matrix; this measures again from the controller.
            // With the world matrix at 10.0 and the controller at 9.95, a height of 0.5 becomes
            // 0.55.
            if (!(level.m_Flags & kClimbFixedDistance)) {
                result.m_Height += probe.m_TopPoint.y - subject.controllerTransform.r[3].y;
                // m_Valid still becomes 1 below, so the returned type, not the flag, says whether
                // he climbs.
                if (result.m_Height < level.m_MinHeight - 0.001f) type = 0;
            }
            // Written last, because the frame holds the controller's position in this row on
            // either path.
            result.m_Frame.r[3] = target;
            result.m_Valid = 1;
        }
    }
    if (debugDraw) {
        if (result.m_Valid)
            world.DebugSphere(result.m_Frame.r[3], kGreen, 0.05f);
        else
            world.DebugSphere(subject.controllerTransform.r[3], kRed, 0.05f);
    }
    return type;
}

bool (*CClimbCastFilter::s_IsTable)(const CPhysicsHitOwner& owner) = nullptr;

// The test order matters: the controller is checked for null before its kind is asked for, and the
// hook runs last.
bool CClimbCastFilter::Accept(const CPhysicsHitOwner& owner) const {
    if (CPhysicsExceptFilter::Accept(owner)) return true;
    // A table's own body (kind 1) counts even where the default filter would pass over it.
    return s_IsTable && owner.controller && owner.controller->IsType(kPhysKindPartial) && s_IsTable(owner);
}
