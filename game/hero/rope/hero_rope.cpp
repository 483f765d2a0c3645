/*
 * Ties the one hero to a rope through a physics body and a link of the rope's controller. Bind
 * picks the rope, Catch or CatchAtRatio fastens the body at a ratio of its length, Update runs the
 * slide and anchor clocks and the wall flag, and Reset undoes it all. HeldLink decides whether he
 * is really hanging, and many queries fall back to plain positions when he is not. The let-go
 * state outlives Reset, so that the rope he has just dropped can still be refused through
 * HasLetGo.
 */
#include "game/hero/rope/hero_rope.h"

#include <cmath>

#include "engine/physics/oxphys.h"
#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/hero/entity/hero_entity.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/object_host.h"
#include "game/physics/manager/controller_registry.h"
#include "game/physics/manager/physics_manager.h"
#include "game/ropes/hero_rope_setup.h"
#include "game/ropes/phys_rope.h"

namespace {

// Null until HeroRopeLoad or HeroRopeInstall creates it, and null again after HeroRopeRemove.
CHeroRope* s_heroRope = nullptr;

float RopeLength(const Vec4& v) {
    return std::sqrt(Vec4DotXYZ(v, v));
}

}  // namespace

float ClampRopeRatio(float ratio, float length) {
    const float m = RopeEndMargin(length);
    if (ratio > 1.0f - m) return 1.0f - m;
    if (ratio < m) return m;
    return ratio;
}

// ---- Set-up ------------------------------------------------------------------------------------------

void CHeroRope::Read(const oxXMBNode& heroNode) {
    // The block may be a single node or an array, of which the first item counts. Without a block
    // nothing changes, and a value missing from it keeps the member's present setting.
    const oxXMBNode block = heroNode.GetChildByName("HeroRope");
    const oxXMBNode item = block.IsArray() ? block.GetArrayItem(0) : block;
    if (!item.HasValue() && !(block.IsArray() && block.GetArraySize() > 0)) return;
    oxXMBNode phys = item.GetChildByName("PhysicController");
    if (phys.IsArray()) phys = phys.GetArrayItem(0);
    bodyRadius = XmbReadFloat(phys, "Radius", bodyRadius);
    bodyHeight = XmbReadFloat(phys, "Height", bodyHeight);
    bodyMass = XmbReadFloat(phys, "Mass", bodyMass);
    read = true;
}

// The body takes its size and mass here, so values read later do not reach a body already built.
bool CHeroRope::CreateShapes(VoskarEntity& owner) {
    hero = &owner;
    body.rope = this;
    body.ownerEntity = &owner;
    if (!body.CreateBody(bodyRadius, bodyHeight, bodyMass)) return false;
    body.CreateShapes();
    // Shutdown clears the flag, so a second call without one between them does not register the
    // body twice.
    if (!registered) {
        g_PhysicsManager.RegisterObject(body, false);
        registered = true;
    }
    // Out of the world until a rope move attaches it.
    if (kit::World* world = oxPhysController::ManagerWorld(); world && body.IsInWorld(world))
        body.RemoveFromWorld(world);
    body.managerFlags |= kPhysStateInactive;
    return true;
}

// Reset comes first, while the body is still registered. It keeps the let-go flag, so the flags
// and the let-go reference are cleared separately here.
void CHeroRope::Shutdown() {
    Reset();
    flags = 0;
    letGoRope.Reset();
    letGoAwaySince = -1.0f;
    if (registered) {
        g_PhysicsManager.UnregisterObject(body);
        registered = false;
    }
    hero = nullptr;
}

// ---- The rope ----------------------------------------------------------------------------------------

bool CHeroRope::IsBoundTo(const CEntity* entity) const {
    return entity && physRope && boundRope.value == entity;
}

// A refused entity, null included, leaves an earlier binding as it was. Binding the same rope
// again skips Reset, so a held link survives; another rope drops the old hold first.
bool CHeroRope::Bind(CEntity* ropeEntity) {
    ZORVA_ASSERT_MAIN_THREAD();
    auto* rope = dynamic_cast<CPhysRope*>(ropeEntity);
    if (!rope || !ropeEntity->IsKindOf(MakeClassCode("EPOR"))) {
        g_oxPhys.Error("Hero rope: %s is not a rope; not bound\n",
                       ropeEntity && ropeEntity->name ? ropeEntity->name : "(none)");
        return false;
    }
    if (physRope && physRope != rope) Reset();
    boundRope.Assign(ropeEntity);
    physRope = rope;
    RegisterListener();
    // Points into the rope's own set-up rather than copying it, so Reset must clear it together
    // with physRope.
    zoneSetup = &rope->heroSetup;
    body.gravityFactor = rope->heroSetup.gravityScale;
    const Vec4 pivot = GetPivot();
    g_oxPhys.Message("Hero rope: bound to %s, length %.2f, pivot (%.2f, %.2f, %.2f), gravity factor %.2f\n",
                     rope->name ? rope->name : "?", double(rope->params.computedLength), double(pivot.x),
                     double(pivot.y), double(pivot.z), double(body.gravityFactor));
    return true;
}

// The stored pivot counts only during a hold; otherwise the point is worked out afresh from the
// rope.
Vec4 CHeroRope::GetPivot() const {
    if (pivotValid && HeldLink()) return pivot;
    return AnchorPivot();
}

Vec4 CHeroRope::AnchorPivot() const {
    if (!physRope) return {0, 0, 0, 1};
    const CRopePhysController& c = physRope->controller;
    // Looks for a link that holds the rope without a controller, leaving out the hero's own.
    // Failing that the chain's head serves, then the rope entity's origin.
    for (const CRopeLink& l : c.links)
        if (l.attached && !l.controller && &l != link) return l.GetWorldPosition();
    if (c.chainHead) return c.WorldPosition(*c.chainHead);
    return physRope->worldMatrix.r[3];
}

Vec4 CHeroRope::AnchorPoint(int32_t mode) const {
    if (!hero) return {0, 0, 0, 1};
    const int32_t bone = mode == kAnchorLeftHand    ? kHeroBoneHandLeft
                         : mode == kAnchorRightHand ? kHeroBoneHandRight
                         : mode == kAnchorFeet      ? kHeroBoneFootLeft
                                                    : -1;
    // A bone id of 0 means the set-up names none. That case, and a mode without a bone, takes the
    // hero's grip point instead.
    if (bone >= 0 && hero->setup.bones[bone] != 0) {
        Vec4 at = hero->GetBoneWorldMatrix(hero->BoneIndexOfId(hero->setup.bones[bone]), false).r[3];
        at.w = 1.0f;
        return at;
    }
    return HeroRopeGripPoint(*hero);
}

bool CHeroRope::Catch(int32_t mode) {
    if (!physRope || !physRope->controller.chainHead) return false;
    float ratio = 0.0f;
    RopeClosestPoint(physRope->controller, AnchorPoint(mode), nullptr, nullptr, &ratio, nullptr);
    return CatchAtRatio(mode, ratio);
}

bool CHeroRope::CatchAtRatio(int32_t mode, float ratio) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (!physRope || !hero) return false;
    CRopePhysController& c = physRope->controller;
    // A link kept from before is reused; otherwise the first one with nothing attached is taken
    // from the rope's controller.
    if (!link) {
        for (CRopeLink& l : c.links)
            if (!l.attached) {
                link = &l;
                break;
            }
    }
    if (!link) {
        g_oxPhys.Error("Hero rope: %s has no free link for the hero\n",
                       physRope->name ? physRope->name : "?");
        return false;
    }
    holdRatio = ClampRopeRatio(ratio, physRope->params.computedLength);
    const Vec4 point = CPhysRope::GetPointAtRatio(c, holdRatio);
    // The body follows the hero first, so that the link is fastened to it where his hand is.
    body.Attach(CHeroRopePhysController::kFollowing);
    if (!body.IsActive() || !c.SetupLinkAtWorldPoint(*link, 0, &body, point, holdRatio, 0, -1.0f)) {
        // A failed catch gives back both the link pointer and the body, so he is not left half
        // attached.
        link = nullptr;
        body.Release();
        return false;
    }
    anchorMode = mode;
    gripTarget = link->target;
    hangLift = hangLiftGoal = 0.0f;
    flags |= kLinkAttached;
    RegisterAttracter();
    gripTime = 0.0f;
    catchValue = 0.0f;
    if (AnchorLink()) ropeDirection = HangDirection();
    UpdatePivot(true);
    g_oxPhys.Message("Hero rope: holds %s at ratio %.3f, point (%.2f, %.2f, %.2f)\n",
                     physRope->name ? physRope->name : "?", double(holdRatio), double(point.x),
                     double(point.y), double(point.z));
    return true;
}

// Works without a link too: the flags are cleared either way. The attached test keeps a link that
// has already come loose from being released again.
void CHeroRope::DetachLink() {
    UnregisterAttracter();
    flags &= ~kLinkAttached;
    if (flags & kSecondHandStick) flags &= ~kSecondHandStick;
    if (link) {
        if (link->attached) link->Release();
        link = nullptr;
    }
}

void CHeroRope::Reset() {
    // The link lies inside the rope's controller, so it is given up before physRope is forgotten.
    DetachLink();
    UnregisterListener();
    body.Release();
    boundRope.Reset();
    physRope = nullptr;
    zoneSetup = nullptr;
    // A mask, not a clear: the let-go flag alone survives, and letGoRope is left untouched, so
    // HasLetGo keeps refusing after the unbinding.
    flags &= kLetGo;
    anchorMode = kAnchorNone;
    anchorOffset = anchorBlend = hangFactor = 0.0f;
    turnRate = kTurnRate;
    // Below any real ratio, which marks that no place on the rope is held.
    holdRatio = -1.0f;
    slideDuration = slideElapsed = slideRate = slideStrength = slideDirection = 0.0f;
    slideVelocity = {0, 0, 0, 0};
    body.gravityFactor = 1.0f;
    catchValue = pivotRatio = ropeDirection = ropeAngle = gripTime = swingBottomHeight = 0.0f;
    hangLift = hangLiftGoal = 0.0f;
    pivot = previousPivot = {0, 0, 0, 1};
    pivotParticle = nullptr;
    pivotValid = false;
    pivotContactAngle = kTurnRate;
}

void CHeroRope::SetAnchor(int32_t mode) {
    // Asking for the present mode again must not restart the blend or overwrite the stored ratio.
    if (mode == anchorMode) return;
    anchorOffset = holdRatio;
    flags |= kAnchorChanged;
    anchorMode = mode;
    anchorBlend = kAnchorBlend;
}

float CHeroRope::SetAnchorAt(int32_t mode, float ratio, const Vec4& point) {
    (void)point;
    // Without a hold this becomes a catch, and the result is 0 whether or not it succeeds.
    if (!HeldLink()) {
        CatchAtRatio(mode, ratio);
        return 0.0f;
    }
    // Must run before holdRatio changes, since it stores the old ratio in anchorOffset. The result
    // is the clamped step: from 0.40 to 0.55 gives 0.15.
    SetAnchor(mode);
    const float before = holdRatio;
    holdRatio = ClampRopeRatio(ratio, physRope ? physRope->params.computedLength : 0.0f);
    return holdRatio - before;
}

// ---- Queries -----------------------------------------------------------------------------------------

CRopeLink* CHeroRope::HeldLink() const {
    // A link can be set yet no longer attached to the rope; that counts as no hold.
    return link && link->attached ? link : nullptr;
}

Vec4 CHeroRope::GetHoldPoint() const {
    if (const CRopeLink* l = HeldLink()) return l->GetWorldPosition();
    return hero ? hero->worldMatrix.r[3] : Vec4{0, 0, 0, 1};
}

void CHeroRope::GetRopeFrame(Vec4& holdPoint, Vec4& axis) const {
    holdPoint = GetHoldPoint();
    const Vec4 d = Vec4SubXYZ(GetPivot(), holdPoint);
    const float l = RopeLength(d);
    // The axis runs from the hold up to the pivot. When the two coincide there is no direction to
    // normalise, so straight up is used.
    axis = l > 0.0f ? Vec4{d.x / l, d.y / l, d.z / l, 0.0f} : Vec4{0, 1, 0, 0};
}

float CHeroRope::GetSwingAngle() const {
    Vec4 f = body.referenceFacing;
    f.y = f.w = 0.0f;
    const float l = RopeLength(f);
    if (!(l > 0.0f)) return 0.0f;
    // The swing turns the hang about the negated facing: the angle is measured in the vertical plane across
    // the facing, positive toward where a positive turn carries the hold point.
    const Vec4 axis = Vec4Scale(f, -1.0f / l);
    // Down turned a quarter about a level axis gives a level side vector. A hang straight down
    // yields 0; one unit to the side and one down yields atan2(1, 1), about 0.785.
    const Vec4 side = Vec4MulMat44({0, -1, 0, 0}, Mat44FromAxisAngle(axis, 1.5707964f));
    const Vec4 h = Vec4SubXYZ(GetHoldPoint(), GetPivot());
    if (!(RopeLength(h) > 0.0f)) return 0.0f;
    return std::atan2(Vec4DotXYZ(h, side), -h.y);
}

// Gives the length along the chain from hold to pivot beside the straight distance between them;
// the more the first exceeds the second, the slacker the rope. Both stay 0 without a hold.
void CHeroRope::GetSlack(float& alongRope, float& straight) const {
    alongRope = straight = 0.0f;
    const CRopeLink* l = HeldLink();
    if (!l || !physRope) return;
    const CRopePhysController& c = physRope->controller;
    const CRopeParticle* pivot = nullptr;
    for (const CRopeLink& other : c.links)
        if (&other != l && other.attached && !other.controller) pivot = other.attached;
    if (!pivot) pivot = c.chainHead;
    if (!pivot) return;
    alongRope = physRope->ChainLength(l->attached, pivot);
    straight = RopeLength(Vec4SubXYZ(GetPivot(), GetHoldPoint()));
}

void CHeroRope::TurnTo(const Vec4& direction, bool alsoReference) {
    Vec4 f = direction;
    f.y = 0.0f;
    const float l = RopeLength(f);
    // A vertical or zero direction has no heading once flattened, so the present facing stays.
    if (!(l > 0.0f)) return;
    f = Vec4Scale(f, 1.0f / l);
    const Vec4 up{0, 1, 0, 0};
    body.heldLinkFrame = Mat44FromAxesAndPosition(Vec3Cross(up, f), up, f, {0, 0, 0, 1});
    body.SetFacing(f, alsoReference);
}

void CHeroRope::StartSlide(float duration, float distance, float strength, float direction, bool flag) {
    if (!HeldLink()) return;
    const float L = physRope ? physRope->params.computedLength : 0.0f;
    float f = 0.0f;
    if (L > 0.0f)
        f = distance <= 0.0f ? 0.0f : distance >= L ? 1.0f : distance / L;
    else
        f = distance >= 0.0f ? 0.0f : distance <= L ? 1.0f : distance / L;
    slideDuration = duration;
    slideElapsed = 0.0f;
    slideVelocity = {0, 0, 0, 0};
    // Rate in rope ratio per second: 2.5 along a rope of 10 in 0.5 seconds is 0.25 / 0.5 = 0.5. A
    // duration of 0 gives rate 0 instead of a division by zero.
    slideRate = duration > 0.0f ? f / duration : 0.0f;
    slideStrength = strength;
    slideDirection = direction;
    if (flag)
        flags |= kSliding;
    else
        flags &= ~kSliding;
}

void CHeroRope::Update(float dt) {
    if (!IsBound()) return;
    // The last step may pass the duration: with 0.5 and steps of 0.2 the clock stops at 0.6.
    if (slideDuration > 0.0f && slideElapsed < slideDuration) slideElapsed += dt;
    if (anchorBlend > 0.0f) anchorBlend = std::fmax(0.0f, anchorBlend - dt);
    UpdateHoldState();
}

void CHeroRope::UpdateHoldState() {
    if (!HeldLink()) return;
    Vec4 point, normal;
    if (body.GetWallContact(&point, &normal)) {
        flags |= kAtWall;
        wallPoint = point;
        wallNormal = normal;
    } else {
        // The wall point and normal keep their last values, so they mean something only while
        // kAtWall is set.
        flags &= ~kAtWall;
    }
}

// Has to come before Reset, which clears the binding that the reference is copied from.
void CHeroRope::LetGo() {
    if (!physRope) return;
    flags |= kLetGo;
    letGoRope.Assign(static_cast<CEntity*>(boundRope.value));
    letGoAwaySince = -1.0f;
}

// Answers true while the let-go lasts and ends it as a side effect. Only the rope he dropped can
// run the timer; another one asking meanwhile is also told true. An empty reference ends it at
// once.
bool CHeroRope::HasLetGo(CPhysRope& asking, bool onGround) {
    if (!(flags & kLetGo)) return false;
    auto* rope = static_cast<CPhysRope*>(letGoRope.value);
    bool over = rope == nullptr;
    // A let-go ends once he is back on his feet away from the rope (the release move lands him first).
    // He must stay out of the plain catch for a while: as he lands and settles, his hands swing through
    // the rope's reach, so one frame out of it does not mean he has stood away.
    if (!over && rope == &asking) {
        float distance = 0.0f;
        CRopeCatchAction* plain = rope->catchAction;
        const bool away =
            onGround && hero &&
            (!plain || !plain->enabled || !plain->Test(*rope, *hero, rope->worldMatrix, distance));
        const float now = GameAbsoluteTime();
        if (!away) {
            // Any moment within reach, or off the ground, starts the wait anew.
            letGoAwaySince = -1.0f;
        } else if (letGoAwaySince < 0.0f || now < letGoAwaySince) {
            // The first moment away, or a clock that has jumped back, sets a new start. Away since
            // 10.0, the let-go is over once the time reaches 10.0 plus kLetGoSettle.
            letGoAwaySince = now;
        } else {
            over = now - letGoAwaySince >= kLetGoSettle;
        }
    }
    if (!over) return true;
    flags &= ~kLetGo;
    letGoRope.Reset();
    letGoAwaySince = -1.0f;
    return false;
}

// ---- The one hero's --------------------------------------------------------------------------------------

CHeroRope* TheHeroRope() {
    return s_heroRope;
}

void HeroRopeLoad(VoskarEntity& owner, const oxXMBNode& node) {
    if (!s_heroRope) s_heroRope = new CHeroRope();
    s_heroRope->Read(node);
    (void)owner;
}

void HeroRopeInstall(VoskarEntity& owner) {
    if (!s_heroRope) s_heroRope = new CHeroRope();
    // The query looks the instance up at each call instead of holding a pointer, and answers false
    // when there is none.
    SetHeroRopeReleaseQuery([](CPhysRope& asking, bool onGround) {
        return s_heroRope && s_heroRope->HasLetGo(asking, onGround);
    });
    if (s_heroRope->hero == &owner) return;
    // A change of hero shuts the old one down first. The body's size and mass survive that, so the
    // new body is built from the values last read.
    if (s_heroRope->hero) s_heroRope->Shutdown();
    s_heroRope->CreateShapes(owner);
}

void HeroRopeRemove(VoskarEntity& owner) {
    if (!s_heroRope || s_heroRope->hero != &owner) return;
    // The query is withdrawn before the object it asks is deleted. Another owner's removal leaves
    // everything in place.
    SetHeroRopeReleaseQuery(nullptr);
    s_heroRope->Shutdown();
    delete s_heroRope;
    s_heroRope = nullptr;
}
