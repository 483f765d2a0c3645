// The hang of the hero's rope controller: where he swings about (the pivot), his swing angle, the grip's
// distances along the rope, the slide that moves his grip after a hit and the climb's grip moves. Main
// thread only.
#include <algorithm>
#include <cmath>

#include "engine/physics/oxphys.h"
#include "engine/platform/math/gameplay_math.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/rope/hero_rope.h"
#include "game/hero/rope/hero_rope_behavior.h"
#include "game/objects/registry/object_host.h"
#include "game/ropes/phys_rope.h"

namespace {

constexpr float kHangEndMargin = 0.6f;
constexpr float kHangPivotFollow = 5.0f;
constexpr float kHangMinBend = 0.2617994f;  // 15 degrees
constexpr float kHangHalfPi = 1.5707964f;
constexpr float kHangPi = 3.1415927f;

float HangLen(const Vec4& v) {
    return std::sqrt(Vec4DotXYZ(v, v));
}

Vec4 HangDir(const Vec4& v) {
    Vec4 d = v;
    d.w = 0.0f;
    const float l = HangLen(d);
    return l > 0.0f ? Vec4Scale(d, 1.0f / l) : Vec4{0, 0, 0, 0};
}

// Rounding can push the dot product of two unit vectors just past 1 or -1, where acos returns NaN,
// so both ends are answered before the call.
float AngleFromCos(float c) {
    if (c >= 1.0f) return 0.0f;
    if (c <= -1.0f) return kHangPi;
    return std::acos(c);
}

// v and w are set only when valid is true, so it must be tested before they are read.
struct SwingPlane {
    Vec4 v, w;
    bool valid = false;
};

// v: the unit vector from the projected grip up to the pivot; w: up across n.
SwingPlane MeasureSwingPlane(const Vec4& grip, const Vec4& pivot, const Vec4& n, bool wall) {
    SwingPlane out;
    // The grip is moved along n into the plane through the pivot, so an offset sideways to the
    // swing does not count toward the angle.
    const Vec4 g = Vec4SubXYZ(grip, Vec4Scale(n, Vec4DotXYZ(Vec4SubXYZ(grip, pivot), n)));
    Vec4 v = Vec4SubXYZ(pivot, g);
    v.w = 0.0f;
    const float lv = HangLen(v);
    if (lv > 0.001f) {
        v = Vec4Scale(v, 1.0f / lv);
    } else if (wall) {
        v = {0, -1, 0, 0};
    } else {
        return out;
    }
    const Vec4 up{0, 1, 0, 0};
    // w is up projected into the plane across n. It shrinks to nothing as n nears the vertical;
    // the plane then has no upward direction and the result stays invalid.
    Vec4 w = Vec3Cross(n, Vec3Cross(up, n));
    w.w = 0.0f;
    const float lw = HangLen(w);
    if (!(lw > 0.001f)) return out;
    w = Vec4Scale(w, 1.0f / lw);
    // For the wall the angle is taken from the nearer vertical: with the grip above the pivot w
    // turns downward too, so the angle stays within 90 degrees.
    if (wall && v.y < 0.0f) w = Vec4Scale(w, -1.0f);
    out.v = v;
    out.w = w;
    out.valid = true;
    return out;
}

}  // namespace

// The margin as a ratio of the length: 10 m of rope gives 0.06. At 0.6 m or less it is 1, which
// leaves no ratio between the two margins.
float RopeEndMargin(float length) {
    if (length <= 0.0f) return 0.0f;
    if (length <= kHangEndMargin) return 1.0f;
    return kHangEndMargin / length;
}

// With n along +x, the pivot 3 m up and the grip 3 m out along +z, v is (0, 0.71, -0.71) and w is
// straight up. Their cross product points along -x, so the angle is +0.785. An invalid plane reads
// as 0, the same as hanging straight down.
float RopeSwingAngle(const Vec4& grip, const Vec4& pivot, const Vec4& n) {
    const SwingPlane p = MeasureSwingPlane(grip, pivot, n, false);
    if (!p.valid) return 0.0f;
    const float angle = AngleFromCos(Vec4DotXYZ(p.w, p.v));
    return Vec4DotXYZ(Vec3Cross(p.w, p.v), n) < 0.0f ? angle : -angle;
}

// The sign is the reverse of RopeSwingAngle: the same grip and pivot give -0.785 here.
// RopeHeroFrame rolls the body by this sign, so the two functions cannot be swapped.
float RopeWallSwingAngle(const Vec4& grip, const Vec4& pivot, const Vec4& n) {
    const SwingPlane p = MeasureSwingPlane(grip, pivot, n, true);
    if (!p.valid) return 0.0f;
    const float angle = AngleFromCos(Vec4DotXYZ(p.w, p.v));
    return Vec4DotXYZ(Vec3Cross(p.w, p.v), n) < 0.0f ? -angle : angle;
}

// The bend is the angle between the two segments, 0 for a straight rope: 10 degrees is too small,
// 90 is not. Segments too short to have a usable direction return false, so they do not rule a
// contact out.
bool RopeBendTooSmall(const Vec4& arriving, const Vec4& leaving) {
    const float la = HangLen(arriving), lb = HangLen(leaving);
    if (!(la * lb > 0.001f)) return false;
    const float c = Vec4DotXYZ(arriving, leaving) / (la * lb);
    return c >= 1.0f || AngleFromCos(c) < kHangMinBend;
}

// cos(pi/2 - a) equals sin(a): at 30 degrees the normal needs a share of at least 0.5 along the
// lateral axis, to either side. An angle of 0 accepts any normal.
bool RopeContactSideways(const Vec4& normal, const Vec4& lateral, float contactAngle) {
    return std::fabs(Vec4DotXYZ(normal, lateral)) >= std::cos(kHangHalfPi - contactAngle);
}

// The walk starts at the grip's neighbour on the side away from the anchor and returns the nearest
// pinned particle. The two links' own particles are passed over even when pinned.
const CRopeParticle* RopePinnedAwayFromAnchor(const CRopeParticle* grip, bool anchorTowardTail,
                                              const CRopeParticle* own, const CRopeParticle* anchorOwn) {
    if (!grip) return nullptr;
    for (const CRopeParticle* p = anchorTowardTail ? grip->prev : grip->next; p;
         p = anchorTowardTail ? p->prev : p->next)
        if (p != own && p != anchorOwn && p->IsPinned()) return p;
    return nullptr;
}

Vec4 RopeAttracterForce(const Vec4& heroPosition, const Vec4& particleWorld, float rate) {
    const Vec4 d = Vec4SubXYZ(heroPosition, particleWorld);
    if (!(Vec4DotXYZ(d, d) > 9.0f) || !(d.y < -0.45f)) return {0, 0, 0, 0};
    // 2 * d / dt^2 is the acceleration that covers d from rest in one step, with rate as 1 / dt.
    // At 60 steps a second a level gap of 0.01 m already gives 72, so the cap of 25 takes over.
    // The height part stays zero.
    Vec4 f{2.0f * d.x * rate * rate, 0.0f, 2.0f * d.z * rate * rate, 0.0f};
    const float l2 = Vec4DotXYZ(f, f);
    if (l2 > 625.0f) f = Vec4Scale(f, 25.0f / std::sqrt(l2));
    return f;
}

// ---- The controller's hang --------------------------------------------------------------------------------

const CRopeLink* CHeroRope::AnchorLink() const {
    // The anchor is the first attached link other than his own, so with several of them the order
    // of controller.links decides.
    if (!physRope) return nullptr;
    for (const CRopeLink& l : physRope->controller.links)
        if (&l != link && l.attached) return &l;
    return nullptr;
}

const CRopeParticle* CHeroRope::LoosePin() const {
    const CRopeLink* grip = HeldLink();
    const CRopeLink* anchor = AnchorLink();
    // Only an anchor that is not fixed can give way to a pin. Ratios grow from head to tail, so
    // comparing the two ratios tells the walk which side to search.
    if (!grip || !anchor || !grip->attached || anchor->IsFixed()) return nullptr;
    return RopePinnedAwayFromAnchor(grip->attached, anchor->ratio > grip->ratio, grip->own, anchor->own);
}

// The result is +1 when the rope that carries him runs toward higher ratios and -1 toward lower
// ones. A loose pin lies across the grip from the anchor, hence the reversed sign. Users of
// ropeDirection test only whether it is below 0, so 0 acts as +1.
float CHeroRope::HangDirection() const {
    const CRopeLink* anchor = AnchorLink();
    if (!anchor || !link) return 0.0f;
    const float towardAnchor = anchor->ratio > link->ratio ? 1.0f : -1.0f;
    return LoosePin() ? -towardAnchor : towardAnchor;
}

float CHeroRope::ChainLength() const {
    if (!physRope) return 0.0f;
    const CRopePhysController& c = physRope->controller;
    return c.chainHead ? RopeChainLength(c.chainHead, c.chainTail) : 0.0f;
}

// Picks the point he swings about, then either snaps to it or eases toward it. Losing the grip
// clears pivotValid, so the first call after a new catch snaps instead of drifting over from the
// old rope.
void CHeroRope::UpdatePivot(bool reset) {
    const CRopeLink* grip = HeldLink();
    if (!grip || !physRope) {
        pivotValid = false;
        return;
    }
    const CRopePhysController& c = physRope->controller;
    const CRopeLink* anchor = AnchorLink();
    const CRopeParticle* gripParticle = grip->attached;
    // A rope hanging from a pinned point whose other end is tied to a loose body hangs him from the pin:
    // the walk goes toward the pin, not along the slack toward the loose end.
    const CRopeParticle* pin = LoosePin();
    const CRopeParticle* anchorParticle = pin ? pin : anchor ? anchor->attached : nullptr;
    // The hero's lateral axis: across the wall he faces, else the body's first axis.
    const Vec4 up{0, 1, 0, 0};
    // The product vanishes when wallNormal is zero or points straight up or down; the body's axis
    // then takes its place.
    Vec4 lateral = Vec3Cross(wallNormal, up);
    lateral.w = 0.0f;
    if (HangLen(lateral) > 0.001f) {
        lateral = HangDir(lateral);
    } else {
        Mat44 m = kMat44Identity;
        if (body.IsActive()) body.GetTransform(m);
        lateral = HangDir(m.r[0]);
    }
    // Walk from the grip toward the anchor over pinned and contact particles; the first accepted is the
    // pivot.
    const CRopeParticle* found = nullptr;
    float foundRatio = 0.0f;
    if (gripParticle && anchorParticle) {
        // The chain runs from head to tail; the anchor lies on one side of the grip.
        bool forward = false;
        for (const CRopeParticle* p = gripParticle; p; p = p->next)
            if (p == anchorParticle) {
                forward = true;
                break;
            }
        for (const CRopeParticle* p = gripParticle; p && !found; p = forward ? p->next : p->prev) {
            const bool isAnchor = p == anchorParticle;
            if (p == gripParticle && !isAnchor) continue;
            if (p->IsPinned()) {
                if (p != grip->own) {
                    found = p;
                    RopeClosestPoint(c, c.WorldPosition(*p), nullptr, nullptr, &foundRatio, nullptr);
                }
            } else if (p->contactCount > 0) {
                const CRopeParticle* before = forward ? p->prev : p->next;
                const CRopeParticle* after = forward ? p->next : p->prev;
                for (int32_t k = 0; k < p->contactCount && !found; ++k) {
                    // The bend does not depend on k, so a rope that runs nearly straight past the
                    // particle rejects all its contacts at once. A pivotContactAngle of 0 turns
                    // off this test, and RopeContactSideways then passes any normal.
                    if (before && after && pivotContactAngle > 0.001f &&
                        RopeBendTooSmall(Vec4SubXYZ(p->position, before->position),
                                         Vec4SubXYZ(after->position, p->position)))
                        break;
                    const Vec4 n = p->contactPlanes[k];
                    if (RopeContactSideways(n, lateral, pivotContactAngle) && p != grip->own) {
                        found = p;
                        RopeClosestPoint(c, Vec4AddXYZ(c.origin, p->contactPoints[k]), nullptr, nullptr,
                                         &foundRatio, nullptr);
                    }
                }
            }
            // The anchor is the last candidate. If it is neither pinned nor in an accepted
            // contact, nothing is found and the anchor link's own position serves as the target.
            if (isAnchor) break;
        }
    }
    Vec4 target;
    if (found) {
        target = c.WorldPosition(*found);
        pivotRatio = foundRatio;
        pivotParticle = found;
    } else {
        target = anchor ? anchor->GetWorldPosition() : AnchorPivot();
        pivotRatio = anchor ? anchor->ratio : 0.0f;
        // The particle is kept even though the walk did not accept it, so that
        // OnRopeConstraintBroken can still match a break there.
        pivotParticle = anchorParticle;
    }
    target.w = 1.0f;
    if (reset || !pivotValid) {
        pivot = target;
        previousPivot = pivot;
        pivotValid = true;
        ropeAngle = GetSwingAngle();
        return;
    }
    // The move starts from previousPivot, which PostUpdate copies from pivot once a frame. A
    // second call in the same frame therefore starts from the same place and does not carry the
    // pivot further.
    Vec4 moved = previousPivot;
    MoveTowards(moved, target, kHangPivotFollow, GameFrameTime());
    pivot = moved;
    pivot.w = 1.0f;
    // The eased pivot lies somewhere between the old and new points, so its ratio is read again;
    // otherwise GripBelowPivot would measure to the target instead.
    if (found) RopeClosestPoint(c, pivot, nullptr, nullptr, &pivotRatio, nullptr);
}

float CHeroRope::GetPivotDistance() const {
    return HangLen(Vec4SubXYZ(GetPivot(), GetHoldPoint()));
}

Vec4 CHeroRope::GetPivotDirection() const {
    return HangDir(Vec4SubXYZ(GetPivot(), GetHoldPoint()));
}

float CHeroRope::GetGripRatioFromAnchor() const {
    const CRopeLink* l = HeldLink();
    if (!l || !physRope) return 0.0f;
    const float L = physRope->params.computedLength;
    const float r = ropeDirection < 0.0f ? 1.0f - l->ratio : l->ratio;
    return L > 0.0f ? r - l->target.y / L : r;
}

// The ratio is counted from the end away from the anchor: with ropeDirection -1 a link ratio of
// 0.3 reads as 0.7.
float CHeroRope::GripRatioFromFarEnd() const {
    const CRopeLink* l = HeldLink();
    if (!l) return 0.0f;
    return ropeDirection < 0.0f ? 1.0f - l->ratio : l->ratio;
}

// Metres along the rope, slack and bends included, where GetPivotDistance gives the straight line.
// The absolute value hides which of the two lies higher.
float CHeroRope::GripBelowPivot() const {
    if (!HeldLink() || !physRope) return 0.0f;
    const float p = ropeDirection < 0.0f ? 1.0f - pivotRatio : pivotRatio;
    return std::fabs(p - GripRatioFromFarEnd()) * physRope->params.computedLength;
}

float CHeroRope::GripAboveEnd() const {
    if (!HeldLink() || !physRope) return 0.0f;
    return physRope->params.computedLength * GripRatioFromFarEnd();
}

// Positive metres move the grip toward the side that carries him. On 10 m of rope with
// ropeDirection +1, 0.5 m takes a ratio of 0.3 to 0.35. The return value is the distance really
// moved, which is shorter when the clamp stops the grip.
float CHeroRope::MoveGrip(float metres) {
    CRopeLink* l = HeldLink();
    if (!l || !physRope) return 0.0f;
    const float L = physRope->params.computedLength;
    if (!(L > 0.0f)) return 0.0f;
    const float dir = ropeDirection < 0.0f ? -1.0f : 1.0f;
    const float before = l->ratio;
    const float after = ClampRopeRatio(before + dir * metres / L, ChainLength());
    if (after != before) physRope->controller.UpdateLinkState(*l, after);
    holdRatio = l->ratio;
    return (l->ratio - before) * dir * L;
}

// Returns a pure rotation whose third axis is the level facing; a direction with no level part
// gives the identity. kLockedHold wins over kHangRequested when both are set, and with neither he
// stays upright.
Mat44 RopeHeroFrame(const Vec4& direction, const Vec4& grip, const Vec4& pivot, const Vec4& reference,
                    uint32_t catchBits) {
    const Vec4 up{0, 1, 0, 0};
    const Vec4 d = HangDir({direction.x, 0.0f, direction.z, 0.0f});
    if (!(HangLen(d) > 0.0f)) return kMat44Identity;
    const Vec4 x = HangDir(Vec3Cross(up, d));
    Mat44 f = Mat44FromAxesAndPosition(x, up, Vec3Cross(x, up), {0, 0, 0, 1});
    if (catchBits & CHeroRope::kLockedHold) {
        // His up axis turned onto the rope, from the grip up to the pivot.
        const Vec4 u = HangDir(Vec4SubXYZ(pivot, grip));
        Vec4 c = Vec3Cross(f.r[1], u);
        c.w = 0.0f;
        const float lc = HangLen(c);
        // When his up axis already lies along the rope, or points exactly against it, the cross
        // product gives no axis to turn about and the frame is left as it is.
        if (lc > 0.0001f)
            f = Mat44Mul(f, Mat44FromAxisAngle(Vec4Scale(c, 1.0f / lc),
                                               std::acos(std::clamp(Vec4DotXYZ(f.r[1], u), -1.0f, 1.0f))));
    } else if (catchBits & CHeroRope::kHangRequested) {
        // Rolled about his facing by the rope's angle in the plane he faces: his body lies along the rope.
        const Vec4 n = HangDir({-reference.x, 0.0f, -reference.z, 0.0f});
        f = Mat44Mul(f, Mat44FromAxisAngle(Vec4Scale(d, -1.0f), RopeWallSwingAngle(grip, pivot, n)));
    }
    f.r[0].w = f.r[1].w = f.r[2].w = 0.0f;
    f.r[3] = {0, 0, 0, 1};
    return f;
}

// While he holds a link the rotation goes into body.heldLinkFrame; without one he is turned
// directly. A direction without a level part changes nothing.
void CHeroRope::UpdateHeroFrame(const Vec4& direction, bool atCatch) {
    Vec4 d = direction;
    d.y = d.w = 0.0f;
    if (!(HangLen(d) > 0.0f)) return;
    d = HangDir(d);
    body.SetFacing(d, atCatch);
    if (!HeldLink()) {
        TurnTo(d, atCatch);
        return;
    }
    body.heldLinkFrame = RopeHeroFrame(d, GetHoldPoint(), GetPivot(), body.referenceFacing, flags);
}

void CHeroRope::ChooseNearestHand() {
    if (!(flags & kHoldReleased) || !hero) return;
    const Vec4 p = GetPivot();
    const float right = HangLen(Vec4SubXYZ(AnchorPoint(kAnchorRightHand), p));
    const float left = HangLen(Vec4SubXYZ(AnchorPoint(kAnchorLeftHand), p));
    SetAnchor(right < left ? kAnchorRightHand : kAnchorLeftHand);
}

void CHeroRope::UpdateGripTarget(float dt) {
    const float goal = std::clamp(hangLiftGoal, 0.0f, 1.0f);
    const float step = kHangLiftRate * std::max(dt, 0.0f);
    hangLift = hangLift < goal ? std::min(hangLift + step, goal) : std::max(hangLift - step, goal);
    CRopeLink* l = HeldLink();
    if (!l || !l->controller) return;
    Vec4 t = gripTarget;
    // The offset is applied to a copy. Lowering gripTarget itself would add the lift again on
    // every frame.
    t.y -= kHangLift * hangLift;
    l->StoreTarget(t);
}

// The order matters: ropeDirection is settled before the attracter's range is cut from it, and the
// pivot is updated before the frame that turns his body along the rope is built.
void CHeroRope::PreUpdate() {
    if (!HeldLink()) return;
    UpdateGripTarget(GameFrameTime());
    if (AnchorLink()) ropeDirection = HangDirection();
    // The attracter works while he hangs on his own weight.
    attracter.active =
        body.mode == CHeroRopePhysController::kHanging && !(body.flags & CHeroRopePhysController::kFreeSwing);
    // The attracter covers the part of the rope from his grip to the end away from the anchor:
    // with the grip at 0.7 and ropeDirection +1, ratios 0 to 0.7.
    attracter.low = ropeDirection >= 0.0f ? 0.0f : link->ratio;
    attracter.high = ropeDirection >= 0.0f ? link->ratio : 1.0f;
    UpdatePivot(false);
    UpdateHoldState();
    // The frame his body is turned to: facing the wall he touches, else the way the rope faces him.
    if (flags & kAtWall)
        UpdateHeroFrame(Vec4Scale(wallNormal, -1.0f), false);
    else
        UpdateHeroFrame(body.referenceFacing, false);
}

void CHeroRope::UpdateSlide(float dt) {
    CRopeLink* l = HeldLink();
    if (!l || !physRope) return;
    if (slideElapsed < slideDuration) {
        const float m = EndMargin();
        const auto inside = [m](float r) { return m <= r && r <= 1.0f - m; };
        const float next = l->ratio - slideRate * (ropeDirection < 0.0f ? -1.0f : 1.0f) * dt;
        // slideRate is in ratio per second, and a positive one moves him away from the anchor.
        // With a margin of 0.06, a step from 0.08 to 0.05 ends the slide, while a grip already at
        // 0.04 may go on, held only by ClampRopeRatio.
        if (!inside(l->ratio) || inside(next)) {
            physRope->controller.UpdateLinkState(*l, ClampRopeRatio(next, ChainLength()));
            holdRatio = l->ratio;
            slideElapsed += dt;
        } else {
            // The slide would carry him past the margin: it ends where he is.
            slideDuration = 0.0f;
        }
        if (slideElapsed < slideDuration) {
            // While sliding he drops with the grip: straight down fast, or gaining gravity's speed.
            slideVelocity =
                (flags & kSliding) ? Vec4{0, -20.0f, 0, 0} : Vec4Scale(Vec4{0, -9.81f, 0, 0}, slideElapsed);
            if (body.IsActive()) body.SetPendingLinearVelocity(slideVelocity);
        }
    }
    // With no slide under way both timers are 0, so the second test keeps idle frames out of this
    // ending.
    if (slideElapsed >= slideDuration && slideElapsed > 0.0f) {
        if (slideStrength > 0.0f && body.IsActive()) {
            Mat44 m = kMat44Identity;
            body.GetTransform(m);
            Vec4 d = m.r[2];
            d.y = d.w = 0.0f;
            if (Vec4DotXYZ(d, d) < 0.001f) {
                d = body.referenceFacing;
                d.y = d.w = 0.0f;
            }
            d = HangDir(d);
            const float c = std::cos(slideDirection), s = std::sin(slideDirection);
            // Turns the level facing about the vertical: a slideDirection of pi/2 takes +z to +x,
            // and 0 pushes him straight ahead.
            const Vec4 turned{d.x * c + d.z * s, 0.0f, -d.x * s + d.z * c, 0.0f};
            body.SetPendingLinearVelocity(Vec4Scale(turned, slideStrength));
        }
        slideDuration = slideRate = slideElapsed = slideStrength = slideDirection = 0.0f;
        slideVelocity = {0, 0, 0, 0};
    }
}

void CHeroRope::PostUpdate(float dt) {
    const CRopeLink* l = HeldLink();
    if (!l) return;
    UpdateSlide(dt);
    gripTime += dt;
    flags &= ~kAnchorChanged;
    previousPivot = pivot;
    const Vec4 grip = GetHoldPoint();
    Mat44 m = kMat44Identity;
    if (body.IsActive()) body.GetTransform(m);
    ropeAngle = RopeSwingAngle(grip, GetPivot(), HangDir(m.r[0]));
    Vec4 d = Vec4SubXYZ(grip, GetPivot());
    const float L = HangLen(d);
    if (L > 0.001f) d = Vec4Scale(d, 1.0f / L);
    // The height at which the grip would pass the lowest point of its swing. With 4 m to the pivot
    // and the rope 60 degrees off the vertical, -d.y is 0.5, so the bottom lies 2 m below the
    // grip.
    swingBottomHeight = grip.y - (L - L * -d.y);
}

// ---- The rope's listener and attracter -------------------------------------------------------------------

void CHeroRopeListener::OnRopeConstraintBroken(CRopePhysController& rope, CRopeParticle& particle) {
    (void)rope;
    // Only a break at the current pivot matters to him, and one that comes during a slide is
    // passed over.
    if (!owner || &particle != owner->pivotParticle || owner->slideElapsed < owner->slideDuration) return;
    if (!owner->hero) return;
    if (auto* move = dynamic_cast<CHeroRopeBehavior*>(owner->hero->runningBehavior)) move->RopeEvent();
}

void CHeroRopeAttracter::OnRopeStep(CRopePhysController& rope, float dt) {
    if (!owner || !owner->hero || !(dt > 0.0f) || !rope.chainHead) return;
    const float total = RopeChainLength(rope.chainHead, rope.chainTail);
    if (!(total > 0.0f)) return;
    const Vec4 heroAt = owner->hero->worldMatrix.r[3];
    const float rate = 1.0f / dt;
    float along = 0.0f;
    for (CRopeParticle* p = rope.chainHead; p; p = p->next) {
        // The length is added up before any particle is skipped; otherwise the ratios of those
        // further along would come out too low.
        if (p->prev) along += HangLen(Vec4SubXYZ(p->position, p->prev->position));
        const float r = along / total;
        if (r < low || r > high || p->IsPinned()) continue;
        const Vec4 f = RopeAttracterForce(heroAt, rope.WorldPosition(*p), rate);
        p->force = Vec4AddXYZ(p->force, f);
    }
}

// Repeated calls for the same rope do nothing, and a new rope first gives up the old slot. With
// every slot taken listenedRope stays null, so a later call tries again, though the message is
// logged once.
void CHeroRope::RegisterListener() {
    if (!physRope) return;
    CRopePhysController& c = physRope->controller;
    if (listenedRope == &c) return;
    UnregisterListener();
    for (IRopeBreakObserver*& slot : c.breakObservers)
        if (!slot) {
            slot = &listener;
            listenedRope = &c;
            return;
        }
    if (!listenerSlotsFullLogged) {
        listenerSlotsFullLogged = true;
        g_oxPhys.Message("Hero rope: %s has no free break-observer slot; the hero's listener is left out\n",
                         physRope->name ? physRope->name : "?");
    }
}

void CHeroRope::UnregisterListener() {
    if (!listenedRope) return;
    // A rope that is gone took its slots with it.
    if (!boundRope.value) {
        // Only the pointer is dropped here, since the controller it points to must no longer be
        // touched.
        listenedRope = nullptr;
        return;
    }
    for (IRopeBreakObserver*& slot : listenedRope->breakObservers)
        if (slot == &listener) slot = nullptr;
    listenedRope = nullptr;
}

void CHeroRope::RegisterAttracter() {
    if (!physRope) return;
    CRopePhysController& c = physRope->controller;
    if (attracter.registeredWith == &c) return;
    // The attracter carries its own next pointer and so can sit in one list at a time; it has to
    // leave the old rope before it joins this one.
    UnregisterAttracter();
    attracter.next = nullptr;
    CRopeStepListener** end = &c.stepListeners;
    while (*end)
        end = &(*end)->next;
    *end = &attracter;
    attracter.registeredWith = &c;
    attracter.active = 0;
}

void CHeroRope::UnregisterAttracter() {
    CRopePhysController* c = attracter.registeredWith;
    attracter.active = 0;
    if (!c) return;
    if (!boundRope.value) {
        attracter.next = nullptr;
        attracter.registeredWith = nullptr;
        return;
    }
    // Walking the pointers to the nodes lets the head of the list be unlinked like any other
    // entry.
    for (CRopeStepListener** at = &c->stepListeners; *at; at = &(*at)->next)
        if (*at == &attracter) {
            *at = attracter.next;
            break;
        }
    attracter.next = nullptr;
    attracter.registeredWith = nullptr;
}
