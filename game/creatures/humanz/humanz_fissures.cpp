/*
 * Keeps a set of cracks, each a polyline in the owner's space, and decides which of them a hit
 * sets alight. ApplyHit sorts the hit by its flags and damage type, finds a crack by distance or
 * by facing, and ignites it at the point nearest the impact. Ignite records that point as a
 * fraction of the path and has the set recount its intact members at once, so the owner can
 * compare counts around a single hit. Update then moves two flames from that point towards the
 * ends and takes the crack from burning to burnt. Flame and ignition fractions use -1 for none.
 */
#include "game/creatures/humanz/humanz_fissures.h"

#include <algorithm>
#include <cmath>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_host.h"

namespace {

constexpr float kDegrees = 0.0174533f;

Vec4 ReadVector(const oxXMBNode& node, const char* key, const Vec4& fallback) {
    const oxXMBNode values = node.GetChildByName(key);
    if (!values.HasValue() || values.GetArraySize() < 3) return fallback;
    // w comes from the fallback, so positions keep 1 and up vectors keep 0 whatever the data
    // holds.
    return {values.GetArrayItem(0).GetFloat(), values.GetArrayItem(1).GetFloat(),
            values.GetArrayItem(2).GetFloat(), fallback.w};
}

float Length3(const Vec4& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// The parameter in [0, 1] of the point of segment a-b nearest to p (0 for a segment of length 0).
float ClosestT(const Vec4& a, const Vec4& b, const Vec4& p) {
    const Vec4 ab = Vec4SubXYZ(b, a);
    const float squared = Vec4DotXYZ(ab, ab);
    // Written as a negation so that a NaN length also ends here and not in the division.
    if (!(squared > 0.0f)) return 0.0f;
    return std::clamp(Vec4DotXYZ(Vec4SubXYZ(p, a), ab) / squared, 0.0f, 1.0f);
}

Vec4 Along(const Vec4& a, const Vec4& b, float t) {
    return Vec4AddXYZ(a, Vec4Scale(Vec4SubXYZ(b, a), t));
}

}  // namespace

// ---- One fissure --------------------------------------------------------------------------------------

void CHumanZFissure::Read(const oxXMBNode& node) {
    points.clear();
    const oxXMBNode path = node.GetChildByName("FissurePos");
    for (int32_t i = 0; i < path.GetArraySize(); ++i) {
        const oxXMBNode item = path.GetArrayItem(i);
        Point point;
        point.position = ReadVector(item, "Position", {0, 0, 0, 1});
        point.up = ReadVector(item, "Up", {0, 0, 1, 0});
        points.push_back(point);
    }
    pathRadius = XmbReadFloat(node, "PathRadius", 0.05f);
    // The data gives the full cone in degrees; it is stored in radians and halved where it is
    // tested.
    blowCone = XmbReadFloat(node, "AngleToAcceptBlow", 120.0f) * kDegrees;
    timeToFire = XmbReadFloat(node, "TimeToFire", 1.0f);
    timeToBurn = XmbReadFloat(node, "TimeToBurn", 3.0f);
    const oxXMBNode where = node.GetChildByName("Placement");
    placement = where.GetArraySize() > 0 ? where.GetArrayItem(0).GetUInt32() : 0u;
    Reset();
}

// Returns the crack to intact and leaves its shape and timings as read.
void CHumanZFissure::Reset() {
    state = kIntact;
    timeInState = 0.0f;
    ignitionFraction = -1.0f;
    burnValue = 0.0f;
    headFlame = -1.0f;
    queueFlame = -1.0f;
}

float CHumanZFissure::PathLength(const std::vector<Point>& path) {
    float length = 0.0f;
    for (size_t i = 1; i < path.size(); ++i)
        length += Length3(Vec4SubXYZ(path[i].position, path[i - 1].position));
    return length;
}

// Finds the nearest segment, then divides the length up to the nearest point by the total. With
// segments of 1 and 3 and the nearest point halfway along the second, the result is (1 + 1.5) / 4
// = 0.625.
float CHumanZFissure::FractionOf(const std::vector<Point>& path, const Vec4& p) {
    if (path.size() < 2) return 0.0f;
    const float total = PathLength(path);
    // A path of length 0 has no position along it.
    if (!(total > 0.0f)) return 0.0f;
    size_t best = 0;
    float bestDistance = -1.0f, bestT = 0.0f;
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        const float t = ClosestT(path[i].position, path[i + 1].position, p);
        const float d = Length3(Vec4SubXYZ(p, Along(path[i].position, path[i + 1].position, t)));
        // A negative distance means none found yet. The strict comparison keeps the earlier
        // segment on a tie, as at a shared corner.
        if (bestDistance < 0.0f || d < bestDistance) {
            bestDistance = d;
            best = i;
            bestT = t;
        }
    }
    float before = 0.0f;
    for (size_t i = 0; i < best; ++i)
        before += Length3(Vec4SubXYZ(path[i + 1].position, path[i].position));
    before += bestT * Length3(Vec4SubXYZ(path[best + 1].position, path[best].position));
    return before / total;
}

float CHumanZFissure::DistanceTo(const std::vector<Point>& path, const Vec4& p) {
    // -1 means there is no segment to measure, so callers must reject negative results before
    // comparing with a radius.
    if (path.size() < 2) return -1.0f;
    float best = -1.0f;
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        const float t = ClosestT(path[i].position, path[i + 1].position, p);
        const float d = Length3(Vec4SubXYZ(p, Along(path[i].position, path[i + 1].position, t)));
        if (best < 0.0f || d < best) best = d;
    }
    return best;
}

// The normalised sum of the points' up vectors, with equal weight for each point. Vectors that
// cancel out give a zero vector.
Vec4 CHumanZFissure::Outward(const std::vector<Point>& path) {
    Vec4 sum = {0, 0, 0, 0};
    for (const Point& point : path)
        sum = Vec4AddXYZ(sum, point.up);
    const float length = Length3(sum);
    return length > 0.0f ? Vec4{sum.x / length, sum.y / length, sum.z / length, 0.0f} : Vec4{0, 0, 0, 0};
}

std::vector<CHumanZFissure::Point> CHumanZFissure::WorldPoints(const Mat44& ownerMatrix) const {
    std::vector<Point> world(points.size());
    for (size_t i = 0; i < points.size(); ++i) {
        world[i].position = MatrixTransformPoint(points[i].position, ownerMatrix);
        world[i].position.w = 1.0f;
        // With w at 0 the matrix turns the vector but does not move it. Any scale in the matrix
        // stays in the result; Outward normalises the sum afterwards.
        Vec4 up = Vec4MulMat44({points[i].up.x, points[i].up.y, points[i].up.z, 0.0f}, ownerMatrix);
        up.w = 0.0f;
        world[i].up = up;
    }
    return world;
}

bool CHumanZFissure::AcceptsBlow(const Mat44& ownerMatrix, const Vec4& direction) const {
    // A crack of fewer than two points has no outward side to be struck on.
    if (points.size() < 2) return false;
    const Vec4 outward = Outward(WorldPoints(ownerMatrix));
    // The direction is the blow's travel and must be unit length; negated, it points back at the
    // striker. With a cone of 120 degrees the limit is cos 60 = 0.5, so a blow 45 degrees off
    // (0.71) is accepted and one 70 degrees off (0.34) is not.
    return -Vec4DotXYZ(direction, outward) >= std::cos(blowCone * 0.5f);
}

void CHumanZFissure::Ignite(const Mat44& ownerMatrix, const Vec4& at) {
    ignitionFraction = FractionOf(WorldPoints(ownerMatrix), at);
    // Both flames start at the ignition point, also when the crack was already burning; in that
    // case only the clock below carries on.
    headFlame = ignitionFraction;
    queueFlame = ignitionFraction;
    if (state != kBurning) {
        state = kBurning;
        timeInState = 0.0f;
    }
    // The set recounts now and not at its next update, because OnMsgHit compares the count right
    // after ApplyHit.
    if (owner) owner->CountIntact();
}

// The distance is a fraction of the path, not a length. Lit at 0.25 with a distance of 0.5, the
// head flame passes 0 and goes out while the queue flame stands at 0.75. A flame that is out holds
// -1 and is skipped by the tests here until the next Ignite.
void CHumanZFissure::MoveFlames(float distance) {
    if (headFlame >= 0.0f) {
        headFlame = std::clamp(ignitionFraction - distance, 0.0f, 1.0f);
        if (headFlame <= 0.0f) headFlame = -1.0f;
    }
    if (queueFlame >= 0.0f) {
        queueFlame = std::clamp(ignitionFraction + distance, 0.0f, 1.0f);
        if (queueFlame >= 1.0f) queueFlame = -1.0f;
    }
}

void CHumanZFissure::Update(float dt) {
    timeInState += dt;
    if (state == kBurning) {
        // Rises from 0 to 0.5 over timeToFire. If that time is 0 or less, one step of positive dt
        // covers the whole rise.
        burnValue = std::clamp(burnValue + 0.5f * dt / (timeToFire > 0.0f ? timeToFire : dt), 0.0f, 0.5f);
        // The longer side sets the travel, so its flame reaches the end just as the rise
        // completes. Lit at 0.25 the full travel is 0.75; at a burnValue of 0.25 it is half that,
        // 0.375, and the queue flame stands at 0.625.
        float travel = std::max(ignitionFraction, 1.0f - ignitionFraction);
        if (burnValue <= 0.0f)
            travel = 0.0f;
        else if (burnValue < 0.5f)
            travel *= 2.0f * burnValue;
        MoveFlames(travel);
        if (timeInState >= timeToFire) {
            // Both flames are put out here as well, since the clock ends this state whatever their
            // positions.
            headFlame = -1.0f;
            queueFlame = -1.0f;
            state = kBurnt;
            timeInState = 0.0f;
        }
    } else if (state == kBurnt) {
        // The second half of the value, 0.5 to 1, follows the time since the crack burnt out: with
        // timeToBurn at 3 it reads 0.75 after 1.5 seconds. Without a burn time it stays at 0.5.
        if (timeToBurn > 0.0f)
            burnValue = std::clamp(0.5f + 0.5f * timeInState / timeToBurn, 0.5f, 1.0f);
        else
            burnValue = 0.5f;
    }
}

// ---- The set ------------------------------------------------------------------------------------------

void CHumanZFissures::Read(const oxXMBNode& node, const char* name) {
    ZORVA_ASSERT_MAIN_THREAD();
    fissures.clear();
    const oxXMBNode list = node.GetChildByName("FissuresDescription");
    int32_t count = list.GetArraySize();
    if (count > kMaxFissures) {
        ObjectLog().Error("HumanZ %s: %d fissures, the first %d are kept\n", name ? name : "?", count,
                          kMaxFissures);
        count = kMaxFissures;
    }
    fissures.resize(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        fissures[static_cast<size_t>(i)].Read(list.GetArrayItem(i));
        // The back pointer lets Ignite ask this set for a recount.
        fissures[static_cast<size_t>(i)].owner = this;
    }
    Reset();
}

void CHumanZFissures::Reset() {
    for (CHumanZFissure& fissure : fissures) {
        fissure.owner = this;
        fissure.Reset();
    }
    // Each crack was just made intact, so the size is the count and no scan is needed.
    intact = Count();
    intactAtLastUpdate = intact;
    current = -1;
}

void CHumanZFissures::CountIntact() {
    // Counted afresh rather than decremented, so igniting a crack that is already alight cannot
    // lower the number twice.
    intact = 0;
    for (const CHumanZFissure& fissure : fissures)
        if (fissure.state == CHumanZFissure::kIntact) ++intact;
}

void CHumanZFissures::Update(float dt) {
    // Holds the count as it stood when this update began; the updates below can turn burning into
    // burnt but never touch an intact crack.
    intactAtLastUpdate = intact;
    for (CHumanZFissure& fissure : fissures)
        fissure.Update(dt);
}

// Each crack is lit at its own point nearest to the given position.
void CHumanZFissures::IgniteAll(const Mat44& ownerMatrix, const Vec4& at) {
    for (CHumanZFissure& fissure : fissures)
        fissure.Ignite(ownerMatrix, at);
}

// Returns the first intact crack in list order that accepts the blow, not the one facing it best.
int32_t CHumanZFissures::FindByBlow(const Mat44& ownerMatrix, const Vec4& direction) const {
    for (int32_t i = 0; i < Count(); ++i) {
        const CHumanZFissure& fissure = fissures[static_cast<size_t>(i)];
        if (fissure.state == CHumanZFissure::kIntact && fissure.AcceptsBlow(ownerMatrix, direction)) return i;
    }
    return -1;
}

int32_t CHumanZFissures::FindNear(const Mat44& ownerMatrix, const Vec4& at, float tolerance) const {
    for (int32_t i = 0; i < Count(); ++i) {
        const CHumanZFissure& fissure = fissures[static_cast<size_t>(i)];
        if (fissure.state != CHumanZFissure::kIntact) continue;
        const float distance = CHumanZFissure::DistanceTo(fissure.WorldPoints(ownerMatrix), at);
        // The negative result of a crack without segments is refused first, as it would pass the
        // radius test.
        if (distance >= 0.0f && distance < fissure.pathRadius + tolerance) return i;
    }
    return -1;
}

// Tests run from the broadest effect to the narrowest, and the first matching case ends the
// method. Points are in world space, and a senderPosition with w 0 means the sender's place is
// unknown.
void CHumanZFissures::ApplyHit(const Mat44& ownerMatrix, const Vec4& senderPosition, float burnAllDistance,
                               float thrownFor, CMsgEntHit& hit) {
    CDamageDesc& damage = hit.damage;
    const Vec4 impact = {hit.hitPoint.x, hit.hitPoint.y, hit.hitPoint.z, 1.0f};
    if (hit.flags & CMsgEntHit::kFire) {
        // Fire on the body burns every crack, and the hit itself does nothing more.
        const Vec4 from = senderPosition.w != 0.0f ? senderPosition : ownerMatrix.r[3];
        IgniteAll(ownerMatrix, from);
        // The damage is emptied in the message itself, which the caller then passes on to the base
        // class.
        damage.damageValue = 0.0f;
        damage.damageType = 0;
        damage.hitType = 0;
        damage.fixedOrientation = {0, 0, 0, 0};
        damage.additionalDamageType = 0;
        damage.effectIntensity = -1.0f;
        return;
    }
    if (damage.additionalDamageType & 1) {
        if (thrownFor >= 1.0f) {
            IgniteAll(ownerMatrix, impact);
            return;
        }
        if (damage.damageType == 4) {
            // This type burns only a crack whose path it strikes; a miss ends here and does not
            // fall through to the facing test.
            const int32_t near = FindNear(ownerMatrix, impact, 0.0f);
            if (near >= 0) {
                ++fireBulletImpacts;
                current = near;
                fissures[static_cast<size_t>(near)].Ignite(ownerMatrix, impact);
            }
            return;
        }
        if (damage.damageType == 5) {
            if (!(damage.damageValue > 0.0f)) return;
            const Vec4 offset = Vec4SubXYZ(impact, senderPosition);
            // With a burnAllDistance of 2, an impact 1.5 from the sender lights the whole set. At
            // 3, or with the sender's place unknown, the hit goes on to the facing test and can
            // light one crack.
            if (senderPosition.w != 0.0f && Length3(offset) < burnAllDistance) {
                IgniteAll(ownerMatrix, impact);
                return;
            }
        }
        Vec4 direction = hit.impulse;
        const float length = Length3(direction);
        // An impulse this short gives no usable direction, so nothing is lit.
        if (length > 0.001f) {
            direction = {direction.x / length, direction.y / length, direction.z / length, 0.0f};
            const int32_t facing = FindByBlow(ownerMatrix, direction);
            if (facing >= 0) {
                current = facing;
                fissures[static_cast<size_t>(facing)].Ignite(ownerMatrix, impact);
            }
        }
        return;
    }
    // Without the additional damage bit this type lights nothing; an impact on an intact crack is
    // only counted.
    if (damage.damageType == 4 && FindNear(ownerMatrix, impact, 0.0f) >= 0) ++bulletImpacts;
}
