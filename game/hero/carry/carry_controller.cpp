/*
 * Stands in for the hero's character controller while he carries something, and slows or stops him
 * against what he meets. TakeOver copies the place and motion of the current controller, retires
 * it and becomes the hero's body; HandBack does the reverse. In phase 0 of a step the light
 * controller collects contacts, solves the wanted velocity against them as planes, lets the base
 * controller move, then collects again to push bodies. Each collection refills the same contact
 * array, and the planes and query records live in per-thread scratch. Two budgets, one for moving
 * and one for pushing, ramp the allowed speed from step to step.
 */
#include "game/hero/carry/carry_controller.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/kit/kit_convert.h"
#include "engine/physics/oxphys.h"
#include "engine/platform/oxlib.h"
#include "game/hero/actions/handling_methods.h"
#include "game/hero/entity/hero_entity.h"
#include "game/hero/hands/hero_hand.h"
#include "game/physics/character/character_services.h"
#include "game/physics/manager/controller_registry.h"
#include "game/physics/manager/physics_manager.h"
#include "game/resources/banks/resource_bank.h"

namespace {

// For unit normals a dot product of 0.99 is an angle of about 8 degrees; closer than that, two
// contacts count as one surface.
constexpr float kCarrySameNormal = 0.99f;
constexpr float kCarryBehindSurface = -0.0001f;
constexpr float kCarryFixedDepth = 0.1f;
constexpr float kCarryFixedHold = 0.11f;
constexpr float kCarryWeightedHold = 0.05f;
constexpr float kCarryStillSpeed = 0.0001f;
constexpr float kCarryPenetrationStep = 0.01f;
constexpr float kCarryPushingPenetration = 0.25f;
constexpr uint32_t kCarryQueryLayer = 1;  // ignored by the carry queries

float CarryClamp(float v, const CCarryRate& rate) {
    return std::clamp(v, rate.minimum, rate.maximum);
}

float CarryLength4(const Vec4& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z + v.w * v.w);
}

float CarryDot4(const Vec4& a, const Vec4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

// The share of a body's mass between the two limits: 0 at or below the minimum, 1 at or above the
// maximum; equal limits give `below` under them and 1 - below otherwise.
float CarryMassShare(float m, float minMass, float maxMass, float below) {
    // Kept apart because the division below would be by zero. Otherwise the share is linear: mass
    // 40 between 15 and 100 gives 25 / 85, about 0.29.
    if (minMass == maxMass) return m < minMass ? below : 1.0f - below;
    return std::clamp((m - minMass) / (maxMass - minMass), 0.0f, 1.0f);
}

float CarryPartMass(const CQueryResult& hit) {
    CPhysBodyRef ref;
    ref.rigidBody = hit.owner.rigidBody;
    ref.controller = hit.owner.controller;
    ref.bodyHash = hit.owner.bodyHash;
    return ref.GetMass();
}

// The per-thread scratch of the carry's step, never allocated per step: the solver's planes and the records
// a contact query fills while it runs (its start list and its cast list, each cut to the nearest hits).
struct CarryThreadArena {
    // The two extra entries are for the up and down planes SolveContacts appends after the
    // contacts.
    kit::SurfaceConstraint planes[CCarryPhysController::kSolverContactPlanes + 2];
    CQueryResult startHits[CCarryPhysController::kMaxContacts];
    CQueryResult castHits[CCarryPhysController::kMaxContacts];
    bool hitsLent = false;
};
thread_local CarryThreadArena t_carryArena;

}  // namespace

// A null controller is not movable, so callers may pass a hit's controller without testing it.
bool CarryControllerIsMovable(const oxPhysController* controller) {
    return controller && PhysControllerPassesType(controller, 0) && controller->IsDynamic() &&
           !controller->IsNotPushable();
}

// ---- Contact filters ----------------------------------------------------------------------------------

bool CCarryContactFilter::AcceptBody(const CPhysicsHitOwner& owner) const {
    // A hit without a rigid body is kept before the other tests, so neither rejectMovable nor the
    // excluded list applies to it.
    if (!owner.rigidBody) return true;
    if (rejectMovable && CarryControllerIsMovable(owner.controller)) return false;
    const void* entity = owner.controller ? owner.controller->ownerEntity : nullptr;
    for (int32_t i = 0; i < excludedCount; ++i)
        if (entity && excluded[i] == entity) return false;
    return true;
}

int32_t CCarryContactFilter::CollectHits(const CPhysicsCastQuery& query, CQueryResult* records, int32_t count,
                                         int32_t capacity) {
    // Starts at 0 while AddContact reports -1 for "no depth", so the result stays 0 unless a
    // floor-like or ceiling-like fixed part is penetrated. Depths of ordinary side contacts do not
    // enter it.
    deepestPenetration = 0.0f;
    const int32_t hits = std::min(query.HitCount(), int32_t{CCarryPhysController::kMaxContacts});
    for (int32_t i = 0; i < hits; ++i) {
        const CQueryResult* hit = query.GetHit(i);
        if (!hit) break;
        float penetration = -1.0f;
        count = AddContact(*hit, records, count, capacity, penetration);
        deepestPenetration = std::max(deepestPenetration, penetration);
    }
    return count;
}

int32_t CCarryContactFilter::AddContact(const CQueryResult& hit, CQueryResult* records, int32_t count,
                                        int32_t capacity, float& penetration) {
    penetration = -1.0f;
    const oxPhysController* controller = hit.owner.controller;
    const bool rigid = controller && PhysControllerPassesType(controller, 0);
    const bool fixedPart =
        !rigid || (hit.owner.rigidBody && !PhysObjectIsDynamic(*hit.owner.rigidBody)) || !hit.owner.rigidBody;
    // Fixed floors and ceilings are reported by depth but not stored, since the solver works on a
    // horizontal move. The test comes before the capacity check, so their depth still counts when
    // the array is full. A value of -0.3 gives a penetration of 0.3.
    if (fixedPart && std::fabs(hit.normal.y) > floorNormalLimit) {
        if (hit.value < 0) penetration = -hit.value;
        return count;
    }
    if (count >= capacity) return count;
    CQueryResult record = hit;
    Vec4 n = hit.normal;
    n.w = 0.0f;
    const float length = std::sqrt(Vec4DotXYZ(n, n));
    // A zero normal is left as it is; scaling it would divide by zero.
    if (length > 0.0f) n = Vec4Scale(n, 1.0f / length);
    record.normal = n;
    if (hero) {
        Vec4 d = Vec4SubXYZ(hero->worldMatrix.r[3], hit.position);
        d.y = 0.0f;
        d.w = 0.0f;
        // The surface faces away from the hero, so the horizontal direction from the contact to
        // him replaces its normal. With the hero at x = 2, the hit at x = 1 and a normal of (-1,
        // 0, 0), the dot product is -1 and (1, 0, 0) is stored. Such a record skips the duplicate
        // test below.
        if (Vec4DotXYZ(n, d) < kCarryBehindSurface) {
            record.normal = d;
            records[count] = record;
            return count + 1;
        }
    }
    // Of several contacts on nearly the same plane the first in the query's order stays, which
    // saves the limited solver planes for different directions.
    for (int32_t i = 0; i < count; ++i)
        if (Vec4DotXYZ(records[i].normal, n) >= kCarrySameNormal) return count;
    records[count] = record;
    return count + 1;
}

int32_t CCarryContactFilterFacing::AddContact(const CQueryResult& hit, CQueryResult* records, int32_t count,
                                              int32_t capacity, float& penetration) {
    penetration = -1.0f;
    // The controller that tells obstacles: the one given, else the hero's current one when it is a
    // character controller.
    const CCharacterPhysController* judge = character ? character
                                            : hero ? dynamic_cast<const CCharacterPhysController*>(hero->body)
                                                   : nullptr;
    // A body that gives way to a push is no obstacle for this filter and is dropped. Without a
    // judge the test is skipped and the hit goes on to the facing test.
    if (judge && !judge->BodyResistsPush(hit.owner.controller, hit.owner.rigidBody, hit.normal,
                                         hit.owner.bodyHash, maxMass, false))
        return count;
    if (hasFacing && Vec4DotXYZ(hit.normal, facing) < 0.0f) return count;
    return CCarryContactFilter::AddContact(hit, records, count, capacity, penetration);
}

// ---- The base controller ------------------------------------------------------------------------------

CCarryPhysController::~CCarryPhysController() {
    carried.Reset();
    // The controller owns one reference to its cloned phantom; it is dropped here unless Detach
    // has already dropped it and cleared the pointer.
    if (kitObject) kitObject->RemoveReference();
}

// Forgets the pointers without releasing a phantom, so it belongs before CreateFromController,
// which fills them.
bool CCarryPhysController::Activate() {
    kitObject = nullptr;
    previous = nullptr;
    savedLayer = 0;
    return true;
}

void CCarryPhysController::Detach() {
    // Done first, while this controller still has its place and motion to give back to the
    // previous one.
    if (IsActive()) HandBack();
    CCharacterPhysController::Detach();
    if (kitObject) {
        // Out of the world before the reference goes, since dropping it may be what destroys the
        // phantom.
        if (kit::World* world = kitObject->GetWorld()) world->RemovePhantom(kitObject);
        kitObject->RemoveReference();
        kitObject = nullptr;
    }
}

void CCarryPhysController::AddToWorld(kit::World* world) {
    // Moves the clone by hand when it is not the active phantom; the active one is left to the
    // base. It leaves its old world before it joins the new one.
    if (world && kitObject && kitObject->GetWorld() != world && kitObject != GetActivePhantom()) {
        if (kit::World* old = kitObject->GetWorld()) old->RemovePhantom(kitObject);
        world->AddPhantom(kitObject);
    }
    CCharacterPhysController::AddToWorld(world);
}

VoskarEntity* CCarryPhysController::Hero() const {
    return dynamic_cast<VoskarEntity*>(static_cast<CEntity*>(ownerEntity));
}

bool CCarryPhysController::IsActive() const {
    const VoskarEntity* hero = Hero();
    return hero && hero->body == this && hero->body->IsType(kPhysKindCharacter);
}

bool CCarryPhysController::CreateFromController(CCharacterPhysController& source,
                                                const CCharacterCreateInfo& info) {
    kit::Phantom* phantom = source.GetActivePhantom();
    if (!phantom) {
        g_oxPhys.Error("Carry controller: the hero's controller has no phantom to copy\n");
        return false;
    }
    previous = &source;
    ownerEntity = source.ownerEntity;
    if (kitObject) kitObject->RemoveReference();
    // A clone is needed because the source keeps its own phantom and takes over again in HandBack.
    // The old clone's reference is dropped first, so calling this twice does not leak one.
    kitObject = CloneCharacterPhantom(*phantom);
    if (!kitObject) return false;
    CCharacterCreateInfo record = info;
    Mat44 transform;
    source.GetTransform(transform);
    // The source's present transform replaces the one in the caller's record, so the new
    // controller starts where the hero stands.
    record.transform = transform;
    return CreateFromDescriptor(kitObject, record);
}

void CCarryPhysController::SetCarryTarget(CEntity* entity, const CHandlingMethod* method) {
    carried.Assign(entity);
    // The method is kept as a plain pointer and must outlive the carry; with null the mass limits
    // fall back to 15 and 100.
    carryData = method;
}

oxPhysController* CCarryPhysController::CarriedController() const {
    const CEntity* entity = Carried();
    return entity ? entity->body : nullptr;
}

float CCarryPhysController::MinMass() const {
    return carryData ? carryData->minMassSlowingDown : 15.0f;
}

float CCarryPhysController::MaxMass() const {
    return carryData ? carryData->maxMassPushed : 100.0f;
}

// Null means that no speed limit applies: SolveMove and PushContacts then leave the speed uncapped
// and their budgets untouched.
const CCarryRate* CCarryPhysController::PushRate() const {
    const VoskarEntity* hero = Hero();
    if (!hero) return nullptr;
    const int32_t hand = GetHandBehaviourClassOfHeldObject(hero->heldHandling, Carried());
    if (hand < 0 || !hero->FindComponentByTag(static_cast<uint32_t>(hand))) return nullptr;
    return &kCarryPushRate;
}

const CCarryRate* CCarryPhysController::MoveRate() const {
    if (!PushRate()) return nullptr;
    // Hero() needs no test here, because PushRate returns null when there is no hero.
    return Hero()->fightLock.IsLocking() ? &kCarryMoveRateB : &kCarryMoveRateA;
}

ICarryBehavior* CCarryPhysController::RunningCarry() const {
    const VoskarEntity* hero = Hero();
    return hero ? dynamic_cast<ICarryBehavior*>(hero->runningBehavior) : nullptr;
}

void CCarryPhysController::PrepareFilter(CCarryContactFilter& filter, const ICarryBehavior* behavior) const {
    filter.hero = Hero();
    filter.excludedCount = 0;
    // At most two entities are excluded, the hero and the one his carry behaviour is linked to, so
    // the hero never blocks himself.
    if (filter.hero) filter.excluded[filter.excludedCount++] = filter.hero;
    if (behavior)
        if (const CEntity* linked = behavior->CarryLinkedEntity())
            filter.excluded[filter.excludedCount++] = linked;
    filter.minMass = MinMass();
    filter.maxMass = MaxMass();
    filter.floorNormalLimit = CCarryContactFilter::kFloorNormalLimit;
    filter.rejectMovable = 0;
}

void CCarryPhysController::TakeOver() {
    VoskarEntity* hero = Hero();
    // A second call while already in place does nothing; otherwise the controller would record
    // itself as the previous one.
    if (!hero || hero->body == this) return;
    auto* current = dynamic_cast<CCharacterPhysController*>(hero->body);
    if (!current) {
        g_oxPhys.Error("Carry controller: the hero's controller is not a character controller\n");
        return;
    }
    previous = current;
    // The hero's whereabouts are told by the controller that moves him: this one while it stands in.
    reportName = previous->reportName;
    previous->reportName = nullptr;
    Mat44 transform;
    previous->GetTransform(transform);
    SetTransform(transform);
    CopyMotionState(*previous, *this);
    kit::World* world = ManagerWorld();
    // Whether the previous controller was active is remembered, so that HandBack does not wake one
    // that was already switched off.
    if (!(previous->managerFlags & kPhysStateInactive)) {
        previous->managerFlags |= kPhysStateInactive;
        if (previous->IsInWorld(world)) previous->RemoveFromWorld(world);
        previousWasActive = 1;
    } else {
        previousWasActive = 0;
    }
    managerFlags &= ~kPhysStateInactive;
    if (world && !IsInWorld(world)) AddToWorld(world);
    hero->SetBody(this);
    oxPhysController* body = CarriedController();
    if (body) {
        // Read before it is overwritten, as HandBack needs the object's own layer to restore it.
        savedLayer = body->GetCollisionLayer();
        body->SetCollisionLayer(GetCarryLayer());
    }
    g_PhysicsManager.CopyPairs(managerIndex, previous->managerIndex);
    if (body) {
        // After the copy, which could otherwise bring back the previous controller's setting for
        // the carried body. Both controllers are set, so the object does not collide with either
        // during the exchange.
        g_PhysicsManager.SetPairCollision(*this, *body, false);
        g_PhysicsManager.SetPairCollision(*previous, *body, false);
    }
    if (const CCarryRate* rate = MoveRate()) {
        // Both budgets start at their minimum, so a new carry begins slowly against contacts and
        // gains speed as it goes on.
        moveBudget = rate->minimum;
        pushBudget = kCarryPushRate.minimum;
    }
}

// The carry target has to be still set at this point: with it cleared first, the object would keep
// the carry layer and its disabled pairs.
void CCarryPhysController::HandBack() {
    VoskarEntity* hero = Hero();
    if (!hero || hero->body != this || !previous) return;
    previous->reportName = reportName;
    reportName = nullptr;
    Mat44 transform;
    GetTransform(transform);
    previous->SetTransform(transform);
    CopyMotionState(*this, *previous);
    kit::World* world = ManagerWorld();
    managerFlags |= kPhysStateInactive;
    if (IsInWorld(world)) RemoveFromWorld(world);
    // A controller that was inactive before the carry gets the transform and motion but stays out
    // of the world.
    if (previousWasActive) {
        previous->managerFlags &= ~kPhysStateInactive;
        if (world && !previous->IsInWorld(world)) previous->AddToWorld(world);
    }
    hero->SetBody(previous);
    oxPhysController* body = CarriedController();
    if (!body) return;
    g_PhysicsManager.CopyPairs(previous->managerIndex, managerIndex);
    g_PhysicsManager.SetPairCollision(*this, *body, true);
    g_PhysicsManager.SetPairCollision(*previous, *body, true);
    if (PhysControllerPassesType(body, 0)) ResolvePhysHashToEntity(body, 0, previous);
    body->SetCollisionLayer(savedLayer);
}

// Turns the contacts into moving planes and returns the velocity the solver leaves of the wanted
// one. With weighting, planes of bodies that yield move along with the hero; without it they stand
// still, apart from the correction that eases him out of a deep overlap.
Vec4 CCarryPhysController::SolveContacts(const Vec4& wanted, float dt, bool weighting) const {
    kit::SurfaceConstraint* planes = t_carryArena.planes;
    // Contacts past the plane limit do not shape the solved velocity, though PushContacts still
    // goes through all of them.
    const int32_t used = std::min(contactCount, kSolverContactPlanes);
    const float minMass = MinMass();
    const float maxMass = MaxMass();
    // Turns a depth into the speed that would clear it in one step; a zero step gives no
    // correction.
    const float rate = dt > 0 ? 1.0f / dt : 0.0f;
    float h = 1.0f;
    bool metMovable = false;
    for (int32_t i = 0; i < used; ++i) {
        const CQueryResult& c = contacts[i];
        const Vec4 n = c.normal;
        kit::SurfaceConstraint& plane = planes[i];
        plane = kit::SurfaceConstraint();
        // A positive gap counts as zero, so a surface that is merely near already holds the hero
        // as if he touched it.
        const float distance = std::min(c.value, 0.0f);
        plane.plane = {n.x, n.y, n.z, distance};
        plane.velocity = {0, 0, 0, 0};
        plane.dynamicFriction = 1.0f;
        plane.priority = 0;
        const bool hasBody = c.owner.rigidBody != nullptr;
        if (weighting && hasBody &&
            !BodyResistsPush(c.owner.controller, c.owner.rigidBody, n, c.owner.bodyHash, maxMass, false))
            h = CarryMassShare(CarryPartMass(c), minMass, maxMass, 1.0f);
        if (!weighting) h = 1.0f;
        const bool movable = hasBody && CarryControllerIsMovable(c.owner.controller);
        if (movable) metMovable = true;
        const float p = std::max(0.0f, -distance);
        // Pushes the hero out of a fixed surface. At 0.15 deep and 60 steps per second the plane
        // moves along its normal at (0.15 - 0.11) * 60 = 2.4. Once a movable body has been met,
        // the later contacts do not come this way either.
        if (!metMovable && distance < -kCarryFixedDepth) {
            const float s = (p - kCarryFixedHold) * rate;
            plane.velocity = {n.x * s, n.y * s, n.z * s, 0};
            plane.plane.w = -kCarryFixedHold;
        } else if (distance < -kCarryWeightedHold || h < 1.0f) {
            // The lighter the body, the more of the hero's own velocity its plane takes. Mass 40
            // between 15 and 100 gives h of about 0.29, so at a depth of 0.05 the correction is
            // zero and the plane moves with about 0.71 of the wanted velocity; at h = 1 it holds
            // like a wall.
            const float s = (p - kCarryWeightedHold) * rate * h;
            plane.velocity = {wanted.x * (1 - h) + n.x * s, wanted.y * (1 - h) + n.y * s,
                              wanted.z * (1 - h) + n.z * s, 0};
            plane.plane.w = -kCarryWeightedHold;
        }
    }
    // A floor and a ceiling through the origin leave the solver no vertical room. They carry
    // priority 2 against the contacts' 0.
    for (int32_t k = 0; k < 2; ++k) {
        kit::SurfaceConstraint& plane = planes[used + k];
        plane = kit::SurfaceConstraint();
        plane.plane = {0, k == 0 ? 1.0f : -1.0f, 0, 0};
        plane.velocity = {0, 0, 0, 0};
        plane.dynamicFriction = 1.0f;
        plane.priority = 2;
    }
    float stepRate = g_PhysicsManager.subStepRate;
    kit::SurfaceSolverInput input;
    input.position = {0, 0, 0, 0};
    input.velocity = PhysToKit(Vec4{wanted.x, wanted.y, wanted.z, 0});
    input.maxSurfaceVelocity = {10, 10, 10, 0};
    input.up = {0, 1, 0, 0};
    // The manager's sub-step rate comes first, then the caller's step, then 1/60, so the solver is
    // never given a zero step.
    input.deltaTime = stepRate > 0 ? 1.0f / stepRate : (dt > 0 ? dt : 1.0f / 60.0f);
    input.minDeltaTime = 0;
    input.constraints = planes;
    input.count = used + 2;
    kit::SurfaceSolverOutput output;
    kit::SolveSurfaceConstraints(input, output);
    Vec4 v = PhysFromKit(output.velocity, 0);
    // The closing planes hold the move horizontal, but the solver's friction pass on a sloped contact runs
    // after the planes and can tilt it again: the carry never lifts or sinks the hero.
    v.y = 0.0f;
    v.w = 0.0f;
    return v;
}

// Returns true when the hero still moves while in contact. Free movement returns false and passes
// the wanted velocity through unchanged, while the budget sinks back towards its minimum.
bool CCarryPhysController::SolveMove(const Vec4& wanted, CCarryContactFilter& filter, float dt, Vec4& out) {
    const CCarryRate* rate = MoveRate();
    if (!CollectContacts(filter, dt)) {
        if (rate) moveBudget = CarryClamp(moveBudget - rate->decay * dt, *rate);
        out = wanted;
        return false;
    }
    Vec4 v = SolveContacts(wanted, dt, true);
    float s = CarryLength4(v);
    // The budget is the ramp of a rate record: without one it limits nothing (it may never have been set,
    // and a budget of 0 would hold the hero still against any contact).
    if (rate && s > moveBudget) {
        // Capped by the budget as it stood, which grows afterwards for the next step. A speed of 2
        // under a budget of 1 is halved now, and a little more is allowed next time as long as the
        // hero keeps pressing.
        v = s > 0 ? Vec4Scale(v, moveBudget / s) : v;
        s = moveBudget;
        moveBudget = CarryClamp(moveBudget + rate->growth * dt, *rate);
    } else if (rate) {
        moveBudget = CarryClamp(moveBudget - rate->decay * dt, *rate);
    }
    out = v;
    return s > kCarryStillSpeed;
}

void CCarryPhysController::PushContacts(const Vec4& velocity, CCarryContactFilter& filter, float dt) {
    const CCarryRate* rate = PushRate();
    // Collected anew because the base update has run since SolveMove, and the filter may have
    // changed with it.
    if (!CollectContacts(filter, dt)) {
        if (rate) pushBudget = CarryClamp(pushBudget - rate->decay * dt, *rate);
        return;
    }
    Vec4 v = SolveContacts(velocity, dt, false);
    const float s = CarryLength4(v);
    if (rate && s > pushBudget) {
        v = s > 0 ? Vec4Scale(v, pushBudget / s) : v;
        pushBudget = CarryClamp(pushBudget + rate->growth * dt, *rate);
    } else if (rate) {
        pushBudget = CarryClamp(pushBudget - rate->decay * dt, *rate);
    }
    const float minMass = MinMass();
    const float maxMass = MaxMass();
    for (int32_t i = 0; i < contactCount; ++i) {
        const CQueryResult& c = contacts[i];
        kit::Body* body = c.owner.rigidBody;
        if (!body || BodyResistsPush(c.owner.controller, body, c.normal, c.owner.bodyHash, maxMass, false))
            continue;
        const float w = CarryMassShare(CarryPartMass(c), minMass, maxMass, 0.0f);
        const Vec4 centre = PhysFromKit(body->GetCenterOfMassWorld(), 1);
        const Vec4 linear = PhysFromKit(body->GetLinearVelocity(), 0);
        const Vec4 angular = PhysFromKit(body->GetAngularVelocity(), 0);
        // The body's velocity at the contact point, its spin included, so a turning body is judged
        // by the speed of the part that is touched.
        const Vec4 u = Vec4AddXYZ(linear, Vec3Cross(angular, Vec4SubXYZ(c.position, centre)));
        // The body takes along the normal the opposite of the hero's solved speed: the hero held out of it
        // (n . v > 0) drives it away along -n.
        const float change = -CarryDot4(c.normal, v) - CarryDot4(c.normal, Vec4{u.x, u.y, u.z, 0});
        // With n = (1, 0, 0), v = (1, 0, 0) and a body at rest the change is -1, scaled by the
        // mass share. Once the point moves at -1 along n the change is 0, so a body already at
        // that speed is not driven further.
        PushBody(body, w * change, c.position, c.normal, false);
    }
}

bool CCarryPhysController::CollectWithQuery(CPhysicsCastQuery& query, CCarryContactFilter& filter) {
    oxPhysController* linked = nullptr;
    if (const ICarryBehavior* behavior = RunningCarry())
        if (const CEntity* entity = behavior->CarryLinkedEntity()) linked = entity->body;
    const uint32_t linkedLayer = linked ? linked->GetCollisionLayer() : 0;
    // Moved to the layer the query ignores for the length of the run, so the linked object is not
    // found as an obstacle; its own layer returns before the method ends.
    if (linked) linked->SetCollisionLayer(kCarryQueryLayer);
    query.layer = GetCollisionLayer();
    // The query fills the thread's records while it runs and gives them back before the collection ends
    // (a query that a filter starts from inside this one keeps its own).
    CarryThreadArena& arena = t_carryArena;
    const bool lend = !arena.hitsLent;
    if (lend) {
        arena.hitsLent = true;
        query.startCollector.UseStorage(arena.startHits, kMaxContacts);
        query.castCollector.UseStorage(arena.castHits, kMaxContacts);
    }
    // When the run finds nothing contactCount is not written, so the caller must have set it to 0
    // beforehand.
    if (query.Run(&filter, CPhysicsCastQuery::kSort))
        contactCount = filter.CollectHits(query, contacts, 0, kMaxContacts);
    else
        filter.deepestPenetration = 0.0f;
    if (lend) {
        // The collectors must let go of the thread's arrays here, or a later use of the query
        // could write into records lent to another one.
        query.startCollector.UseStorage(nullptr, 0);
        query.castCollector.UseStorage(nullptr, 0);
        arena.hitsLent = false;
    }
    if (linked) linked->SetCollisionLayer(linkedLayer);
    return contactCount > 0;
}

// ---- The light carry's controller ---------------------------------------------------------------------

void CCarryPhysControllerL::AddToWorld(kit::World* world) {
    CCarryPhysController::AddToWorld(world);
    // The query's link has to follow the controller into its world to be able to find anything
    // there.
    if (query && world && !query->link.IsInWorld(world)) query->link.AddToWorld(world);
}

void CCarryPhysControllerL::RemoveFromWorld(kit::World* world) {
    CCarryPhysController::RemoveFromWorld(world);
    // Covers the case where the clone is not the active phantom, the counterpart of the base's
    // AddToWorld.
    if (kitObject && kitObject != GetActivePhantom() && kitObject->GetWorld() == world && world)
        world->RemovePhantom(kitObject);
    if (query && query->link.IsInWorld(world)) query->link.RemoveFromWorld(world);
}

void CCarryPhysControllerL::TakeOver() {
    // Fetched before the base's TakeOver, because that may call AddToWorld, which adds this
    // query's link.
    query = OfferedQuery();
    moveTimer = 0.0f;
    pushTimer = 0.0f;
    lastPenetration = 0.0f;
    CCarryPhysController::TakeOver();
}

void CCarryPhysControllerL::HandBack() {
    CCarryPhysController::HandBack();
    // Cleared after the base's HandBack, whose RemoveFromWorld still needs the query to take its
    // link out.
    query = nullptr;
}

bool CCarryPhysControllerL::CollectContacts(CCarryContactFilter& filter, float dt) {
    (void)dt;
    contactCount = 0;
    filter.deepestPenetration = 0.0f;
    // With no query offered there are no contacts, so the hero moves unhindered and pushes
    // nothing.
    if (!query) return false;
    Mat44 transform;
    GetTransform(transform);
    const Mat44 shapeFrame = GetShapeSlot(GetActiveShapeIndex()).offset;
    // Undoes the active shape's own offset before the controller's transform is applied.
    query->SetTransform(Mat44Mul(Mat44InverseRigid(shapeFrame), transform));
    return CollectWithQuery(*query, filter);
}

bool CCarryPhysControllerL::SolveMove(const Vec4& wanted, CCarryContactFilter& filter, float dt, Vec4& out) {
    const bool moving = CCarryPhysController::SolveMove(wanted, filter, dt, out);
    const float q = filter.deepestPenetration;
    if (q <= 0.0f) {
        pushTimer = 0.0f;
    } else if (std::fabs(q - lastPenetration) > kCarryPenetrationStep) {
        // Depth that grows by more than 0.01 adds time, and depth that shrinks by more takes it
        // away, down to 0. The reference depth is updated only here, so slow changes add up until
        // they count. From 0.30, a depth of 0.32 adds dt and 0.28 subtracts it, while 0.305 is
        // steady and, being over 0.25, adds dt in the branch below.
        pushTimer = q >= lastPenetration ? pushTimer + dt : std::max(0.0f, pushTimer - dt);
        lastPenetration = q;
    } else if (lastPenetration > kCarryPushingPenetration) {
        pushTimer += dt;
    }
    return moving;
}

void CCarryPhysControllerL::Update(uint32_t phase, const oxPhysStepInfo& step, uint32_t extra) {
    if (phase != 0) {
        // Phases 1 to 3 go straight to the base; higher ones are ignored.
        if (phase <= 3) CCharacterPhysController::Update(phase, step, extra);
        return;
    }
    const float dt = step.stepTime;
    ICarryBehavior* behavior = RunningCarry();
    CCarryContactFilter filter;
    PrepareFilter(filter, behavior);
    if (behavior) {
        const VoskarEntity* hero = Hero();
        behavior->CarryStep(step, extra, hero ? hero->GetPrimaryMoveDirection() : Vec4{0, 0, 0, 0},
                            hero ? hero->GetPrimaryMoveMagnitude() : 0.0f);
    }
    Vec4 solved;
    const bool moving = SolveMove(requestedVelocity, filter, dt, solved);
    SetLinearVelocity(solved);
    if (moving)
        moveTimer = moveTimer < 0 ? dt : moveTimer + dt;
    else
        moveTimer = (moveTimer > 0 ? 0.0f : moveTimer) - dt;
    CCharacterPhysController::Update(phase, step, extra);
    if (behavior) behavior->CarryHandStep(dt, extra);
    // Set after the solve, so movable controllers count as obstacles for the move but are left out
    // of the push. Reusing the filter also overwrites its deepest penetration, which SolveMove has
    // already read.
    filter.rejectMovable = 1;
    PushContacts(requestedVelocity, filter, dt);
}
