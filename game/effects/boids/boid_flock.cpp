/*
 * Steers linked lists of point boids one frame at a time and supplies a flock that takes its boids
 * from an engine pool. Update frees the boids marked dead, then gathers forces for live creatures
 * before any boid is stepped, and last integrates the live ones. Gathering runs from Prepare
 * through AccumulateForces to the force methods, and a neighbour grid shortens the walk where one
 * can be built. Configurations are held as plain pointers and not freed here, so they must outlive
 * their boids. The pooled flock needs Clear or CreatePool before its first spawn.
 */
#include "game/effects/boids/boid_flock.h"

#include <new>

#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/memory/memlib.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/registry/object_host.h"

namespace {

// Shared by all flocks; a change reaches a boid's toReference only at its next RefreshReference.
Vec4 s_ReferencePoint = {0, 0, 0, 1};

float LengthSquared(const Vec4& v) {
    return Vec4Dot(v, v);
}

}  // namespace

void CBoidConfig::Read(const oxXMBNode& node) {
    maxVelocityRelative = XmbReadFloat(node, "MaxVelocityRelative", 10.0f);
    mass = XmbReadFloat(node, "Mass", 10.0f);
    drawingDistance = XmbReadFloat(node, "DrawingDistance", 0.15f);
    maxIntensity = XmbReadFloat(node, "MaxIntensity", 1.0f);
    friction = XmbReadFloat(node, "Friction", 3.0f);
    preyForce = XmbReadFloat(node, "PreyForce", 25.0f);
    preyDistNoBoid = XmbReadFloat(node, "PreyDistNoBoid", 0.1f);
    preyDistanceWithNoForce = XmbReadFloat(node, "PreyDistanceWithNoForce", 0.0f);
    predatorForce = XmbReadFloat(node, "PredatorForce", 10.0f);
    predatorForceDist = XmbReadFloat(node, "PredatorForceDist", 0.75f);
    predatorForceDistSq = predatorForceDist * predatorForceDist;
    predatorDistanceWithNoIntensity = XmbReadFloat(node, "PredatorDistanceWithNoIntensity", 0.2f);
    repulseForce = XmbReadFloat(node, "RepulseForce", 50.0f);
    repulseForceDist = XmbReadFloat(node, "RepulseForceDist", 1.0f);
    factorNumberPoints = XmbReadFloat(node, "FactorNumberPoints", 1.0f);
}

void SetBoidReferencePoint(const Vec4& point) {
    s_ReferencePoint = point;
}

Vec4 BoidReferencePoint() {
    return s_ReferencePoint;
}

float BoidRandom(float a, float b) {
    if (b < a) {
        const float t = a;
        a = b;
        b = t;
    }
    return a + float(Rand15()) * (1.0f / 32767.0f) * (b - a);
}

// ---- CBoid ------------------------------------------------------------------------------------------

void CBoid::Reset() {
    // The links, target, flock and configuration are left as they stand; Init sets the last two
    // afterwards. The free state set here is what lets Spawn accept the boid.
    carrierVelocity = velocity = position = measuredVelocity = force = kVec4Zero;
    lifetime = -1.0f;
    state = kBoidFree;
    kind = kBoidCreature;
    age = 0.0f;
}

void CBoid::Init(int32_t kindIn, CBoidFlock* flockIn, CBoidConfig* configIn, float lifetimeIn) {
    Reset();
    flock = flockIn;
    lifetime = lifetimeIn;
    kind = kindIn;
    config = configIn;
    // Without a configuration the wall distance is 0; with a reach of 0.75 it falls between 0.1875
    // and 0.75.
    const float reach = config ? config->predatorForceDist : 0.0f;
    wallDistance = BoidRandom(0.25f * reach, reach);
}

bool CBoid::Spawn(const Vec4& p, const Vec4& v) {
    if (state != kBoidFree) return false;
    position = p;
    // Must follow the new position, from which the direction is computed.
    RefreshReference();
    previousVelocity = velocity;
    velocity = v;
    state = kBoidSpawned;
    return true;
}

void CBoid::RefreshReference() {
    const Vec4 reference = BoidReferencePoint();
    toReference = {reference.x - position.x, reference.y - position.y, reference.z - position.z, 0.0f};
}

void CBoid::AccumulateForces(CBoid* neighbours, Vec4& out) {
    // A null list means the flock's own, and a boid without a flock then finds nothing to visit.
    AccumulateFromList(neighbours ? neighbours : (flock ? flock->head : nullptr), out);
}

// Chooses the target first, since TargetForce acts only for the chosen marker and the other forces
// use the configuration taken from it.
void CBoid::AccumulateFromList(CBoid* first, Vec4& out) {
    CBoidGrid* grid = flock ? flock->GridFor(first) : nullptr;
    // The nearest target marker of the list, in any state, becomes the target.
    CBoid* nearest = nullptr;
    if (grid) {
        nearest = grid->NearestTarget(position);
    } else {
        float best = 0.0f;
        for (CBoid* b = first; b; b = b->GetNext()) {
            if (b->kind != kBoidTarget) continue;
            const float d2 = Vec4DistanceSquared(b->position, position);
            if (!nearest || d2 < best) {
                // The strict comparison keeps the first of two equally distant markers in list
                // order; the grid's search follows the same rule.
                nearest = b;
                best = d2;
            }
        }
    }
    // When the list holds no marker, the earlier target and configuration stay.
    if (nearest) {
        target = nearest;
        // The creature takes over its target's configuration, so a new nearest marker changes its
        // reach, mass and speed limit from this pass on.
        config = nearest->config;
    }
    if (kind != kBoidCreature || state == kBoidFree) return;
    if (grid) {
        std::vector<CBoid*>& near = flock->Neighbours();
        // Gather may refuse a creature even when the grid was built; the full walk below then
        // serves it.
        if (grid->Gather(*this, near)) {
            for (size_t i = 0, n = near.size(); i < n; ++i)
                ApplyForceOf(near[i], out);
            return;
        }
    }
    for (CBoid* b = first; b; b = b->GetNext())
        ApplyForceOf(b, out);
}

void CBoid::ApplyForceOf(CBoid* b, Vec4& out) {
    // A boid that is spawned but not yet live already pushes and pulls the others.
    if (b == this || b->state == kBoidFree) return;
    switch (b->kind) {
        case kBoidCreature:
            CreatureForce(out, *b);
            break;
        case kBoidTarget:
            if (b == target) TargetForce(out, *b);
            break;
        case kBoidRepeller:
            RepellerForce(out, *b);
            break;
        default:
            break;
    }
}

void CBoid::CreatureForce(Vec4& out, const CBoid& other) {
    if (!config) return;
    const float reach = config->predatorForceDist;
    const Vec4 d = Vec4Sub(other.position, position);
    const float d2 = LengthSquared(d);
    // The lower bound leaves out boids closer than about 0.03, where dividing by the distance
    // would blow up the direction.
    if (d2 >= reach * reach || d2 <= 0.001f) return;
    const float distance = SqrtF(d2);
    const float f = distance >= reach ? 0.0f : 1.0f - distance / reach;
    // The push falls linearly to zero at the reach. With force 10, reach 0.75 and distance 0.25, f
    // is 0.667 and the push is 6.67, directed away from the other boid by the minus sign.
    out = Vec4Add(out, Vec4Scale(d, -config->predatorForce * f / distance));
}

void CBoid::RepellerForce(Vec4& out, const CBoid& other) {
    if (!config) return;
    const float reach = config->repulseForceDist;
    const Vec4 d = Vec4Sub(other.position, position);
    const float d2 = LengthSquared(d);
    if (d2 >= reach * reach || d2 <= 0.001f) return;
    const float distance = SqrtF(d2);
    const float g = 1.0f - distance / reach;
    // The squared factor weakens the push faster than between creatures: with force 50, reach 1
    // and distance 0.5, g is 0.5 and the push is 12.5 instead of 25.
    out = Vec4Add(out, Vec4Scale(d, -config->repulseForce * g * g / distance));
}

void CBoid::TargetForce(Vec4& out, const CBoid& other) {
    if (!config) return;
    const Vec4 d = Vec4Sub(other.position, position);
    float length = SqrtF(LengthSquared(d));
    // A creature on top of its marker has no direction of its own, so the x axis stands in and the
    // rest distance can still push it off.
    Vec4 unit = {1, 0, 0, 0};
    if (length <= 0.001f)
        length = 0.0f;
    else
        unit = Vec4Scale(d, 1.0f / length);
    // Works like a spring around the rest distance 0.1: at length 2.1, k is 2 and the pull 50 with
    // force 25; at length 0.05, k is -0.05 and the creature is pushed away by 1.25.
    float k = length - config->preyDistNoBoid;
    // Only the pull is dropped inside this distance; a negative k still pushes outwards.
    if (length < config->preyDistanceWithNoForce && k > 0.0f) k = 0.0f;
    out = Vec4Add(out, Vec4Scale(unit, k * config->preyForce));
    // Kept after the target is gone, until another target's force replaces it or Reset clears it.
    carrierVelocity = other.carrierVelocity;
}

void CBoid::IntegrateVelocity(float dt) {
    previousVelocity = velocity;
    if (!config) return;
    // Friction acts on the velocity without the mass: at speed 4, friction 3, no force and a step
    // of 0.1, the speed drops by 1.2 to 2.8.
    const Vec4 accel = Vec4Sub(Vec4Scale(force, 1.0f / config->mass), Vec4Scale(velocity, config->friction));
    velocity = Vec4Add(velocity, Vec4Scale(accel, dt));
}

void CBoid::ClampVelocity() {
    if (!config) return;
    const float speed = SqrtF(LengthSquared(velocity));
    if (speed > config->maxVelocityRelative) {
        // After a clamp the previous velocity is the unclamped one of this step, not the one the
        // step began with.
        previousVelocity = velocity;
        velocity = Vec4Scale(velocity, config->maxVelocityRelative / speed);
    }
}

void CBoid::IntegratePosition(float dt) {
    // The carrier velocity is added after the clamp, so a carried boid can move faster than
    // maxVelocityRelative.
    position = Vec4Add(position, Vec4Scale(Vec4Add(carrierVelocity, velocity), dt));
    RefreshReference();
}

void CBoid::MeasureVelocity(const Vec4& previousPosition, float dt) {
    // A step too short to divide by keeps the last measured velocity.
    if (dt > 0.001f) measuredVelocity = Vec4Scale(Vec4Sub(position, previousPosition), 1.0f / dt);
}

void CBoid::AdvanceAge(float dt) {
    if (lifetime > 0.0f) age += dt;
}

bool CBoid::IsExpired() const {
    return lifetime > 0.0f && age > lifetime;
}

// The order matters: the clamp must precede the move, and the area hook runs before the
// measurement so that any shift it makes to the position is counted in the measured velocity.
void CBoid::Step(float dt) {
    const Vec4 previousPosition = position;
    BeforeStep();
    IntegrateVelocity(dt);
    ClampVelocity();
    AfterClamp();
    UpdatePower(dt);
    IntegratePosition(dt);
    if (kind != kBoidTarget) UpdateArea();
    MeasureVelocity(previousPosition, dt);
    AdvanceAge(dt);
    // Only marked here, because StepLive is still walking the list; the next Update removes it.
    if (IsExpired()) state = kBoidDead;
    AfterStep();
}

// ---- CBoidFlock -------------------------------------------------------------------------------------

int32_t& CBoidFlock::CountOf(int32_t kind) {
    switch (kind) {
        case kBoidCreature:
            return creatureCount;
        case kBoidTarget:
            return targetCount;
        case kBoidRepeller:
            return repellerCount;
        // An unknown kind gets a spare counter, so callers can count up and down without a check.
        default:
            return noCount_;
    }
}

void CBoidFlock::Clear() {
    while (tail)
        Remove(tail);
    firstValue = 100.0f;
    creatureCount = repellerCount = targetCount = 0;
    // A pooled flock cannot allocate before its pool exists, so Clear also prepares a new flock
    // for use.
    CreatePool();
}

// The ends are passed by reference so that a list other than the flock's own can be linked the
// same way.
void CBoidFlock::LinkAtHead(CBoid* boid, CBoid*& first, CBoid*& last) {
    if (first)
        first->SetPrev(boid);
    else
        last = boid;
    boid->SetPrev(nullptr);
    boid->SetNext(first);
    first = boid;
}

void CBoidFlock::Unlink(CBoid* boid, CBoid*& first, CBoid*& last) {
    CBoid* before = boid->GetPrev();
    CBoid* after = boid->GetNext();
    // The ends change only if they point to this boid, so one that is in no list leaves them
    // alone.
    if (before)
        before->SetNext(after);
    else if (first == boid)
        first = after;
    if (after)
        after->SetPrev(before);
    else if (last == boid)
        last = before;
    boid->SetNext(nullptr);
    boid->SetPrev(nullptr);
}

CBoid* CBoidFlock::Spawn(const Vec4& position, const Vec4& velocity, int32_t kind, CBoidConfig* config,
                         float lifetime, float power) {
    CBoid* boid = AllocBoid(kind, config, lifetime, power);
    if (!boid) return nullptr;
    LinkAtHead(boid, head, tail);
    if (!boid->Spawn(position, velocity)) {
        // Counted first so that the removal's count comes back to where it was.
        ++CountOf(boid->kind);
        Remove(boid);
        return nullptr;
    }
    ++CountOf(boid->kind);
    return boid;
}

void CBoidFlock::OnRemove(CBoid* boid) {
    const bool isTarget = boid->kind == kBoidTarget;
    boid->config = nullptr;
    if (!isTarget) return;
    // Without this a follower would keep a pointer to a freed record.
    for (CBoid* b = head; b; b = b->GetNext())
        if (b->target == boid) b->target = nullptr;
}

// The boid is freed last because the count still needs its kind.
void CBoidFlock::Remove(CBoid* boid) {
    if (!boid) return;
    OnRemove(boid);
    Unlink(boid, head, tail);
    --CountOf(boid->kind);
    FreeBoid(boid);
}

void CBoidFlock::RemoveDead(CBoid* first) {
    for (CBoid* b = first; b;) {
        // Read before Remove, which frees the boid and clears its links.
        CBoid* after = b->GetNext();
        if (b->state == kBoidDead) Remove(b);
        b = after;
    }
}

CBoidGrid* CBoidFlock::GridFor(CBoid* first) {
    if (!inForcePass_ || !neighbourGrid || !first) return nullptr;
    for (CBoidGrid& g : grids_)
        if (g.First() == first) return g.Built() ? &g : nullptr;
    CBoidGrid& g = grids_[nextGrid_];
    // The two grids are replaced in turn; a third list in one pass takes the place of the older
    // one.
    nextGrid_ = (nextGrid_ + 1) % 2;
    return g.Build(first) ? &g : nullptr;
}

void CBoidFlock::Prepare(CBoid* first, float dt) {
    // Grids of an earlier pass describe boids that have moved since.
    for (CBoidGrid& g : grids_)
        g.Clear();
    inForcePass_ = true;
    for (CBoid* b = first; b; b = b->GetNext()) {
        if (b->state == kBoidSpawned) {
            // A new boid gathers no forces in this pass, but StepLive already moves it in the same
            // Update with its spawn velocity, less friction.
            b->state = kBoidLive;
        } else if (b->state == kBoidLive) {
            // Cleared for markers as well, which then move by their own velocity and friction
            // alone.
            b->force = kVec4Zero;
            if (b->kind == kBoidCreature) {
                Vec4 f = kVec4Zero;
                b->AccumulateForces(nullptr, f);
                b->AddWallForces(dt, f, f);
                b->force = Vec4Add(b->force, f);
            }
        }
    }
    inForcePass_ = false;
    for (CBoidGrid& g : grids_)
        g.Clear();
}

void CBoidFlock::StepLive(CBoid* first, float dt) {
    for (CBoid* b = first; b; b = b->GetNext())
        if (b->state == kBoidLive) b->Step(dt);
}

void CBoidFlock::Update(float dt) {
    RemoveDead(head);
    Prepare(head, dt);
    StepLive(head, dt);
}

// ---- CPooledBoidFlock -------------------------------------------------------------------------------

CDynPoolBase* CreateBoidPool(const char* name, uint32_t elementSize) {
    CAllocatorParams params;
    params.kind = 1;  // 4096-byte chunks
    params.initialSize = 0;
    CDynPoolBase* pool =
        g_MemoryLib.IsInitialised() ? g_MemoryLib.CreatePool(name, elementSize, params) : nullptr;
    if (!pool) ObjectLog().Error("Boids: the pool \"%s\" cannot be made; the flock spawns nothing\n", name);
    return pool;
}

void DestroyBoidPool(CDynPoolBase*& pool) {
    // Clearing the caller's pointer makes a second call harmless. The boids must have been freed
    // before.
    if (pool) g_MemoryLib.DestroyAllocator(pool);
    pool = nullptr;
}

CPooledBoidFlock::~CPooledBoidFlock() {
    // Done here and not in the base class, since Remove needs this class's FreeBoid and a pool
    // that still exists.
    while (tail)
        Remove(tail);
    CPooledBoidFlock::DestroyPool();
}

bool CPooledBoidFlock::CreatePool() {
    // An existing pool is kept, so repeated calls are fine. Its records have room for a plain
    // CBoid only.
    if (!pool) pool = CreateBoidPool("Boids Pool", sizeof(CBoid));
    return pool != nullptr;
}

void CPooledBoidFlock::DestroyPool() {
    DestroyBoidPool(pool);
}

CBoid* CPooledBoidFlock::AllocBoid(int32_t kind, CBoidConfig* config, float lifetime, float) {
    void* room = pool ? pool->Alloc() : nullptr;
    if (!room) return nullptr;
    // Built in place in the pool's memory, so FreeBoid must call the destructor itself before
    // returning the record.
    auto* boid = new (room) CBoid();
    boid->Init(kind, this, config, lifetime);
    return boid;
}

void CPooledBoidFlock::FreeBoid(CBoid* boid) {
    boid->~CBoid();
    pool->Free(boid);
}
