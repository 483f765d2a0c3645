// The character's proxy and listener: the contact list from the shared node pool, the points characters
// pass through, and the pushing of light bodies and ragdolls.
#include <algorithm>
#include <cmath>
#include <new>

#include "engine/physics/kit/kit_convert.h"
#include "engine/physics/oxphys.h"
#include "engine/platform/memory/poolengine.h"
#include "game/objects/entities/entity.h"
#include "game/objects/hashes.h"
#include "game/physics/character/character_controller.h"
#include "game/physics/manager/physics_manager.h"

namespace {

// Replacement pools; null selects the engine's own pools.
CFixedPool* s_contactPool = nullptr;
CFixedPool* s_carrierPool = nullptr;
bool s_poolSizeLogged = false;

CFixedPool& ContactPool() {
    return s_contactPool ? *s_contactPool : g_EnginePools.characterContacts;
}

}  // namespace

// Nodes are freed into the pool that is current at that moment, not the one they came from. Change
// the pools while no character holds nodes.
void SetCharacterNodePools(CFixedPool* contacts, CFixedPool* carriers) {
    s_contactPool = contacts;
    s_carrierPool = carriers;
}

CFixedPool& CharacterCarrierPool() {
    return s_carrierPool ? *s_carrierPool : g_EnginePools.characterCarriers;
}

// A node of the pool, or null when it is exhausted or its elements cannot hold the node.
void* TakeCharacterNode(CFixedPool& pool, size_t size) {
    // A pool with too small elements would let the node overwrite its neighbour, so it is refused.
    // The message is logged once for all pools, the refusal happens on each call.
    if (pool.ElementSize() < size) {
        if (!s_poolSizeLogged)
            g_oxPhys.Error("Character controller: node pool elements of %u bytes cannot hold a node of %u\n",
                           pool.ElementSize(), static_cast<unsigned>(size));
        s_poolSizeLogged = true;
        return nullptr;
    }
    return pool.Alloc();
}

// The flags are the surface value without its low byte: 0x0302 gives 3. A missing object or
// surface gives 0, so flag tests on the result fail.
uint32_t CharacterSurfaceFlags(const kit::WorldObject* object, uint32_t shapeKey) {
    if (!object) return 0;
    CPhysicsHitOwner owner;
    ResolveCollidableOwner(object, shapeKey, {0, 0, 0, 1}, owner);
    return owner.surface == kPhysNoSurface ? 0u : owner.surface >> 8;
}

// Share of a push that a body of mass m receives, falling in a straight line from 15 to 100. For m
// = 57.5, f is 0.5, which gives 0.5 normally and 0.75 with halfPush; a half-push body never drops
// below 0.5.
float PushMassFactor(float m, bool halfPush) {
    if (m <= 15.0f) return 1.0f;
    if (m >= 100.0f) return halfPush ? 0.5f : 0.0f;
    const float f = (m - 15.0f) / 85.0f;
    return halfPush ? 1.0f - 0.5f * f : 1.0f - f;
}

// ---- Contact list ----------------------------------------------------------------------------------------

bool CCharacterPhysListener::AddContact(const kit::CdPoint& point) {
    // When no node can be had the list stays as it was and the contact is simply not recorded.
    void* memory = TakeCharacterNode(ContactPool(), sizeof(CCharacterContactNode));
    if (!memory) return false;
    auto* node = new (memory) CCharacterContactNode;
    node->position = PhysFromKit(point.position, 1);
    // The contact distance travels in the w of the normal, so code that needs a pure direction
    // must copy x, y and z alone, as ClassifyContacts does.
    node->normal = PhysFromKit(point.normal, point.distance);
    node->object = point.object;
    node->shapeKey = point.shapeKey;
    node->prev = tail_;
    if (tail_)
        tail_->next = node;
    else
        head_ = node;
    tail_ = node;
    ++count_;
    return true;
}

// Destroys each node and returns it to the pool. The next pointer is read before the node is
// freed, since its memory belongs to the pool afterwards.
void CCharacterPhysListener::ClearContacts() {
    CFixedPool& pool = ContactPool();
    for (CCharacterContactNode* node = head_; node;) {
        CCharacterContactNode* next = node->next;
        node->~CCharacterContactNode();
        pool.Free(node);
        node = next;
    }
    head_ = tail_ = nullptr;
    count_ = 0;
}

// ---- Proxy -----------------------------------------------------------------------------------------------

CCharacterPhysProxy::CCharacterPhysProxy(const kit::CharacterProxyInfo& info,
                                         oxPhysControllerCharacter* owner, CCharacterPhysListener* l)
    : oxPhysCharacterProxy(info, owner), listener(l) {}

// Returns whether the contact is kept. Listing comes before the ignore and push tests, so a
// contact refused by those later steps is still seen by ClassifyContacts, whereas a pass-through
// body is never listed.
bool CCharacterPhysProxy::AcceptContact(const kit::CdPoint& point) const {
    // 1. Bodies characters pass through.
    if (point.object && point.object->GetKind() == kit::WorldObject::Kind::kBody &&
        (CharacterSurfaceFlags(point.object, point.shapeKey) & CCharacterPhysController::kSurfacePassThrough))
        return false;
    // 2. Without controller: keep.
    auto* controller = dynamic_cast<CCharacterPhysController*>(owner);
    // The steps below need the game controller's velocities and lists, which another kind of owner
    // does not have.
    if (!controller) return true;
    // 3. Listed.
    if (listener) listener->AddContact(point);
    // 4. Ignored bodies.
    CPhysicsHitOwner hitOwner;
    ResolveCollidableOwner(point.object, point.shapeKey, PhysFromKit(point.position, 1), hitOwner);
    if (hitOwner.controller && PhysControllerPassesType(hitOwner.controller, 0) &&
        controller->IgnoreListHolds(hitOwner, true))
        return false;
    const Vec4 n = PhysFromKit(point.normal, 0);
    Vec4 velocity;
    // The base getter is named on purpose: the override would already include the platform's
    // velocity, which is added separately in the next line.
    controller->oxPhysControllerCharacter::GetLinearVelocity(velocity);
    const Vec4 moving = Vec4AddXYZ(velocity, controller->platformVelocity);
    kit::Body* body = hitOwner.rigidBody;
    const Vec4 bodyVelocity =
        body ? PhysFromKit(body->GetPointVelocity(point.position), 0) : Vec4{0, 0, 0, 0};
    // 5. Ragdolls are pushed sideways.
    if (hitOwner.controller && body && controller->CanBePushed(hitOwner.controller)) {
        // A purely vertical normal has no sideways direction; its length is 0 and the ragdoll gets
        // no push.
        const float hl = std::sqrt(n.x * n.x + n.z * n.z + n.w * n.w);
        if (hl > 0) {
            const Vec4 h{n.x / hl, 0, n.z / hl, 0};
            float a = Vec4DotXYZ(Vec4SubXYZ(moving, bodyVelocity), h);
            kit::Shape* shape = controller->ProxyShape();
            const float r = shape ? shape->GetConvexRadius() : 0.0f;
            // Depth plus a share of the shape's radius that grows as the contact turns vertical.
            // Depth 0.02, n.y 0.5 and r 0.3 give 0.02 + 0.25 × 0.3 = 0.095; at 60 sub-steps per
            // second that lowers a by about 1.89.
            const float p = std::max(-point.distance, 0.0f) + n.y * n.y * r;
            if (p > 0) a -= p * g_PhysicsManager.subStepRate * 0.332f;
            // A negative a means the two approach along the normal; when they separate nothing is
            // pushed.
            if (a < 0) PushBody(body, a, PhysFromKit(point.position, 1), h, false);
        }
        return true;
    }
    // 6. Probe-push mode pushes from the probe.
    if (controller->probePush) return true;
    // 7.
    if (!hitOwner.controller || !body) return true;
    // A body that resists is kept as an ordinary obstacle, and the character's velocity is not
    // changed here.
    if (controller->BodyResistsPush(hitOwner.controller, body, n, hitOwner.bodyHash,
                                    CCharacterPhysController::kPushMassLimit, true))
        return true;
    // During a step up the contact is kept, but the body is not pushed.
    if (stepping) return true;
    // 8. Mass factor.
    const float k = PushMassFactor(
        body->GetMass(), (hitOwner.controller->flags & CCharacterPhysController::kCtrlHalfPush) != 0);
    // 9. Light bodies do not stop the character, heavy ones do.
    const float d = Vec4DotXYZ(velocity, n);
    // Only the speed into the body is scaled by k. With d = -2 and k = 0.5 the normal part becomes
    // -1; k = 1 leaves the velocity alone and k = 0 removes the whole normal part. Controller and
    // proxy both get the result, so they go on with the same velocity.
    if (d <= 0) {
        Vec4 nv = Vec4AddXYZ(Vec4SubXYZ(velocity, Vec4Scale(n, d)), Vec4Scale(n, k * d));
        nv.w = 0;
        controller->oxPhysControllerCharacter::SetLinearVelocity(nv);
        const_cast<CCharacterPhysProxy*>(this)->SetLinearVelocity(PhysToKit(nv));
        velocity = nv;
    }
    // 10. Push.
    float a = Vec4DotXYZ(Vec4SubXYZ(Vec4AddXYZ(velocity, controller->platformVelocity), bodyVelocity), n);
    // Penetration adds to the push: a distance of -0.02 at 60 sub-steps per second lowers a by
    // 0.48, before the mass factor is applied.
    if (point.distance < 0) a += point.distance * g_PhysicsManager.subStepRate * 0.4f;
    a *= k;
    if (a < 0) PushBody(body, a, PhysFromKit(point.position, 1), n, true);
    // 11. The pushed body blocks only when it penetrates deeply.
    return point.distance == 0 || point.distance < -0.05f;
}

// ---- Pushing ---------------------------------------------------------------------------------------------

bool CCharacterPhysController::CanBePushed(const oxPhysController* other) const {
    // Ragdolls alone qualify. One without an entity can be pushed; one with an entity can be
    // pushed unless it carries either of the two components.
    if (!other || !other->IsType(kPhysKindRagdoll)) return false;
    const auto* entity = static_cast<const CEntity*>(other->ownerEntity);
    if (!entity) return true;
    return !entity->FindComponentByTag(MakeClassCode("AOEX")) &&
           !entity->FindComponentByTag(MakeClassCode("AOGB"));
}

// True when the body must be treated as an obstacle. The tests run from the controller's kind and
// flags to the body's own state and end with the probe hits, so the loop is reached by bodies that
// pass all the cheaper tests.
bool CCharacterPhysController::BodyResistsPush(oxPhysController* other, kit::Body* body, const Vec4& normal,
                                               uint64_t bodyName, float massLimit, bool checkSlope) const {
    if (!PhysControllerPassesType(other, 0)) return true;
    // A normal within the walkable slope means the body is underfoot, and pushing it would shove
    // away the character's own ground.
    if (checkSlope && Vec4DotXYZ(normal, kCharacterUp) > SlopeLimit()) return true;
    const bool halfPush = (other->flags & kCtrlHalfPush) != 0;
    // The half-push exception holds for characters without entity (the entity's state test is not here).
    if ((other->flags & kCtrlNotPushable) && !(halfPush && !ownerEntity)) return true;
    if (!body) return true;
    const uint32_t motion = body->GetMotionType();
    if (motion == kit::kMotionKeyframed || motion == kit::kMotionFixed) return true;
    // Half-push bodies are exempt from the mass limit, in line with PushMassFactor, which still
    // gives them 0.5 at any mass.
    if (body->GetMass() > massLimit && !halfPush) return true;
    if (FindAttachedBody(other, bodyName)) return true;
    // Standing on it.
    for (int32_t i = 0; i < GetProbeHitCount(); ++i) {
        const CQueryResult* hit = GetProbeHit(i);
        if (hit->owner.controller == other && Vec4DotXYZ(hit->normal, kCharacterUp) > SlopeLimit() &&
            (hit->owner.bodyHash == bodyName || hit->owner.rigidBody == body))
            return true;
    }
    return false;
}

// Applies the impulse that changes the contact point's speed along n by a. The denominator is the
// inverse mass plus the resistance to turning about the centre of mass. With inverse mass 0.1, a
// hit in line with the centre and a = -2, j is -20 and the body gains -2 along n.
void PushBody(kit::Body* body, float a, const Vec4& point, const Vec4& n, bool direct) {
    if (!body) return;
    const uint32_t motion = body->GetMotionType();
    if (motion == kit::kMotionKeyframed || motion == kit::kMotionFixed) return;
    const Vec4 com = PhysFromKit(body->GetCenterOfMassWorld(), 1);
    const Vec4 r = Vec4SubXYZ(point, com);
    const Vec4 rn = Vec3Cross(r, n);
    kit::Vector4 inertia[3];
    body->GetInverseInertiaWorld(inertia);
    const Vec4 irn{inertia[0].x * rn.x + inertia[0].y * rn.y + inertia[0].z * rn.z,
                   inertia[1].x * rn.x + inertia[1].y * rn.y + inertia[1].z * rn.z,
                   inertia[2].x * rn.x + inertia[2].y * rn.y + inertia[2].z * rn.z, 0};
    const float denominator = body->GetInverseMass() + Vec4DotXYZ(irn, rn);
    // A vanishing denominator stands for a body that can hardly be moved; the impulse is then 0
    // instead of a huge number.
    const float j = denominator > 0.0001f ? a / denominator : 0.0f;
    const Vec4 impulse = Vec4Scale(Vec4{n.x, n.y, n.z, 0}, j);
    // A NaN or infinite value given to the body would spread through its velocity and position, so
    // the push is dropped.
    if (!std::isfinite(impulse.x) || !std::isfinite(impulse.y) || !std::isfinite(impulse.z) ||
        !std::isfinite(point.x) || !std::isfinite(point.y) || !std::isfinite(point.z))
        return;
    // Both ways end in the body's point impulse: the controllers here have no point-impulse entry of their
    // own.
    (void)direct;
    // A sleeping body is woken first, so that the impulse takes effect.
    body->Activate();
    body->ApplyPointImpulse(PhysToKit(impulse), PhysToKit(point));
}

void CCharacterPhysController::PushBodiesFromProbe(const oxPhysStepInfo& step) {
    // A step without length gives rate 0, which drops the penetration term instead of dividing by
    // zero.
    const float rate = step.stepTime > 0 ? 1.0f / step.stepTime : 0.0f;
    for (int32_t i = 0; i < GetProbeHitCount(); ++i) {
        const CQueryResult* hit = GetProbeHit(i);
        oxPhysController* other = hit->owner.controller;
        kit::Body* body = hit->owner.rigidBody;
        if (!other || !body) continue;
        if (BodyResistsPush(other, body, hit->normal, hit->owner.bodyHash, kPushMassLimit, true)) continue;
        const Vec4 bodyVelocity = PhysFromKit(body->GetPointVelocity(PhysToKit(hit->position)), 0);
        const float k = PushMassFactor(body->GetMass(), false);
        // Read anew for each hit. SetLinearVelocity below writes requestedVelocity, so the slowing
        // by one body carries over to the next hit and into the velocity that Update hands to the
        // proxy.
        Vec4 velocity = requestedVelocity;
        const Vec4& n = hit->normal;
        const float d = Vec4DotXYZ(velocity, n);
        if (d <= 0) {
            velocity = Vec4AddXYZ(Vec4SubXYZ(velocity, Vec4Scale(n, d)), Vec4Scale(n, k * d));
            velocity.w = 0;
            SetLinearVelocity(velocity);
        }
        float a = Vec4DotXYZ(Vec4SubXYZ(Vec4AddXYZ(velocity, platformVelocity), bodyVelocity), n);
        const float e = -hit->value;
        // The term grows with the square of the depth up to 0.1 and linearly beyond. A depth of
        // 0.05 at rate 60 gives 60 × 0.5 × 0.05 × 0.4 = 0.6.
        if (e > 0) a -= rate * std::min(10 * e, 1.0f) * e * 0.4f;
        a *= k;
        if (a < 0) PushBody(body, a, hit->position, n, true);
    }
}

// Pushes what the character's sweep meets, sideways only: the normal is flattened and made unit
// length, and a vertical one is skipped. A character is given a velocity to use later, a body an
// impulse at once.
void CCharacterSweepCollector::AddPoint(const kit::CdPoint& point) {
    Vec4 own;
    controller.GetLinearVelocity(own);
    const float subStep = g_PhysicsManager.stepInfo.stepTime;
    Vec4 h{point.normal.x, 0, point.normal.z, 0};
    const float hl = std::sqrt(Vec4DotXYZ(h, h));
    if (hl <= 0) return;
    h = Vec4Scale(h, 1.0f / hl);
    const float g = point.distance;
    const float reduction = g > 0 ? g * std::min(10 * g, 1.0f) * subStep * 0.4f : 0.0f;
    if (point.object && point.object->GetKind() == kit::WorldObject::Kind::kPhantom) {
        auto* other = dynamic_cast<CCharacterPhysController*>(
            oxPhysControllerCharacter::GetCharacterControllerOfCollidable(point.object));
        // Skips phantoms that are no game character, the character itself and keyframed
        // characters.
        if (!other || other == &controller || other->GetMotionType() == kPhysMotionKeyframed) return;
        Vec4 theirs;
        other->GetLinearVelocity(theirs);
        const float a = Vec4DotXYZ(Vec4SubXYZ(theirs, own), h) - reduction;
        // Assigned, not summed: a later contact replaces an earlier one. The other character adds
        // it to its requested velocity in its next phase 0 and clears it there.
        if (a < 0) other->pushVelocity = Vec4Scale(h, a);
        return;
    }
    if (!point.object || point.object->GetKind() != kit::WorldObject::Kind::kBody) return;
    auto* body = static_cast<kit::Body*>(point.object);
    const Vec4 bodyVelocity = PhysFromKit(body->GetPointVelocity(point.position), 0);
    const float a = Vec4DotXYZ(Vec4SubXYZ(own, bodyVelocity), h) - reduction;
    if (a < 0) PushBody(body, a, PhysFromKit(point.position, 1), h, false);
}
