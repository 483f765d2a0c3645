/*
 * Ties a carried body to points fixed in the world: one constraint for each hand and a leash.
 * Attach builds them with strength 0 and outside the world; the ramp then adds them and raises
 * their strengths call by call, testing the pivot error once a hand has reached its cap.
 * Retargeting and the leash update rewrite parameters of the finished schemes through the indices
 * kept in the set, so they depend on an earlier attach. Removing takes the constraints out of the
 * world but keeps the references, while releasing drops those and clears the pointers, so removal
 * has to come first.
 */
#include "game/hero/carry/carry_hand_constraints.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/physics/kit/kit_convert.h"
#include "engine/platform/math/gameplay_math.h"
#include "game/objects/entities/entity.h"

namespace {

// From 0, a hand needs 0.8 / 0.4 = 2 seconds to reach its cap and the leash 0.4 / 0.4 = 1 second.
constexpr float kHandRampRate = 0.4f;  // strength per second
constexpr float kHandCap = 0.8f;
constexpr float kLeashCap = 0.4f;
constexpr float kHandLostError = 0.2f;
constexpr float kHandTiltMin = -0.5236f;  // -30 degrees
constexpr float kHandTiltMax = 2.3562f;   // 135 degrees
constexpr float kLeashBehind = -0.5f;
constexpr uint8_t kHandPriority = 1;

// Returns a reference into the hero, so the matrix is the one he has at the moment of use. Without
// a hero the world axes stand in for his.
const Mat44& HandHeroMatrix(const CCarryHandConstraints& set) {
    return set.hero ? set.hero->worldMatrix : kMat44Identity;
}

kit::Transform HandHeroBasis(const CCarryHandConstraints& set) {
    const Mat44& m = HandHeroMatrix(set);
    kit::Transform t;
    for (int i = 0; i < 3; ++i)
        t.rows[i] = PhysToKit(Vec4{m.r[i].x, m.r[i].y, m.r[i].z, 0});
    return t;
}

Vec4 HandPoint(const Vec4& p, const Mat44& m) {
    Vec4 out = MatrixTransformPoint(p, m);
    out.w = 1.0f;
    return out;
}

// The comparison also fails for a NaN length, so a broken vector gives the fallback rather than
// spreading through the division.
Vec4 HandUnitOr(const Vec4& v, const Vec4& fallback) {
    const float length = std::sqrt(Vec4DotXYZ(v, v));
    return length > 1e-6f ? Vec4{v.x / length, v.y / length, v.z / length, 0.0f} : fallback;
}

Vec4 HandAxis(const Mat44& m, int i) {
    return {m.r[i].x, m.r[i].y, m.r[i].z, 0.0f};
}

void HandWriteStrength(kit::Constraint* c, int32_t param, float s) {
    const kit::Vector4 v{s, s, s, 0};
    c->SetSchemeParameter(param, &v, 1);
}

// The leash's three directions for the given first one.
void LeashDirections(const CCarryHandConstraints& set, const Vec4& direction, Vec4 (&out)[3]) {
    const Mat44& m = HandHeroMatrix(set);
    const Vec4 forward = HandAxis(m, 2);
    out[0] = {direction.x, direction.y, direction.z, 0.0f};
    out[1] = forward;
    // The cross product vanishes when the given direction runs along the forward axis, and the
    // hero's first axis then keeps the third direction usable. For direction (0, 1, 0) and forward
    // (0, 0, 1) the result is (1, 0, 0).
    out[2] = HandUnitOr(Vec3Cross(out[0], forward), HandAxis(m, 0));
    out[2].w = 0.0f;
}

// One constraint's ramp step; true when its cap counts as reached.
bool HandRamp(kit::Constraint* c, float& strength, int32_t param, float dt, float cap, bool reachedAtCap) {
    // The strength is held at the cap, so later calls with a positive dt overshoot it again and
    // keep reporting it as reached. From 0.79 a step of 1/30 s gives 0.803, which is cut to 0.8.
    // Landing exactly on the cap counts only with reachedAtCap.
    strength += kHandRampRate * dt;
    bool reached = false;
    if (strength >= cap) {
        reached = reachedAtCap || strength > cap;
        strength = cap;
    }
    // A constraint that was out of the world starts again from 0 and loses this call's increment;
    // otherwise it would pull with its old strength at once.
    if (!c->GetWorld()) {
        if (kit::World* world = c->GetBodyA() ? c->GetBodyA()->GetWorld() : nullptr) world->AddConstraint(c);
        strength = 0.0f;
    }
    HandWriteStrength(c, param, strength);
    return reached;
}

void HandTakeOut(kit::Constraint* c) {
    if (c && c->GetWorld()) c->GetWorld()->RemoveConstraint(c);
}

// Clearing the pointer makes a second release harmless, as the reference is given up once.
void HandDrop(kit::Constraint*& c) {
    if (c) c->RemoveReference();
    c = nullptr;
}

}  // namespace

CCarryHandConstraints::~CCarryHandConstraints() {
    // Removal reads the pointers that the release clears, so the two calls cannot be swapped.
    RemoveHandConstraints(*this);
    ReleaseHandConstraints(*this);
}

kit::Body* HandConstraintBody(const CCarryHandConstraints& set) {
    // The controller kind and part count are checked before the cast, and callers take null as "no
    // body to grip".
    if (!set.body || !PhysControllerPassesType(set.body, kPhysKindRigid) || set.body->GetPartCount() == 0)
        return nullptr;
    const auto* rigid = dynamic_cast<const oxPhysControllerPureDyn*>(set.body);
    return rigid ? rigid->BodyOf(set.part) : nullptr;
}

kit::Constraint* CreateHandConstraint(CCarryHandConstraints& set, const Vec4& handPoint,
                                      int32_t& strengthIndex, int32_t& pivotIndex, int32_t& basisIndex) {
    kit::Body* body = HandConstraintBody(set);
    if (!body) return nullptr;
    const Mat44 m = PhysFromKit(body->GetTransform());
    Vec4 local = handPoint;
    local.w = 1.0f;
    kit::ConstraintScheme scheme;
    strengthIndex = scheme.SetStrength(0.0f);
    // The hand point is given in the body's frame, and its world pivot is where that point lies
    // now, so the pivot error starts at zero.
    pivotIndex = scheme.SetPivots(PhysToKit(local), PhysToKit(HandPoint(local, m)));
    scheme.ConstrainBall();
    scheme.SetAngularBasisABodyFrame();
    basisIndex = scheme.SetAngularBasisB(HandHeroBasis(set));
    scheme.LimitAngularAxis0(kHandTiltMin, kHandTiltMax);
    scheme.RestoreStrength();
    scheme.End();
    kit::Constraint* c = kit::Constraint::CreateGenericScheme(body, nullptr, scheme);
    if (c) c->SetPriority(kHandPriority);
    return c;
}

bool AttachHandConstraints(CCarryHandConstraints& set, CEntity* hero, oxPhysController* body, uint64_t part,
                           const Vec4& firstHand, const Vec4& secondHand, const Vec4& leashPoint,
                           const Vec4& leashDirection) {
    // A grip taken again without letting go of the last one would leave its constraints in the world.
    RemoveHandConstraints(set);
    ReleaseHandConstraints(set);
    // These three are set before the body is looked up, because the lookup and the scheme builders
    // read them from the set.
    set.hero = hero;
    set.body = body;
    set.part = part;
    kit::Body* kitBody = HandConstraintBody(set);
    if (!kitBody) return false;
    set.strength1 = set.strength2 = 0.0f;
    set.hand2 = CreateHandConstraint(set, secondHand, set.strengthParam, set.pivotParam, set.basisParam);
    // The left hand's indices are thrown away: both schemes are built by the same calls in the
    // same order, so the right hand's indices serve for both.
    int32_t s, p, b;
    set.hand1 = CreateHandConstraint(set, firstHand, s, p, b);

    set.leashStrength = 0.0f;
    Mat44 inverse;
    const Mat44 m = PhysFromKit(kitBody->GetTransform());
    // A matrix that cannot be inverted in general falls back to the inverse for a rigid transform.
    if (!Mat44Inverse(m, inverse)) inverse = Mat44InverseRigid(m);
    Vec4 world = leashPoint;
    world.w = 1.0f;
    Vec4 dirs[3];
    LeashDirections(set, leashDirection, dirs);
    kit::ConstraintScheme scheme;
    set.leashStrengthParam = scheme.SetStrength(0.0f);
    // The leash point comes in world space, the reverse of a hand point, so the inverse carries it
    // into the body's frame for the first pivot.
    set.leashPivotParam = scheme.SetPivots(PhysToKit(HandPoint(world, inverse)), PhysToKit(world));
    set.leashDirParam0 = scheme.SetLinearDirection(0, PhysToKit(dirs[0]));
    scheme.ConstrainLinear(0);
    set.leashDirParam1 = scheme.SetLinearDirection(1, PhysToKit(dirs[1]));
    // Directions 0 and 2 are held, while along the hero's forward axis the body may go any
    // distance ahead but no more than 0.5 behind.
    scheme.LimitLinear(1, kLeashBehind, FLT_MAX);
    set.leashDirParam2 = scheme.SetLinearDirection(2, PhysToKit(dirs[2]));
    scheme.ConstrainLinear(2);
    scheme.RestoreStrength();
    scheme.End();
    set.leash = kit::Constraint::CreateGenericScheme(kitBody, nullptr, scheme);
    if (set.leash) set.leash->SetPriority(kHandPriority);
    // When a later constraint fails, those already built stay in the set until the next attach, a
    // release or the destructor.
    return set.hand1 && set.hand2 && set.leash;
}

bool RampHandConstraints(CCarryHandConstraints& set, float dt) {
    bool reached = false;
    // The |= operator does not short-circuit, so the second hand is ramped even when the first has
    // reached its cap.
    if (set.hand1) reached |= HandRamp(set.hand1, set.strength1, set.strengthParam, dt, kHandCap, true);
    if (set.hand2) reached |= HandRamp(set.hand2, set.strength2, set.strengthParam, dt, kHandCap, false);
    // The leash's result is dropped: reaching its cap does not start the test for a lost grip.
    if (set.leashActive && set.leash)
        HandRamp(set.leash, set.leashStrength, set.leashStrengthParam, dt, kLeashCap, true);
    // While the hands are still weak, a gap between the pivots is no sign of a lost grip, so it is
    // not measured yet.
    if (!reached) return true;
    if (set.hand1 && HandPivotError(set, set.hand1) > kHandLostError) return false;
    if (set.hand2 && HandPivotError(set, set.hand2) > kHandLostError) return false;
    return true;
}

void ActivateLeash(CCarryHandConstraints& set) {
    if (set.leashActive) return;
    // With the left hand out of the world just the flag is set, and the next ramp adds the leash
    // and starts it from 0.
    if (set.hand1 && set.hand1->GetWorld() && set.leash) {
        kit::Body* body = set.leash->GetBodyA();
        if (kit::World* world = body ? body->GetWorld() : nullptr) world->AddConstraint(set.leash);
        set.leashStrength = 0.0f;
        HandWriteStrength(set.leash, set.leashStrengthParam, 0.0f);
    }
    set.leashActive = 1;
}

void UpdateLeash(CCarryHandConstraints& set, const Vec4& direction) {
    if (!set.leash) return;
    Vec4 dirs[3];
    LeashDirections(set, direction, dirs);
    const int32_t params[3] = {set.leashDirParam0, set.leashDirParam1, set.leashDirParam2};
    for (int i = 0; i < 3; ++i) {
        const kit::Vector4 d = PhysToKit(dirs[i]);
        set.leash->SetSchemeParameter(params[i], &d, 1);
    }
}

void RetargetHand(CCarryHandConstraints& set, kit::Constraint* hand, const Vec4& target, float t) {
    if (!hand) return;
    kit::Vector4 pivots[2];
    if (!hand->GetSchemeParameter(set.pivotParam, pivots, 2)) return;
    const kit::Vector4 old = pivots[1];
    // Just the world pivot is blended; the body pivot goes back as it was read. With t = 0.25, an
    // old x of 2 and a target x of 6 give 3.
    pivots[1] = {target.x * t + old.x * (1.0f - t), target.y * t + old.y * (1.0f - t),
                 target.z * t + old.z * (1.0f - t), t + old.w * (1.0f - t)};
    hand->SetSchemeParameter(set.pivotParam, pivots, 2);
    // The basis is not blended: it takes the hero's orientation in full, whatever t is.
    const kit::Transform basis = HandHeroBasis(set);
    hand->SetSchemeParameter(set.basisParam, basis.rows, 3);
}

void RetargetHandConstraints(CCarryHandConstraints& set, const Vec4& p1, const Vec4& p2, const Vec4& roll,
                             const Mat44& worldFrame, const Mat44& bodyFrame, float t) {
    const Mat44& hero = HandHeroMatrix(set);
    const Vec4 forward = HandAxis(hero, 2);
    const Vec4 up{0, 1, 0, 0};
    Vec4 across;
    Vec4 r = roll;
    r.w = 0.0f;
    ProjectPointOnPlane(r, Vec4{forward.x, forward.y, forward.z, 0.0f}, false, across);
    across.w = 0.0f;
    // A roll vector along the forward axis leaves nothing across it, and the fallback to up then
    // gives an angle of 0.
    const Vec4 c = HandUnitOr(across, up);
    // Rounding can push c.y slightly past 1 or -1, where acos would return NaN.
    float angle = c.y >= 1.0f ? 0.0f : (c.y <= -1.0f ? 3.14159265f : std::acos(c.y));
    // The arc cosine has no sign, so the side comes from the cross product. With forward (0, 0, 1)
    // and c = (1, 0, 0), up x c is (0, 0, -1), the dot product is -1 and the angle becomes -pi/2.
    if (Vec4DotXYZ(forward, Vec3Cross(up, c)) < 0.0f) angle = -angle;
    const Vec4 mid{(p1.x + p2.x) * 0.5f, (p1.y + p2.y) * 0.5f, (p1.z + p2.z) * 0.5f, 0.0f};
    // Moving the midpoint to the origin, turning and moving back makes the hands turn about the
    // point between them.
    Mat44 g = Mat44SetTranslation({-mid.x, -mid.y, -mid.z, 1.0f});
    g = Mat44Mul(g, Mat44RotationZ(angle));
    g = Mat44Mul(g, Mat44SetTranslation({mid.x, mid.y, mid.z, 1.0f}));
    const float share = std::clamp(t, 0.0f, 1.0f);
    const Mat44 toWorld = Mat44Mul(g, worldFrame);
    struct HandTarget {
        kit::Constraint* hand;
        const Vec4& point;
    };
    for (const HandTarget& h : {HandTarget{set.hand1, p1}, HandTarget{set.hand2, p2}}) {
        if (!h.hand) continue;
        kit::Vector4 pivots[2];
        if (!h.hand->GetSchemeParameter(set.pivotParam, pivots, 2)) continue;
        pivots[0] = PhysToKit(HandPoint(h.point, bodyFrame));
        // Written before RetargetHand, which reads the pivots afresh. Writing this copy afterwards
        // would put the old world pivot back.
        h.hand->SetSchemeParameter(set.pivotParam, pivots, 2);
        RetargetHand(set, h.hand, HandPoint(h.point, toWorld), share);
    }
}

// Measures the gap in world space: a body pivot now at (1, 1, 0) with its world pivot at (1, 1.25,
// 0) gives 0.25, above the 0.2 at which the ramp reports the grip lost. The zero for a missing
// hand or body therefore counts as a good grip.
float HandPivotError(const CCarryHandConstraints& set, const kit::Constraint* hand) {
    if (!hand || !hand->GetBodyA()) return 0.0f;
    kit::Vector4 pivots[2];
    if (!hand->GetSchemeParameter(set.pivotParam, pivots, 2)) return 0.0f;
    const Vec4 at = HandPoint(PhysFromKit(pivots[0], 1.0f), PhysFromKit(hand->GetBodyA()->GetTransform()));
    const Vec4 d = Vec4SubXYZ(at, PhysFromKit(pivots[1], 1.0f));
    return std::sqrt(Vec4DotXYZ(d, d));
}

// The references and pointers stay, so a later ramp can put the constraints back, starting from
// strength 0.
void RemoveHandConstraints(CCarryHandConstraints& set) {
    HandTakeOut(set.hand1);
    HandTakeOut(set.hand2);
    HandTakeOut(set.leash);
}

void ReleaseHandConstraints(CCarryHandConstraints& set) {
    HandDrop(set.hand1);
    HandDrop(set.hand2);
    HandDrop(set.leash);
}
