// Riding: the bodies a character stands on or is attached to, the velocity it inherits from them and the
// carry pass that moves it along; and the ground probe, the ignore list and the steering helpers.
#include <algorithm>
#include <cmath>
#include <new>

#include "engine/physics/kit/kit_convert.h"
#include "engine/platform/memory/pool.h"
#include "game/objects/entities/entity.h"
#include "game/physics/character/character_controller.h"
#include "game/physics/manager/physics_manager.h"
#include "game/resources/banks/resource_bank.h"

namespace {

// Added to the convex radius in BuildProbe, so the probe shape reaches a little past the body and
// still touches ground the body merely hovers over: a radius of 0.3 gives a probe of 0.4.
constexpr float kProbeMargin = 0.1f;

// The transform of the body a node rides, or false when it has none.
bool NodeBodyTransform(const CCharacterAttachNode& node, Mat44& out) {
    if (!node.controller) return false;
    CPhysicsHitOwner owner;
    // A name that resolves to no rigid body falls through to the controller's own transform below,
    // so the function fails only for a null controller. AttachBody relies on that when it ignores
    // the result.
    ResolvePhysBodyByHash(node.controller, node.bodyName, owner, nullptr);
    if (owner.rigidBody) {
        out = PhysFromKit(owner.rigidBody->GetTransform());
        return true;
    }
    node.controller->GetTransform(out);
    return true;
}

}  // namespace

// ---- Attached bodies -------------------------------------------------------------------------------------

CCharacterAttachNode* CCharacterPhysController::FindAttachedBody(oxPhysController* other,
                                                                 uint64_t bodyName) const {
    // Controller and name together identify a body, so one controller can appear in the list
    // several times under different names.
    for (CCharacterAttachNode* node = attachedHead; node; node = node->next)
        if (node->controller == other && node->bodyName == bodyName) return node;
    return nullptr;
}

// Keeps one node per controller and body name, so a second contact on the same body doesn't weigh
// twice in the averages. A persistent request upgrades a standing node, but a standing request
// does not downgrade a persistent one. False means a null controller or no memory for a node.
bool CCharacterPhysController::AttachBody(oxPhysController* other, uint64_t bodyName, bool persistent) {
    if (!other) return false;
    if (CCharacterAttachNode* node = FindAttachedBody(other, bodyName)) {
        if (persistent && !(node->flags & CCharacterAttachNode::kPersistent)) {
            node->flags |= CCharacterAttachNode::kPersistent;
            ++persistentCount;
        }
        return true;
    }
    void* memory = TakeCharacterNode(CharacterCarrierPool(), sizeof(CCharacterAttachNode));
    if (!memory) return false;
    auto* node = new (memory) CCharacterAttachNode;
    node->controller = other;
    node->bodyName = bodyName;
    if (other->ownerEntity) node->entity.Assign(static_cast<CEntity*>(other->ownerEntity));
    Mat44 body, self;
    NodeBodyTransform(*node, body);
    GetTransform(self);
    // The character's transform in body space; AverageAttachedVelocity multiplies it by the body's
    // later transform to find where the character should be. Without rotation, a character at x =
    // 12 on a body at x = 10 stores 2, and once the body is at 10.5 the target is 12.5.
    node->relative = Mat44Mul(self, Mat44InverseRigid(body));
    node->flags = persistent ? CCharacterAttachNode::kPersistent : 0;
    node->prev = attachedTail;
    if (attachedTail)
        attachedTail->next = node;
    else
        attachedHead = node;
    attachedTail = node;
    ++attachedCount;
    if (persistent) ++persistentCount;
    return true;
}

namespace {

// The node's memory goes back to the pool here, so a caller walking the list must read next
// beforehand. The persistent flag has to match what was counted when it was set, or
// persistentCount drifts.
void UnlinkNode(CCharacterPhysController& c, CCharacterAttachNode* node) {
    if (node->prev)
        node->prev->next = node->next;
    else
        c.attachedHead = node->next;
    if (node->next)
        node->next->prev = node->prev;
    else
        c.attachedTail = node->prev;
    --c.attachedCount;
    if (node->flags & CCharacterAttachNode::kPersistent) --c.persistentCount;
    node->entity.Reset();
    // The node was built with placement new in pool memory, so its destructor is run by hand
    // before the block is returned.
    node->~CCharacterAttachNode();
    CharacterCarrierPool().Free(node);
}

}  // namespace

bool CCharacterPhysController::DetachBody(oxPhysController* other, uint64_t bodyName) {
    CCharacterAttachNode* node = FindAttachedBody(other, bodyName);
    if (!node) return false;
    UnlinkNode(*this, node);
    return true;
}

// A null entity matches nothing; without that test it would match nodes whose entity link is
// empty.
bool CCharacterPhysController::IsAttachedToEntity(const void* entity) const {
    for (CCharacterAttachNode* node = attachedHead; node; node = node->next)
        if (entity && node->entity.value == entity) return true;
    return false;
}

void CCharacterPhysController::PurgeDeadAttachments() {
    for (CCharacterAttachNode* node = attachedHead; node;) {
        CCharacterAttachNode* next = node->next;
        // A node whose entity went (or that never had one and whose controller left the world).
        const bool dead = node->entity.anchor ? node->entity.value == nullptr
                                              : !node->controller || !node->controller->ownerEntity;
        if (dead) UnlinkNode(*this, node);
        node = next;
    }
}

// With false it drops just the standing contacts, which StandingPass collects anew from the probe;
// with true the list ends up empty.
void CCharacterPhysController::DetachAll(bool persistentToo) {
    for (CCharacterAttachNode* node = attachedHead; node;) {
        CCharacterAttachNode* next = node->next;
        if (persistentToo || !(node->flags & CCharacterAttachNode::kPersistent)) UnlinkNode(*this, node);
        node = next;
    }
}

// Takes the offsets afresh from where the character is now, so the next carry measures just what
// the bodies did since. With an old offset the character's own walking would count as drift, and
// the carry would pull it back to its former place on the body.
void CCharacterPhysController::RefreshPersistentOffsets() {
    Mat44 self;
    GetTransform(self);
    for (CCharacterAttachNode* node = attachedHead; node; node = node->next) {
        if (!(node->flags & CCharacterAttachNode::kPersistent)) continue;
        Mat44 body;
        if (NodeBodyTransform(*node, body)) node->relative = Mat44Mul(self, Mat44InverseRigid(body));
    }
}

// For each chosen node, finds the velocity that brings the character within dt to its stored place
// on the body's present transform, then averages. With an offset of 2, a body moved from 10 to
// 10.5 and a dt of 0.1, the linear part is 5. An empty list or a zero dt gives zero.
void CCharacterPhysController::AverageAttachedVelocity(Vec4& linear, Vec4& angular, float dt, bool standing,
                                                       bool persistent) const {
    linear = angular = {0, 0, 0, 0};
    if (!attachedHead || dt == 0) return;
    Mat44 current;
    GetTransform(current);
    for (CCharacterAttachNode* node = attachedHead; node; node = node->next) {
        const bool isPersistent = (node->flags & CCharacterAttachNode::kPersistent) != 0;
        if ((isPersistent && !persistent) || (!isPersistent && !standing)) continue;
        Mat44 body;
        if (!NodeBodyTransform(*node, body)) continue;
        const Mat44 target = Mat44Mul(node->relative, body);
        Vec4 l, a;
        PhysComputeVelocityToTarget({0, 0, 0, 1}, target, current, dt, &l, &a);
        linear = Vec4AddXYZ(linear, l);
        angular = Vec4AddXYZ(angular, a);
    }
    // The divisor counts the whole list, skipped nodes included, so the standing and persistent
    // results that CarryPass adds make up the mean over all bodies: 4 from one standing body and 2
    // from one persistent body give 2 + 1 = 3. It can't be zero here, as the list has a head.
    const float n = static_cast<float>(attachedCount);
    linear = Vec4Scale(linear, 1.0f / n);
    angular = Vec4Scale(angular, 1.0f / n);
    linear.w = angular.w = 0;
}

// Rebuilds the set of bodies underfoot from the latest probe hits and puts the character's weight
// on those that take it. CarryPass compares the offsets stored here with the bodies' later
// transforms, so the bodies have to move between the two passes for a carry to result.
void CCharacterPhysController::StandingPass(float dt) {
    RefreshPersistentOffsets();
    DetachAll(false);
    onUnattachedBody = 0;
    // A cosine, compared with the upward part of each hit normal: at a limit of 0.7 flat ground,
    // at 1, counts as support, while a wall, at 0, is skipped.
    const float c = SlopeLimit();
    kit::World* world = GetActivePhantom() ? GetActivePhantom()->GetWorld() : nullptr;
    const Vec4 gravity = world ? PhysFromKit(world->GetGravity(), 0) : Vec4{0, 0, 0, 0};
    for (int32_t i = 0; i < GetProbeHitCount(); ++i) {
        const CQueryResult* hit = GetProbeHit(i);
        if (Vec4DotXYZ(hit->normal, kCharacterUp) <= c) continue;
        oxPhysController* other = hit->owner.controller;
        kit::Body* body = hit->owner.rigidBody;
        if (!other) {
            // A freely moving body without a controller can't be attached, but the flag makes
            // CarryPass drop the inherited velocity at once instead of fading it.
            if (body && body->GetMotionType() != kit::kMotionFixed &&
                body->GetMotionType() != kit::kMotionKeyframed)
                onUnattachedBody = 1;
            continue;
        }
        if (!PhysControllerPassesType(other, 0)) continue;
        if (other->flags & kCtrlCarries) AttachBody(other, hit->owner.bodyHash, false);
        if ((other->flags & kCtrlReceivesWeight) && body) {
            Vec4 v;
            GetLinearVelocity(v);
            // The velocity the character would have after this step's gravity. If it doesn't leave
            // the surface point along the normal, the character is pressing on the body: at rest,
            // with gravity -10 and dt 0.02, the test value is -0.2 and the weight is applied;
            // jumping up at 5 gives 4.8 and adds none.
            const Vec4 expected = Vec4AddXYZ(v, Vec4Scale(gravity, dt));
            const Vec4 bodyVelocity = PhysFromKit(body->GetPointVelocity(PhysToKit(hit->position)), 0);
            if (Vec4DotXYZ(Vec4SubXYZ(expected, bodyVelocity), hit->normal) < 0.0001f && dt > 0) {
                const Vec4 weight = Vec4Scale(gravity, GetMass());
                body->Activate();
                // Acts at the contact, not at the centre of the body, so a character standing off
                // to one side also tips it.
                body->ApplyForceAtPoint(PhysToKit(weight), PhysToKit(hit->position));
            }
        }
    }
}

// Moves the character along with its attached bodies, apart from its own motion, by integrating a
// short-lived proxy at the carry velocity. With nothing attached it just lets the velocity left
// from the last ride run out.
void CCharacterPhysController::CarryPass(const oxPhysStepInfo& step) {
    const float dt = step.stepTime;
    if (!attachedHead) {
        if (onUnattachedBody) {
            platformVelocity = platformAngularVelocity = {0, 0, 0, 0};
        } else {
            // platformDamping still holds the average from the last ride. At 0.1, a velocity of 5
            // becomes 4.5 and then 4.05 on the next call. The squared tests below cut it to zero
            // under a speed of 0.001, so the fade comes to an end.
            platformVelocity = Vec4Scale(platformVelocity, 1 - platformDamping);
            platformAngularVelocity = Vec4Scale(platformAngularVelocity, 1 - platformDamping);
            if (Vec4DotXYZ(platformVelocity, platformVelocity) < 0.000001f) platformVelocity = {0, 0, 0, 0};
            if (Vec4DotXYZ(platformAngularVelocity, platformAngularVelocity) < 0.000001f)
                platformAngularVelocity = {0, 0, 0, 0};
        }
        return;
    }
    float damping = 0;
    for (CCharacterAttachNode* node = attachedHead; node; node = node->next)
        damping += node->controller ? node->controller->CarryDamping() : 0.0f;
    // Stored in a member because the fade above needs it after the list has become empty.
    platformDamping = damping / static_cast<float>(attachedCount);
    AverageAttachedVelocity(platformVelocity, platformAngularVelocity, dt, true, false);
    Vec4 persistentVelocity{0, 0, 0, 0}, unused;
    // Persistent bodies add their linear motion to the carry but no spin, as their angular result
    // is discarded.
    if (persistentCount > 0) AverageAttachedVelocity(persistentVelocity, unused, dt, false, true);
    const Vec4 carry = Vec4AddXYZ(platformVelocity, persistentVelocity);
    // A zero dt also ends here, because the averages come back as zero.
    const bool moving =
        Vec4DotXYZ(carry, carry) > 0 || Vec4DotXYZ(platformAngularVelocity, platformAngularVelocity) > 0;
    oxPhysCharacterProxy* own = GetProxy();
    if (!moving || !own) return;
    // The bodies that carry the character could otherwise block the carrier's move. The loop after
    // the integration turns the same pairs on again under the same condition, so the two must stay
    // alike and the list must not change between them.
    if (!keepAttachedCollisions)
        for (CCharacterAttachNode* node = attachedHead; node; node = node->next)
            if (node->controller) g_PhysicsManager.SetPairCollision(*this, *node->controller, false);
    // Raised for just the time the carrier exists, so code called from Integrate can tell the
    // carry from the character's own move.
    platformPassGuard = 1;
    // Saved because the carrier shares the phantom and the controller; restoring both at the end
    // keeps the platform's motion out of the character's own velocity.
    const kit::Vector4 ownVelocity = own->GetLinearVelocity();
    const Vec4 ownAngular = own->GetAngularVelocity();
    {
        // A temporary proxy over the same phantom, owned by this controller so that it integrates.
        auto* carrier = new oxPhysCharacterProxy(own->GetInfo(), this);
        carrier->SetPosition(own->GetPosition());
        if (GetListenerOfBase()) carrier->AddListener(GetListenerOfBase());
        carrier->SetLinearVelocity(PhysToKit(Vec4{carry.x, carry.y, carry.z, 0}));
        carrier->SetAngularVelocity(platformAngularVelocity);
        carrier->Integrate(kVec4Zero, step, 10);
        // The listener outlives the carrier, so it is taken off before the reference from new is
        // dropped.
        if (GetListenerOfBase()) carrier->RemoveListener(GetListenerOfBase());
        carrier->RemoveReference();
    }
    platformPassGuard = 0;
    if (!keepAttachedCollisions)
        for (CCharacterAttachNode* node = attachedHead; node; node = node->next)
            if (node->controller) g_PhysicsManager.SetPairCollision(*this, *node->controller, true);
    own->SetLinearVelocity({ownVelocity.x, ownVelocity.y, ownVelocity.z, 0});
    own->SetAngularVelocity(Vec4{ownAngular.x, ownAngular.y, ownAngular.z, 0});
}

// ---- Probe
// -------------------------------------------------------------------------------------------------

void CCharacterPhysController::BuildProbe() {
    kit::Shape* shape = ProxyShape();
    if (!shape) return;
    const float r = shape->GetConvexRadius() + kProbeMargin;
    // From here the old shape is gone. A proxy shape that is neither sphere nor capsule leaves the
    // primitive without one, and RunProbe then returns at once.
    probePrimitive.ReleaseShape();
    if (shape->GetType() == kit::ShapeType::kSphere) {
        probePrimitive.type = oxPhysPrimitive::kSphere;
        probePrimitive.radius = r;
    } else if (shape->GetType() == kit::ShapeType::kCapsule) {
        kit::Vector4 a, b;
        shape->GetCapsuleSegment(a, b);
        probePrimitive.type = oxPhysPrimitive::kCapsule;
        // The margin goes into the radius alone; the segment's ends are copied unchanged, so the
        // capsule grows equally on all sides.
        probePrimitive.radius = r;
        probePrimitive.capsuleA = PhysFromKit(a, 0);
        probePrimitive.capsuleB = PhysFromKit(b, 0);
    } else {
        return;
    }
    if (!probePrimitive.CreateShape() || !probePrimitive.shape) return;
    kit::Phantom* phantom = GetActivePhantom();
    probe.filterInfo = phantom->GetFilterInfo();
    // The layer is the low five bits of the filter info: 37 & 31 gives 5.
    probe.layer = phantom->GetFilterInfo() & 31;
    probe.SetTransform(PhysFromKit(phantom->GetTransform()));
    probe.Rebuild(probePrimitive.shape, false, false);
    probe.link.SetOwner(this);
    if (phantom->GetWorld()) probe.link.AddToWorld(phantom->GetWorld());
}

void CCharacterPhysController::ResetProbe() {
    // The probe lets go of the shape before the primitive releases it.
    probe.Rebuild(nullptr, false, false);
    probePrimitive.ReleaseShape();
}

// Adds the hits found at the start position to those met along the cast; GetProbeHit takes indices
// in this combined range.
int32_t CCharacterPhysController::GetProbeHitCount() const {
    return probe.startCollector.Count() + probe.castCollector.Count();
}

const CQueryResult* CCharacterPhysController::GetProbeHit(int32_t i) const {
    return probe.GetHit(i);
}

// Refills and returns one shared member, so a later call changes the filter that an earlier caller
// still holds. For a keyframed character the dynamic bodies are left out.
CCharacterProbeFilter& CCharacterPhysController::GetProbeFilter(bool withCharacters) {
    uint32_t flags = kPhysFilterStatic | (1u << 16) | (1u << 17);
    if (GetMotionType() != kPhysMotionKeyframed) flags |= kPhysFilterDynamic;
    if (withCharacters) flags |= kPhysFilterCharacter;
    probeFilter.flags = flags;
    probeFilter.controller = this;
    return probeFilter;
}

bool CCharacterProbeFilter::Accept(const CPhysicsHitOwner& owner) const {
    if (!PhysFilterAcceptsCollidable(*this, owner)) return false;
    if (owner.controller) {
        if (!controller) return true;
        // The null test on ownerEntity keeps two controllers without an entity from passing as
        // parts of the same one.
        if (owner.controller == controller ||
            (controller->ownerEntity && owner.controller->ownerEntity == controller->ownerEntity))
            return false;
        if (!g_PhysicsManager.registry.CollisionFilterAllows(*controller, *owner.controller)) return false;
    }
    // This lookup has a side effect: passing true marks the entry as met, which lets it survive
    // the next PurgeIgnoreList.
    if (controller && controller->IgnoreListHolds(owner, true)) return false;
    return true;
}

// Sweeps the probe over the distance the character is set to cover in dt and leaves the hits for
// StandingPass and the surface queries. A velocity of 6 with a dt of 0.05 gives a cast of length
// 0.3.
void CCharacterPhysController::RunProbe(float dt) {
    kit::Phantom* phantom = GetActivePhantom();
    if (!phantom || !probePrimitive.shape) return;
    const uint32_t layer = GetCollisionLayer() & 31;
    if (layer != probeLayer) probeLayer = layer;
    Vec4 displacement;
    if (!attachedHead) {
        displacement = Vec4Scale(PhysFromKit(GetProxy()->GetLinearVelocity(), 0), dt);
    } else {
        Vec4 v;
        GetLinearVelocity(v);
        displacement = Vec4Scale(Vec4AddXYZ(v, gravityVelocity), dt);
    }
    displacement.w = 0;
    const Mat44 at = PhysFromKit(phantom->GetTransform());
    probe.filterInfo = phantom->GetFilterInfo();
    probe.layer = layer;
    const float length = std::sqrt(Vec4DotXYZ(displacement, displacement));
    // A zero displacement has no direction to normalise; straight down takes its place, which
    // avoids a division by zero and still lets the start position be tested.
    probe.SetDirection(at, length > 0 ? Vec4Scale(displacement, 1.0f / length) : Vec4{0, -1, 0, 0}, length);
    probe.Run(&GetProbeFilter(false), 0);
    // Has to follow Run, whose filter marks the ignored bodies it meets; purging first would drop
    // entries for bodies still in reach.
    PurgeIgnoreList();
    // Keyframed characters make a second sweep with their real shape. Nothing is read back here,
    // so the collector, which is given this controller, has to deal with hits as they arrive.
    if (GetMotionType() == kPhysMotionKeyframed && length > 0) {
        kit::World* world = phantom->GetWorld();
        CCharacterSweepCollector sweep(*this);
        if (world && phantom->GetShape())
            world->LinearCast(*phantom->GetShape(), phantom->GetTransform(),
                              PhysToKit(Vec4AddXYZ(at.r[3], displacement)), phantom->GetFilterInfo(), nullptr,
                              sweep);
    }
}

// ---- Ignore list -----------------------------------------------------------------------------------------

bool CCharacterPhysController::IgnoreListHolds(const CPhysicsHitOwner& owner, bool markTouched) {
    for (int32_t i = 0; i < ignoreCount; ++i) {
        const CPhysicsHitOwner& o = ignoreList[i].owner;
        // With a controller, an entry matches on controller and body hash; without one, the rigid
        // body and phantom pointers must both agree.
        const bool same = owner.controller ? o.controller == owner.controller && o.bodyHash == owner.bodyHash
                                           : o.rigidBody == owner.rigidBody && o.phantom == owner.phantom;
        if (!same) continue;
        // Any nonzero value would do, since the purge tests for zero alone.
        if (markTouched) ignoreList[i].keepAlive = -3.4e38f;
        return true;
    }
    return false;
}

// Ignores a body for as long as probe runs keep meeting it. The request is dropped silently when
// there is no list, the body can't be resolved, it is already held or the list is full.
void CCharacterPhysController::IgnoreBody(oxPhysController* other, uint64_t bodyName) {
    if (!ignoreList || !other) return;
    CPhysicsHitOwner owner;
    ResolvePhysBodyByHash(other, bodyName, owner, nullptr);
    if (!owner.controller && !owner.rigidBody && !owner.phantom) return;
    if (IgnoreListHolds(owner, false) || ignoreCount >= kIgnoreCapacity) return;
    ignoreList[ignoreCount].owner = owner;
    // Starts unmarked, so the entry goes at the next purge unless a filtered query meets the body
    // first.
    ignoreList[ignoreCount].keepAlive = 0;
    ++ignoreCount;
}

void CCharacterPhysController::PurgeIgnoreList() {
    int32_t kept = 0;
    for (int32_t i = 0; i < ignoreCount; ++i) {
        if (ignoreList[i].keepAlive == 0) continue;
        // Compacts in place: kept never passes i, so no unread entry is overwritten. Of three
        // entries with the middle one unmarked, the third moves to index 1 and the count becomes
        // 2. Clearing the mark makes each survivor prove itself again in the next run.
        ignoreList[kept] = ignoreList[i];
        ignoreList[kept].keepAlive = 0;
        ++kept;
    }
    ignoreCount = kept;
}

// ---- Surface queries -------------------------------------------------------------------------------------

bool HasSurfaceFlags(const CQueryResult& hit, uint32_t mask) {
    // The flags sit above the low eight bits: a surface of 0x0305 has flags 3, so mask 1 passes
    // and mask 4 fails. Every bit of the mask is required.
    const uint32_t flags = hit.owner.surface == kPhysNoSurface ? 0u : hit.owner.surface >> 8;
    return (flags & mask) == mask;
}

// Takes hits of any slope, walls included, unlike IsOnStairsOnly.
bool HasProbeHitWithFlag(const CCharacterPhysController& controller) {
    for (int32_t i = 0; i < controller.GetProbeHitCount(); ++i)
        if (HasSurfaceFlags(*controller.GetProbeHit(i), CCharacterPhysController::kSurfaceSpecial))
            return true;
    return false;
}

// Weighs only hits flat enough to stand on. A single one without the stairs flag makes it false,
// and so does having no such hit at all.
bool IsOnStairsOnly(const CCharacterPhysController& controller) {
    bool any = false;
    for (int32_t i = 0; i < controller.GetProbeHitCount(); ++i) {
        const CQueryResult& hit = *controller.GetProbeHit(i);
        if (Vec4DotXYZ(hit.normal, kCharacterUp) <= controller.SlopeLimit()) continue;
        if (!HasSurfaceFlags(hit, CCharacterPhysController::kSurfaceStairs)) return false;
        any = true;
    }
    return any;
}

Vec4 SnapPointToGround(CCharacterPhysController& controller, const Vec4& point) {
    Vec4 centre;
    float r = 0;
    if (!controller.GetFootSphere(centre, r) || r <= 0) return point;
    oxPhysPrimitive sphere;
    sphere.type = oxPhysPrimitive::kSphere;
    sphere.radius = r;
    if (!sphere.CreateShape()) return point;
    CPhysicsCastQuery query;
    query.SetShape(sphere.shape);
    Vec4 raised = point;
    raised.y += r;
    Mat44 at = kMat44Identity;
    at.r[3] = {raised.x, raised.y, raised.z, 1};
    // The sphere starts r above the point and travels 2r, so its centre sweeps from r above to r
    // below.
    query.SetDirection(at, {0, -1, 0, 0}, 2 * r);
    Vec4 out = raised;
    if (query.Run(&controller.GetProbeFilter(false), CPhysicsCastQuery::kSort)) {
        for (int32_t i = 0; i < query.HitCount(); ++i) {
            const CQueryResult* hit = query.GetHit(i);
            // A contact level with or above the starting centre is not ground under the point.
            if (hit->position.y >= raised.y) continue;
            const float dx = hit->position.x - raised.x, dz = hit->position.z - raised.z;
            const float d2 = dx * dx + dz * dz;
            // The resting sphere's centre is r * sqrt(1 - d2 / r^2) above the contact, and its
            // lowest point r below that. With r = 0.3 and a contact at height 1, 0.18 to the side,
            // this gives 1 + 0.24 - 0.3 = 0.94. The clamp keeps the root real if d2 exceeds r * r.
            out.y = hit->position.y + r * std::sqrt(std::clamp(1 - d2 / (r * r), 0.0f, 1.0f)) - r;
            break;
        }
    }
    // The query gives up the shape before the primitive releases it.
    query.SetShape(nullptr);
    sphere.ReleaseShape();
    return out;
}

// ---- Steering --------------------------------------------------------------------------------------------

bool PhysControllerMoveTowards(oxPhysController& controller, const Vec4& target, float maxSpeed, float dt,
                               float tolerance) {
    if (dt < 0) dt = g_PhysicsManager.FrameTime();
    Vec4 position;
    controller.GetPosition(position);
    Vec4 delta = Vec4SubXYZ(target, position);
    // Steering is horizontal: a height difference neither delays arrival nor produces vertical
    // velocity.
    delta.y = 0;
    delta.w = 0;
    const float d2 = Vec4DotXYZ(delta, delta);
    if (d2 <= tolerance * tolerance) {
        controller.SetLinearVelocity({0, 0, 0, 0});
        return true;
    }
    Vec4 velocity;
    // Within one step's reach the velocity is distance over dt, so the step ends on the target and
    // not past it. With maxSpeed 5 and dt 0.1 the reach is 0.5: a target 3 away gives 5, one 0.2
    // away gives 2. A negative maxSpeed means no limit, and a dt under 0.001 gives zero instead of
    // a huge velocity.
    if (maxSpeed < 0 || d2 <= (maxSpeed * dt) * (maxSpeed * dt))
        velocity = dt < 0.001f ? Vec4{0, 0, 0, 0} : Vec4Scale(delta, 1.0f / dt);
    else
        velocity = Vec4Scale(delta, maxSpeed / std::sqrt(d2));
    velocity.w = 0;
    controller.SetLinearVelocity(velocity);
    return false;
}

bool PhysControllerTurnTowards(oxPhysController& controller, const Vec4& direction, float maxSpeed, float dt,
                               float tolerance) {
    if (dt < 0) dt = g_PhysicsManager.FrameTime();
    Mat44 t;
    controller.GetTransform(t);
    const Vec4 forward = t.r[2];
    const float dot = Vec4DotXYZ(direction, forward);
    // Expects a direction of unit length. The ends are handled apart because rounding can push the
    // dot product just past 1 or -1, where acos returns NaN.
    const float a = dot >= 1 ? 0.0f : (dot <= -1 ? 3.14159265f : std::acos(dot));
    // A limit from 0 up to 0.01 also returns true, so true doesn't prove that the controller faces
    // the direction.
    if (a < tolerance || (maxSpeed >= 0 && maxSpeed < 0.01f)) {
        controller.SetAngularVelocity({0, 0, 0, 0});
        return true;
    }
    float speed = maxSpeed;
    // The last step is fitted to the angle left: with 0.05 to go, maxSpeed 2 and dt 0.1, the reach
    // is 0.2 and the speed becomes 0.5.
    if (maxSpeed < 0 || a <= maxSpeed * dt + 0.001f) speed = dt < 0.001f ? 0.0f : a / dt;
    const Vec4 up = t.r[1];
    // acos doesn't tell the side, so the cross product does. With up along y, forward along z and
    // direction along x it points to -y, which gives +1, a turn about y from z towards x. A
    // direction exactly behind has a zero cross product and also takes +1.
    const float sign = Vec4DotXYZ(Vec3Cross(direction, forward), up) > 0 ? -1.0f : 1.0f;
    Vec4 w = Vec4Scale(up, sign * speed);
    w.w = 0;
    controller.SetAngularVelocity(w);
    return false;
}
