/*
 * Moves a value along an animated path and turns it into matrices, points, key indices and
 * velocities. ReadProperties comes first, as it sets the kind and the start that Bind uses;
 * Resolve looks the path up and hands it to Bind, which works out startValue and restarts. After
 * that Advance, MoveTowards and JumpToTime change currentValue and keep the former one in
 * previousValue, from which the step length is taken. The follower in the unnamed namespace wraps
 * such a motion and logs the keys it reaches.
 */
#include "game/world/scene/path_motion.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/physics/controllers/phys_controller.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_host.h"
#include "game/resources/banks/resource_bank.h"
#include "game/world/scene/anim_path.h"

namespace {

constexpr float kVelocityStep = 1.0f / 30.0f;
constexpr Vec4 kMotionOrigin = {0, 0, 0, 1};

int32_t MotionVariantKind(const oxXMBNode& node) {
    return int32_t(XmbReadFirstIntDefault(node.GetChildByName("if"), 0));
}

// The logged follower: a motion read for the path-following behaviour reports the keys it passes.
class CFollowedMotion final : public IFollowedPathMotion {
  public:
    void Resolve(CResourceBank* bank) override {
        motion.Resolve(bank);
        // No key has the index -1, so the first report after binding is logged even when the
        // motion stands on key 0.
        lastKey = -1;
    }
    void Restart() override {
        motion.Restart();
        Report();
    }
    void SyncTime(float dt) override {
        motion.Advance(dt);
        Report();
    }
    Mat44 CurrentMatrix() const override { return motion.CurrentMatrix(); }
    bool HasPathData() const override { return motion.HasPathData(); }
    bool IsFinished() const override { return motion.IsFinished(); }
    Vec4 LinearVelocity() const override { return motion.LinearVelocity(); }
    Vec4 AngularVelocity() const override { return motion.AngularVelocity(); }
    float CurrentDistance() const override { return motion.CurrentDistance(); }
    float CurrentTime() const override { return motion.CurrentTime(); }
    float TotalLength() const override { return motion.TotalLength(); }
    float TotalTime() const override { return motion.TotalTime(); }
    void ClearPath() override { motion.ClearPath(); }
    const CAnimPath* FollowedPath() const override { return motion.FollowedPath(); }
    int32_t WaypointIndex() const override { return motion.WaypointIndex(); }
    bool MoveTowardsTime(float dt, float time) override {
        const bool there = motion.MoveTowardsTime(dt, time);
        Report();
        return there;
    }
    void JumpToTime(float time) override {
        motion.JumpToTime(time);
        Report();
    }
    void SetSpeed(float speed) override { motion.SetSpeed(speed); }
    float StepLength() const override { return motion.StepLength(); }
    float NominalSpeed() const override { return motion.NominalSpeed(); }
    bool HasPlacementMatrix() const override { return motion.HasPlacementMatrix(); }

    CPathMotion motion;
    int32_t lastKey = -1;

  private:
    // Each key the motion reaches (a restart on the key it stands on is not reported again): where the path's
    // sampling puts it and how far along it is.
    void Report() {
        // Comes first because the message below reads the path's name through path.object, which
        // is null before Resolve and after ClearPath.
        if (!motion.HasPathData()) return;
        const int32_t key = motion.GetCurrentKeyIndex();
        // A step that crosses several keys logs just the one it lands on: going from key 2 to key
        // 5 in one step leaves 3 and 4 out.
        if (key == lastKey) return;
        lastKey = key;
        const Vec4 p = motion.GetCurrentPosition();
        ObjectLog().Message("Path %s: key %d at (%.3f, %.3f, %.3f), distance %.3f, time %.3f\n",
                            motion.path.object->name, key, p.x, p.y, p.z, motion.CurrentDistance(),
                            motion.CurrentTime());
    }
};

}  // namespace

// The "if" of a record picks the variant and its "then" holds that variant's value. The path is
// kept as an identifier here, and the object stays null until Resolve or Bind.
void CPathMotion::ReadProperties(const oxXMBNode& node) {
    path.id = ReadPropertyU64(node, "Path");
    path.object = nullptr;
    const oxXMBNode startingNode = node.GetChildByName("Starting");
    startingMode = MotionVariantKind(startingNode);
    const oxXMBNode start = startingNode.GetChildByName("then");
    switch (startingMode) {
        case kStartWaypoint:
            starting.waypoint = XmbReadInt(start, "StartingWaypoint", 0);
            break;
        case kStartDistance:
            starting.value = XmbReadFloat(start, "StartingDist", 0.0f);
            break;
        case kStartTime:
            starting.value = XmbReadFloat(start, "StartingTime", 0.0f);
            break;
        default:
            break;
    }
    const oxXMBNode motionNode = node.GetChildByName("Motion");
    kind = MotionVariantKind(motionNode);
    const oxXMBNode then = motionNode.GetChildByName("then");
    if (kind == kByTime)
        factor = XmbReadFloat(then, "TimeScaler", 1.0f);
    else if (kind == kByDistance)
        factor = XmbReadFloat(then, "LinearVelocity", 10.0f);
}

void CPathMotion::Resolve(CResourceBank* bank) {
    Bind(bank && path.id ? FindAnimPath(bank, path.id) : nullptr);
}

// Converts the start, given as a waypoint, a distance or a time, into the unit that kind uses, so
// that Restart can copy it directly.
void CPathMotion::Bind(const CAnimPath* bound) {
    path.object = bound;
    if (!bound) {
        startValue = 0.0f;
    } else if (kind == kByTime || kind == kByDistance) {
        const CAnimPath& p = *bound;
        const bool byTime = kind == kByTime;
        switch (startingMode) {
            case kStartWaypoint: {
                // A waypoint past the keys is the last key.
                const int32_t last = std::max(p.PositionKeyCount() - 1, 0);
                // With 5 keys, waypoint 7 becomes 4 and -2 becomes 0. The max above keeps the
                // upper bound from falling below 0, as std::clamp needs bounds in order.
                const int32_t w = std::clamp(starting.waypoint, 0, last);
                startValue = byTime ? p.positionTimes.At(w) : p.positionDistances.At(w);
                break;
            }
            case kStartDistance:
                startValue = byTime ? p.TimeAtDistance(starting.value) : starting.value;
                break;
            case kStartTime:
                startValue =
                    byTime ? starting.value : p.DistanceAtTrackTime(p.WrapPositionTime(starting.value));
                break;
            default:
                startValue = 0.0f;
                break;
        }
    }
    Restart();
}

void CPathMotion::Restart() {
    previousValue = 0.0f;
    if (kind == kByTime || kind == kByDistance) currentValue = startValue;
}

// Dereferences the path, so callers must have checked it first. The end is in the unit of
// currentValue: a duration by time, a length by distance.
float CPathMotion::End() const {
    return kind == kByTime ? path.object->totalDuration : path.object->totalLength;
}

void CPathMotion::Advance(float dt) {
    previousValue = currentValue;
    // On a clamped path the value stops after the first step that reaches or passes the end. With
    // length 10 and steps of 4 it goes 0, 4, 8, 12 and stays at 12; previousValue was set above,
    // so the step length is then 0.
    if (path.object && path.object->wrapMode == CAnimPath::kClamp && currentValue >= End()) return;
    if (kind == kByTime || kind == kByDistance) currentValue += factor * dt;
}

// Brings the target and the current value into the same unit and the path's range, then steps
// straight from one to the other. On a looping path of duration 10, going from 9 to 1 runs back
// through 8, not over the seam.
bool CPathMotion::MoveTowards(float dt, float targetTime) {
    previousValue = currentValue;
    if (!path.object || (kind != kByTime && kind != kByDistance)) return false;
    const CAnimPath& p = *path.object;
    float target;
    if (kind == kByDistance) {
        target = p.DistanceAtTrackTime(p.WrapPositionTime(targetTime));
        currentValue = p.WrapDistance(currentValue);
    } else {
        target = p.WrapPositionTime(targetTime);
        currentValue = p.WrapPositionTime(currentValue);
    }
    // The sign of factor is dropped because the direction comes from comparing the value with the
    // target.
    const float step = std::fabs(factor) * dt;
    if (currentValue > target)
        currentValue = std::max(currentValue - step, target);
    else
        currentValue = std::min(currentValue + step, target);
    // Exact comparison works because min and max return the target itself once a step reaches it:
    // from 2 to 5 in steps of 2, the value is 4, then 5.
    return currentValue == target;
}

void CPathMotion::JumpToTime(float time) {
    if (!path.object || (kind != kByTime && kind != kByDistance)) return;
    const CAnimPath& p = *path.object;
    previousValue = currentValue;
    currentValue =
        kind == kByTime ? p.WrapPositionTime(time) : p.DistanceAtTrackTime(p.WrapPositionTime(time));
}

// A factor of zero or less means keep the present one, so a motion cannot be stopped or reversed
// through here.
void CPathMotion::SetMotion(int32_t newKind, float newFactor) {
    if (newFactor <= 0.0f) newFactor = factor;
    if (newKind == kind && newFactor == factor) return;
    if (newKind == kind) {
        if (kind == kByTime || kind == kByDistance) factor = newFactor;
        return;
    }
    const CAnimPath* p = path.object;
    if (kind == kByTime && newKind == kByDistance) {
        // Both values are carried over to the new unit, so the motion keeps its place and a later
        // Restart returns to the same start. They are wrapped first, so completed laps are
        // dropped: time 25 on a loop of duration 10 converts as 5.
        if (p) {
            startValue = p->DistanceAtTrackTime(p->WrapPositionTime(startValue));
            currentValue = p->DistanceAtTrackTime(p->WrapPositionTime(currentValue));
        }
        kind = kByDistance;
    } else if (kind == kByDistance && newKind == kByTime) {
        if (p) {
            startValue = p->TimeAtTrackDistance(p->WrapDistance(startValue));
            currentValue = p->TimeAtTrackDistance(p->WrapDistance(currentValue));
        }
        kind = kByTime;
    }
}

// Evaluates the path by time in both kinds; a distance is turned into track time first. A false
// result leaves the identity in out, which CurrentMatrix relies on because it ignores the result.
bool CPathMotion::GetCurrentMatrix(Mat44& out, bool flip) const {
    out = kMat44Identity;
    if (!path.object || (kind != kByTime && kind != kByDistance)) return false;
    const CAnimPath& p = *path.object;
    const float t = kind == kByTime ? p.WrapPositionTime(currentValue)
                                    : p.TimeAtTrackDistance(p.WrapDistance(currentValue));
    p.EvaluateMatrix(t, out);
    p.ApplyPlacement(out, flip);
    return true;
}

Vec4 CPathMotion::PointAt(float value) const {
    if (!path.object || (kind != kByTime && kind != kByDistance)) return kMotionOrigin;
    return kind == kByTime ? path.object->PointAtTime(value) : path.object->PointAtDistance(value);
}

Vec4 CPathMotion::GetCurrentPosition() const {
    return PointAt(currentValue);
}

int32_t CPathMotion::GetCurrentKeyIndex() const {
    if (!path.object) return 0;
    const CAnimPath::KeyRef key =
        kind == kByTime ? path.object->FindKeyByTime(path.object->WrapPositionTime(currentValue))
                        : path.object->FindKeyByDistance(currentValue);
    // The last thousandth of a segment counts as the next key, so rounding does not hold the index
    // back: between keys 2 and 3, fraction 0.9995 gives 3 and 0.5 gives 2.
    return key.fraction > 0.999f ? key.i1 : key.i0;
}

// Tests the unwrapped value, which Advance lets run past the end; a path with another wrap mode
// never finishes.
bool CPathMotion::IsFinished() const {
    if (!path.object || path.object->wrapMode != CAnimPath::kClamp) return false;
    if (kind == kByTime) return currentValue >= path.object->totalDuration;
    if (kind == kByDistance) return currentValue >= path.object->totalLength;
    return false;
}

float CPathMotion::GetStepLength() const {
    if (!path.object || (kind != kByTime && kind != kByDistance)) return 0.0f;
    return Vec4LengthXYZW(Vec4Sub(PointAt(currentValue), PointAt(previousValue)));
}

// Compares two poses taken kVelocityStep apart. The outputs are zeroed before the checks, so
// LinearVelocity and AngularVelocity can ignore a false result and still return zero; either
// pointer may be null.
bool CPathMotion::GetVelocities(Vec4* linear, Vec4* angular) const {
    if (linear) *linear = kVec4Zero;
    if (angular) *angular = kVec4Zero;
    if (!path.object || (kind != kByTime && kind != kByDistance)) return false;
    const CAnimPath& p = *path.object;
    float v = currentValue;
    // Advance may leave the value past the end. Without this cap both samples could lie beyond it:
    // length 10, value 12 and factor 10 would give 11.667 and 12 in place of 9.667 and 10.
    if (p.wrapMode == CAnimPath::kClamp) v = std::min(v, End());
    Mat44 earlier, later;
    if (kind == kByDistance) {
        p.EvaluateMatrix(p.TimeAtTrackDistance(p.WrapDistance(v - factor * kVelocityStep)), earlier);
        p.EvaluateMatrix(p.TimeAtTrackDistance(p.WrapDistance(v)), later);
    } else {
        p.EvaluateMatrix(p.WrapPositionTime(v - kVelocityStep), earlier);
        p.EvaluateMatrix(p.WrapPositionTime(v), later);
    }
    p.ApplyPlacement(earlier, false);
    p.ApplyPlacement(later, false);
    PhysComputeVelocityToTarget(kVec4Zero, later, earlier, kVelocityStep, linear, angular);
    return true;
}

Mat44 CPathMotion::CurrentMatrix() const {
    Mat44 m;
    GetCurrentMatrix(m, false);
    return m;
}

Vec4 CPathMotion::LinearVelocity() const {
    Vec4 v;
    GetVelocities(&v, nullptr);
    return v;
}

Vec4 CPathMotion::AngularVelocity() const {
    Vec4 v;
    GetVelocities(nullptr, &v);
    return v;
}

float CPathMotion::CurrentDistance() const {
    if (!path.object) return 0.0f;
    const CAnimPath& p = *path.object;
    if (kind == kByDistance) return p.WrapDistance(currentValue);
    if (kind == kByTime) return p.DistanceAtTrackTime(p.WrapPositionTime(currentValue));
    return 0.0f;
}

float CPathMotion::CurrentTime() const {
    if (!path.object) return 0.0f;
    const CAnimPath& p = *path.object;
    if (kind == kByTime) return p.WrapPositionTime(currentValue);
    if (kind == kByDistance) return p.TimeAtTrackDistance(p.WrapDistance(currentValue));
    return 0.0f;
}

float CPathMotion::TotalLength() const {
    return path.object ? path.object->totalLength : 0.0f;
}

float CPathMotion::TotalTime() const {
    return path.object ? path.object->totalDuration : 0.0f;
}

// By time this is the average speed over the whole path, 5 for a length of 30 and a duration of 6;
// a zero duration gives 0 and avoids the division.
float CPathMotion::NominalSpeed() const {
    if (kind == kByDistance) return factor;
    // A ping-pong path runs its length twice in twice its duration: the quotient is the same.
    if (kind == kByTime && path.object && path.object->totalDuration > 0.0f)
        return path.object->totalLength / path.object->totalDuration;
    return 0.0f;
}

bool CPathMotion::HasPlacementMatrix() const {
    return path.object && path.object->placement;
}

// The follower returned is not bound yet: its Resolve must run before it has path data.
IFollowedPathMotion* ReadFollowedPathMotion(CResourceBank* bank, const oxXMBNode& node) {
    void* block = ObjectBanks().ArenaAlloc(bank, sizeof(CFollowedMotion));
    if (!block) {
        ObjectLog().Error("Path motion: no memory in the bank for a followed motion\n");
        return nullptr;
    }
    // Built in place in arena memory, so it must not be deleted; the storage belongs to the bank.
    auto* follower = new (block) CFollowedMotion;
    follower->motion.ReadProperties(node);
    return follower;
}
