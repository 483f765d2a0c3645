/*
 * Fixes an object to the body it struck, or to the world, and carries it along as that target
 * moves. StickTo comes before Begin: it chooses the target and stores the object's placement in
 * the target's frame, and hasStick tells Begin that this was done. Begin takes the body out of
 * free simulation, and Manage then sets its placement every frame from the target's current
 * transform, first blending, then stuck. When the time runs out or the target goes, Manage asks
 * for the static behaviour. End makes the body dynamic again and forgets the target.
 */
#include "game/inventory/objects/sticky_behavior.h"

#include <cmath>

#include "engine/platform/contract.h"
#include "engine/platform/xmb/xmb_node.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/behaviors/behavior_services.h"
#include "game/objects/behaviors/hero_action_offer.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_host.h"

namespace {

// One entry for each of the two states; the class description's stateCount has to agree with this
// length.
constexpr CActorBehaviorStateRecord kStickyStates[2] = {{{0, 0}, -1}, {{0, 0}, -1}};
// Bit 32 of the class flag word.
constexpr uint32_t kFlagBit32 = 1;
// The layer the surface ray is cast on (the thrown objects' own).
constexpr uint32_t kSurfaceLayer = 11;

const char* StickyName(const CInventoryObject* object) {
    return object && object->actorName ? object->actorName : "?";
}

CEntity* EntityOfBody(const oxPhysController* body) {
    if (!body) return nullptr;
    // An installed entityOf hook takes precedence over the body's own ownerEntity. Either result
    // is cast to CEntity unchecked, so both must hold entities.
    const auto entityOf = PhysQueryHooks().entityOf;
    return static_cast<CEntity*>(const_cast<void*>(entityOf ? entityOf(body) : body->ownerEntity));
}

// Every kind of body, the object's own refused.
class CStickyRayFilter final : public CPhysicsFlagFilter {
  public:
    CStickyRayFilter(const CEntity* self, const oxPhysController* ownBody)
        : CPhysicsFlagFilter(CObjectStickyBehavior::kSurfaceFilter), self_(self), ownBody_(ownBody) {}
    bool Accept(const CPhysicsHitOwner& owner) const override {
        if (!PhysFilterAcceptsCollidable(*this, owner)) return false;
        // A hit without a controller has no body to compare with the object's own, so it is
        // accepted once the flags pass.
        if (!owner.controller) return true;
        // Comparing entities as well as bodies also refuses a second body that belongs to the same
        // object.
        return owner.controller != ownBody_ && EntityOfBody(owner.controller) != self_;
    }

  private:
    const CEntity* self_;
    const oxPhysController* ownBody_;
};

// From a to b by t: positions on the straight line, rotations along the shorter arc.
Mat44 InterpolatePlacement(const Mat44& a, const Mat44& b, float t) {
    const Quat qa = QuatFromMat44(a), qb = QuatFromMat44(b);
    const Vec4& pa = a.r[3];
    const Vec4& pb = b.r[3];
    // Plain linear steps: from x = 2 to x = 6 at t = 0.25 gives 3.
    const Vec4 p{pa.x + (pb.x - pa.x) * t, pa.y + (pb.y - pa.y) * t, pa.z + (pb.z - pa.z) * t, 1.0f};
    return MatrixFromQuatPos(QuatSlerp(qa, qb, t), p);
}

}  // namespace

CBehaviorClassDesc CObjectStickyBehavior::s_ClassDesc = {
    .stateRecordSize = sizeof(CActorBehaviorStateRecord),
    .code = MakeClassCode("OSTK"),
    .classFlagsHigh = kFlagBit32,
    .defaultStartState = kStateBlending,
    .parent = &CInventoryObject::s_BehaviorClassDesc,
    .entityClass = &CInventoryObject::s_ClassDesc,
    .stateCount = 2,
    .size = sizeof(CObjectStickyBehavior),
    .factory = &ConstructIn<CBehavior, CObjectStickyBehavior>,
    .destroy = &DestroyIn<CBehavior>,
    .stateTable = kStickyStates,
};

void RegisterStickyBehaviorClass() {
    ZORVA_ASSERT_MAIN_THREAD();
    static bool registered = false;
    if (registered) return;
    registered = true;
    RegisterBehaviorClass(CObjectStickyBehavior::s_ClassDesc);
}

float CObjectStickyBehavior::BlendRateFor(float blendTime) {
    // A time of 0.3 s gives a rate of about 3.33 per second. Times of 0.001 or less, NaN and
    // infinity give 0, which Manage takes as "no blend, go straight to the end".
    return blendTime > 0.001f && std::isfinite(blendTime) ? 1.0f / blendTime : 0.0f;
}

void CObjectStickyBehavior::Load(CResourceBank* bankOwner, const oxXMBNode& node) {
    CObjectBehavior::Load(bankOwner, node);
    maxStickTime = XmbReadFloat(node, "MaxStickTime", 0.0f);
    blendStickTime = XmbReadFloat(node, "BlendStickTime", 0.3f);
    raycastLength = XmbReadFloat(node, "RaycastLength", 0.3f);
    // 0 means no time limit in Manage, so an unusable value leaves the object stuck until its
    // target goes.
    if (!std::isfinite(maxStickTime)) maxStickTime = 0.0f;
    // The negated comparison also catches NaN. Zero is allowed, and it switches off the ray along
    // the normal, since CastForBody refuses an empty length.
    if (!(raycastLength >= 0.0f) || !std::isfinite(raycastLength)) {
        ObjectLog().Error("Sticky behaviour: RaycastLength %g refused, 0.3 kept\n", double(raycastLength));
        raycastLength = 0.3f;
    }
    blendRate = BlendRateFor(blendStickTime);
    const oxXMBNode actionable = node.GetChildByName("Actionable");
    // Only the first element of the list is used. Without one action stays null, which Init, Term
    // and Manage each test for.
    action = actionable.GetArraySize() > 0
                 ? CreateHeroActionOffer(bankOwner, owner, actionable.GetArrayItem(0))
                 : nullptr;
}

void CObjectStickyBehavior::ClearRuntime() {
    // The offer belongs to this behaviour and is destroyed here; the target pointers below are
    // borrowed and only dropped.
    DestroyHeroActionOffer(action);
    action = nullptr;
    bodyTarget = nullptr;
    targetEntity = nullptr;
    hasStick = false;
    CObjectBehavior::ClearRuntime();
}

void CObjectStickyBehavior::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CObjectBehavior::Init();
    // Resolved after the base class is set up, and unresolved in Term before the base class is
    // taken down.
    if (action) action->Resolve(bank);
}

void CObjectStickyBehavior::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    if (action) action->Unresolve();
    CObjectBehavior::Term();
}

bool CObjectStickyBehavior::CastForBody(const Vec4& from, const Vec4& direction, float length,
                                        CPhysicsHitOwner& out) const {
    // Refuses zero, negative and NaN lengths alike. The direction must be of unit length, because
    // the end point is worked out as from + direction * length.
    if (!(length > 0.0f)) return false;
    const Vec4 to{from.x + direction.x * length, from.y + direction.y * length, from.z + direction.z * length,
                  1.0f};
    if (!PhysQueryPointsUsable("stuck object's surface", from, to)) return false;
    CPhysicsRay ray;
    ray.origin = {from.x, from.y, from.z, 1.0f};
    ray.direction = {direction.x, direction.y, direction.z, 0.0f};
    ray.length = length;
    ray.layer = kSurfaceLayer;
    const CStickyRayFilter filter(owner, owner ? owner->body : nullptr);
    CQueryResult hit;
    // A value of 1 or more counts as no hit. out is written only on success, so a failed first
    // cast leaves the caller's result untouched for the second.
    if (!ray.Cast(&hit, &filter) || hit.value >= 1.0f) return false;
    out = hit.owner;
    return true;
}

void CObjectStickyBehavior::StickTo(const CInventoryObject::CContact& contact) {
    ZORVA_ASSERT_MAIN_THREAD();
    impact = contact;
    // The old target is dropped first, so that a repeated StickTo cannot keep the body of an
    // earlier contact.
    bodyTarget = nullptr;
    targetEntity = nullptr;
    hasStick = true;
    if (!owner) return;
    const oxPhysController* ownBody = owner->body;
    const Vec4 at = owner->worldMatrix.r[3];
    // The surface behind the contact: along the reversed normal, else straight at the contact point.
    CPhysicsHitOwner found;
    bool hit = false;
    const Vec4& n = contact.normal;
    const float nLength = std::sqrt(n.x * n.x + n.y * n.y + n.z * n.z);
    // The normal may come in any length: (0, 2, 0) casts along (0, -1, 0). One close to zero has
    // no direction, and the cast is skipped.
    if (nLength > 1e-6f)
        hit = CastForBody(at, {-n.x / nLength, -n.y / nLength, -n.z / nLength, 0.0f}, raycastLength, found);
    if (!hit) {
        const Vec4 d{contact.point.x - at.x, contact.point.y - at.y, contact.point.z - at.z, 0.0f};
        const float distance = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
        // A contact at the object's own origin gives no direction to cast in. Otherwise the ray
        // runs 0.1 past the contact point, so one 0.5 away is searched to 0.6 and the surface is
        // not missed by a hair.
        if (distance > 0.001f)
            hit = CastForBody(at, {d.x / distance, d.y / distance, d.z / distance, 0.0f}, distance + 0.1f,
                              found);
    }
    const auto usable = [ownBody](const oxPhysController* body) {
        // Only a rigid body with an entity can be followed, since TargetHolds reads that entity's
        // flags. Anything else the ray meets leaves the choice to the contact's other body, and
        // failing that to the world.
        return body && body != ownBody && body->IsType(kPhysKindRigid) && EntityOfBody(body) != nullptr;
    };
    if (hit && usable(found.controller))
        bodyTarget = found.controller;
    else if (usable(contact.otherBody))
        bodyTarget = contact.otherBody;
    targetEntity = EntityOfBody(bodyTarget);
    // The object's placement in its target's frame (the world's identity frame without one).
    startPlacement = owner->worldMatrix;
    Mat44 inverse = kMat44Identity;
    const Mat44 frame = TargetFrame();
    if (!Mat44Inverse(frame, inverse)) inverse = kMat44Identity;
    // Solves localPlacement * frame = startPlacement, the product Manage forms each frame. With no
    // rotation, an object at x = 12 on a target at x = 10 stores 2; when the target moves to 15,
    // the object is put at 17.
    localPlacement = Mat44Mul(startPlacement, inverse);
    const auto* named = dynamic_cast<const CActorEntity*>(targetEntity);
    ObjectLog().Message("Inventory object %s: sticks to %s at (%.2f, %.2f, %.2f)\n", StickyName(Object()),
                        named && named->actorName ? named->actorName : (targetEntity ? "?" : "the world"),
                        contact.point.x, contact.point.y, contact.point.z);
}

Mat44 CObjectStickyBehavior::TargetFrame() const {
    if (!bodyTarget) return kMat44Identity;
    Mat44 frame;
    bodyTarget->GetTransform(frame);
    // The last element is set to 1 so that the transform can be inverted and multiplied as a full
    // placement.
    frame.r[3].w = 1.0f;
    return frame;
}

bool CObjectStickyBehavior::TargetHolds() const {
    // No body means stuck to the world, which cannot go away. A body without an entity, by
    // contrast, counts as gone.
    if (!bodyTarget) return true;
    if (!targetEntity) return false;
    const uint32_t flags = targetEntity->stateFlags;
    // The target must be enabled and carry none of the three other flags; a single one of them is
    // enough to let the object go.
    return (flags & kEntityEnabled) && !(flags & (kEntityDead | kEntityParked | kEntityBankDisabled));
}

void CObjectStickyBehavior::Begin(CBehavior* previous, int32_t& startState, int32_t (&arguments)[2]) {
    ZORVA_ASSERT_MAIN_THREAD();
    BeginCommon(previous, startState, arguments);
    // Whatever start state the caller asked for, the blend comes first.
    startState = kStateBlending;
    collisionsOff = false;
    if (!hasStick && owner) {
        // Entered without a contact: it holds where it is, in the world's frame.
        bodyTarget = nullptr;
        targetEntity = nullptr;
        // Both placements are the same here, so the blend runs without moving the object.
        startPlacement = localPlacement = owner->worldMatrix;
        hasStick = true;
    }
    if (oxPhysController* body = owner ? owner->body : nullptr) {
        // Read before the layer is changed below, or End would put the object back on the stuck
        // layer.
        savedLayer = body->GetCollisionLayer();
        body->SetLinearVelocity({0, 0, 0, 0});
        body->SetAngularVelocity({0, 0, 0, 0});
        // A keyframed body is not moved by gravity or contacts, so nothing competes with the
        // placement Manage sets.
        body->SetMotionType(kPhysMotionKeyframed);
        body->SetCollisionLayer(kStuckLayer);
        if (targetEntity && targetEntity != owner)
            collisionsOff = owner->IgnoreCollisionWith(*targetEntity, 0);
    }
    LogBegun();
}

void CObjectStickyBehavior::End(CBehavior* next) {
    ZORVA_ASSERT_MAIN_THREAD();
    if (oxPhysController* body = owner ? owner->body : nullptr) {
        // Needs targetEntity, so it has to run before the pointers are cleared at the end.
        if (collisionsOff && targetEntity) owner->RestoreCollisionWith(*targetEntity, 0);
        body->SetMotionType(kPhysMotionDynamic);
        body->SetCollisionLayer(savedLayer);
        body->Activate();
        body->WakeUp();
        // It falls away with its target's motion.
        Vec4 linear{0, 0, 0, 0}, angular{0, 0, 0, 0};
        if (bodyTarget) {
            bodyTarget->GetLinearVelocity(linear);
            bodyTarget->GetAngularVelocity(angular);
        }
        linear.w = angular.w = 0.0f;
        // Set after the body is dynamic again, replacing the zero velocities Manage left. An
        // object stuck to the world starts from rest.
        body->SetLinearVelocity(linear);
        body->SetAngularVelocity(angular);
    }
    collisionsOff = false;
    // The next Begin therefore needs a new StickTo, or it holds the object where it happens to be.
    hasStick = false;
    bodyTarget = nullptr;
    targetEntity = nullptr;
    CActorBehavior::End(next);
}

void CObjectStickyBehavior::EnterState(int32_t entered, int32_t previous) {
    CObjectBehavior::EnterState(entered, previous);
    // Reset on entry, so a second stay in this state blends from the start again.
    if (entered == kStateBlending) blend = 0.0f;
}

void CObjectStickyBehavior::Manage() {
    ZORVA_ASSERT_MAIN_THREAD();
    CObjectBehavior::Manage();
    CInventoryObject* object = Object();
    if (!object) return;
    oxPhysController* body = object->body;
    // Each caller returns straight after this, so the object is not placed again once the change
    // of behaviour has been asked for.
    const auto release = [&](const char* why) {
        const Vec4 at = object->worldMatrix.r[3];
        ObjectLog().Message("Inventory object %s: no longer stuck (%s) at (%.3f, %.3f, %.3f)\n",
                            StickyName(object), why, at.x, at.y, at.z);
        object->SetBehaviorByCode(object->GetStaticBehaviorCode(), -1);
    };
    // Uses body without a test, so callers check it first. The velocities are zeroed because the
    // placement alone is meant to move the object.
    const auto place = [&](const Mat44& at) {
        object->SetMatrix(at, true);
        body->SetLinearVelocity({0, 0, 0, 0});
        body->SetAngularVelocity({0, 0, 0, 0});
    };
    if (state == kStateBlending) {
        if (!body) return release("no body");
        if (!TargetHolds()) return release("its target is gone");
        // With a rate of 3.33 a frame of 0.03 s adds 0.1, so the blend takes about ten frames.
        blend = blendRate <= 0.0f ? 1.0f : blend + blendRate * GameFrameTime();
        const Mat44 stuck = Mat44Mul(localPlacement, TargetFrame());
        if (blend < 1.0f) {
            // The start stays fixed in the world while the end is worked out anew each frame, so
            // the object closes in on a target that is still moving.
            place(InterpolatePlacement(startPlacement, stuck, blend));
            return;
        }
        // The exact placement is set rather than an interpolated one, as blend may have run past
        // 1.
        place(stuck);
        SetState(kStateStuck);
        const Vec4 at = object->worldMatrix.r[3];
        ObjectLog().Message("Inventory object %s: stuck at (%.3f, %.3f, %.3f)\n", StickyName(object), at.x,
                            at.y, at.z);
        return;
    }
    if (state != kStateStuck) return;
    constexpr uint32_t kContentFlags1To4 = 0x1E;
    // The mask covers bits 1 to 4: contents with flag 0x04 hold the offer back, those with only
    // 0x01 do not.
    if (action && (!object->contents || !(object->contents->Flags & kContentFlags1To4)))
        action->UpdateOffer(owner);
    // Tested only in the stuck state, so the limit cannot cut a blend short.
    if (maxStickTime > 0.0f && stateTime > maxStickTime) return release("its time is up");
    if (!TargetHolds()) return release("its target is gone");
    if (body) place(Mat44Mul(localPlacement, TargetFrame()));
}
