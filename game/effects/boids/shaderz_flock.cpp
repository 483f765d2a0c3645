/*
 * Moves the creatures and markers of a ShaderZ flock and decides how long creatures last. While
 * forces are gathered, each boid also sums its crowding by creatures and its repulsion by
 * repellers; UpdatePower turns the two sums into a change of power, and AfterStep clears them for
 * the next step. A boid whose power is used up counts as expired. Creatures and markers sit in
 * separate lists but share one pool, so linking, counting and freeing branch on the kind.
 */
#include "game/effects/boids/shaderz_flock.h"

#include <new>

#include "engine/platform/math/gameplay_math.h"
#include "engine/platform/memory/pool.h"

namespace {

float Clamp(float v, float low, float high) {
    return v < low ? low : (v > high ? high : v);
}

float Length(const Vec4& v) {
    return SqrtF(Vec4Dot(v, v));
}

}  // namespace

// ---- CShaderZBoid -----------------------------------------------------------------------------------

void CShaderZBoid::Reset() {
    CBoid::Reset();
    scratchA = scratchB = kVec4Zero;
    wallDistance = 0.0f;
    power = 1.0f;
    crowdRatio = crowding = repulsion = 0.0f;
}

void CShaderZBoid::Init(int32_t kindIn, CBoidFlock* flockIn, CBoidConfig* configIn, float lifetimeIn) {
    CBoid::Init(kindIn, flockIn, configIn, lifetimeIn);
}

// The list passed in is ignored, since one head could cover only one of the two lists. Both are
// walked from the flock's own heads.
void CShaderZBoid::AccumulateForces(CBoid*, Vec4& out) {
    auto* owner = static_cast<CShaderZFlock*>(flock);
    if (!owner) return;
    AccumulateFromList(owner->head, out);
    AccumulateFromList(owner->creatureHead, out);
}

void CShaderZBoid::CreatureForce(Vec4& out, const CBoid& other) {
    if (!config) return;
    const float reach = config->predatorForceDist;
    const Vec4 d = Vec4Sub(other.position, position);
    const float d2 = Vec4Dot(d, d);
    CBoid::CreatureForce(out, other);
    // Crowding grows by how far the other boid is inside the reach: with a reach of 5 and a
    // distance of 3 it gains 2. The lower bound leaves out coinciding boids, and so also a boid
    // met with itself.
    if (d2 < reach * reach && d2 > 0.001f) crowding += reach - SqrtF(d2);
}

void CShaderZBoid::RepellerForce(Vec4& out, const CBoid& otherBoid) {
    if (!config) return;
    // The cast relies on AllocBoid, which builds every boid of this flock as a CShaderZBoid.
    const auto& other = static_cast<const CShaderZBoid&>(otherBoid);
    const Vec4 d = Vec4Sub(other.position, position);
    float length = Length(d);
    Vec4 unit = {1, 0, 0, 0};
    if (length <= 0.001f)
        length = 0.0f;
    else
        unit = Vec4Scale(d, 1.0f / length);
    const float reach = config->repulseForceDist;
    // Past this test reach is greater than 0, so the division below is defined.
    if (reach - length <= 0.0f) return;
    const float f = length <= 0.0f ? 1.0f : 1.0f - length / reach;
    // The unit vector points at the repeller, so a negative factor pushes away. With reach 4,
    // length 1, repulseForce 2 and power 0.5, f is 0.75 and m is -0.75.
    float m = -config->repulseForce * other.power * f;
    const float ownSpeed = Length(measuredVelocity);
    if (length > 0.001f && ownSpeed > 0.001f) {
        // The cosine between the own heading and the way to the repeller. Moving away gives a
        // negative value, cut to 0, so only an approach strengthens the push: head-on at a
        // relative speed of 2 with mass 1, m drops by 2.
        float c = Vec4Dot(Vec4Scale(measuredVelocity, 1.0f / ownSpeed), unit);
        if (c < 0.0f) c = 0.0f;
        const Vec4 relative = Vec4Sub(other.measuredVelocity, measuredVelocity);
        m -= Vec4Dot(relative, relative) * config->mass * c * 0.5f;
    }
    out = Vec4Add(out, Vec4Scale(unit, m));
    repulsion += reach - length;
}

void CShaderZBoid::UpdatePower(float dt) {
    const float c = crowding, r = repulsion, sum = c + r;
    const float over = c - r > 0.0f ? c - r : 0.0f;
    crowdRatio = sum > 0.001f ? over / sum : 1.0f;
    const float weight = config ? config->factorNumberPoints : 1.0f;
    float delta = weight * c - r;
    // Neither sum is ever negative, so one above 0.001 keeps the divisor above zero. With crowding
    // 3, repulsion 1 and weight 1, delta is 2 / 4 = 0.5, and a dt of 0.02 adds 0.005 to the power.
    if (c > 0.001f || r > 0.001f) delta /= sum;
    power += dt * delta * 0.5f;
    // Without a configuration the power is its own upper bound, so only the lower limit acts.
    power = Clamp(power, 0.0f, config ? config->maxIntensity : power);
}

void CShaderZBoid::UpdateArea() {
    if (kind != kBoidCreature) return;
    auto* owner = static_cast<CShaderZFlock*>(flock);
    // Another area is sought only once the creature has left the box of its present one; when none
    // is found, the old area keeps holding it.
    if (area && area->worldBox && !PointInAabb(position, *area->worldBox) && owner && owner->owner) {
        if (CBoidArea* nearer = owner->owner->FindAreaNear(position)) area = nearer;
    }
    if (!area) return;
    for (CBoidAreaSide* side = area->sideHead; side; side = side->older) {
        const float s = PlaneDistance(side->plane, position);
        // The planes face inwards, so a negative distance means outside. At s = -0.5 with normal
        // (1, 0, 0) the push is (0.5, 0, 0), which brings the creature back onto the plane. Later
        // sides test the position already corrected.
        if (s >= 0.0f) continue;
        const Vec4 push = {-s * side->plane.nx, -s * side->plane.ny, -s * side->plane.nz, 0.0f};
        previousVelocity = velocity;
        position = Vec4Add(position, push);
        velocity = Vec4Add(velocity, push);
    }
    // Creatures move in the horizontal plane only: vertical speed is removed and the height is
    // held at the middle of the box.
    velocity.y = 0.0f;
    if (area->worldBox) position.y = (area->worldBox->min.y + area->worldBox->max.y) * 0.5f;
    RefreshReference();
}

void CShaderZBoid::AddWallForces(float dt, Vec4& f, Vec4& out) {
    if (!area) return;
    for (CBoidAreaSide* side = area->sideHead; side; side = side->older)
        WallForce(*side, dt, f, out);
}

void CShaderZBoid::WallForce(const CBoidAreaSide& side, float, Vec4& f, Vec4& out) {
    if (side.strength <= 0.001f) return;
    float s = PlaneDistance(side.plane, position);
    if (s < 0.0f) s = 0.0f;
    const float w = wallDistance;
    // The share of the wall's answer: 1 at or behind the wall, falling to 0 at wallDistance. For w
    // = 2 and s = 0.5 it is 0.75. The division is reached only with s above 0 and below w, so w is
    // never 0 there.
    float g = 0.0f;
    if (s <= 0.0f)
        g = 1.0f;
    else if (s < w)
        g = 1.0f - s / w;
    const float magnitude = Length(f);
    if (w - s <= 0.0f || magnitude <= 0.0f) return;
    const Vec4 normal = {side.plane.nx, side.plane.ny, side.plane.nz, 0.0f};
    // A force along the wall or away from it is left alone. One heading into it is answered with
    // up to 1.2 times its size, so a straight force of 10 at the wall meets 12 and the boid turns
    // back.
    if (Vec4Dot(normal, Vec4Scale(f, 1.0f / magnitude)) >= 0.0f) return;
    out = Vec4Add(out, Vec4Scale(normal, 1.2f * magnitude * g));
}

bool CShaderZBoid::IsExpired() const {
    return power <= 0.001f || CBoid::IsExpired();
}

void CShaderZBoid::AfterStep() {
    scratchB = kVec4Zero;
    crowding = repulsion = 0.0f;
}

// ---- CShaderZFlock ----------------------------------------------------------------------------------

CShaderZFlock::~CShaderZFlock() {
    owner = nullptr;  // the owner may be gone already: nothing is reported to it
    // Has to come before the pool goes, because FreeBoid hands each record back to it.
    RemoveAll();
    CShaderZFlock::DestroyPool();
}

void CShaderZFlock::Init(IShaderZFlockOwner* ownerIn) {
    owner = ownerIn;
    Clear();
}

bool CShaderZFlock::CreatePool() {
    if (!pool) pool = CreateBoidPool("Boid ShaderZ Pool", sizeof(CShaderZBoid));
    return pool != nullptr;
}

void CShaderZFlock::DestroyPool() {
    DestroyBoidPool(pool);
}

CBoid* CShaderZFlock::AllocBoid(int32_t kind, CBoidConfig* config, float lifetime, float power) {
    void* room = pool ? pool->Alloc() : nullptr;
    if (!room) return nullptr;
    auto* boid = new (room) CShaderZBoid();
    boid->Init(kind, this, config, lifetime);
    boid->power = Clamp(power, 0.0f, config ? config->maxIntensity : (power > 0.0f ? power : 0.0f));
    return boid;
}

CBoid* CShaderZFlock::Spawn(const Vec4& position, const Vec4& velocity, int32_t kind, CBoidConfig* config,
                            float lifetime, float power) {
    auto* boid = static_cast<CShaderZBoid*>(AllocBoid(kind, config, lifetime, power));
    if (!boid) return nullptr;
    const bool creature = boid->kind == kBoidCreature;
    if (creature) {
        if (creatureHead)
            creatureHead->listPrev = boid;
        else
            creatureTail = boid;
        boid->listPrev = nullptr;
        boid->listNext = creatureHead;
        creatureHead = boid;
    } else {
        LinkAtHead(boid, head, tail);
    }
    // Linking and counting come before the boid's own Spawn, because a failure is undone through
    // Remove, which lowers the count and unlinks.
    ++CountOf(boid->kind);
    if (!boid->Spawn(position, velocity)) {
        Remove(boid);
        return nullptr;
    }
    return boid;
}

void CShaderZFlock::OnRemove(CBoid* boid) {
    const bool isTarget = boid->kind == kBoidTarget;
    CBoidFlock::OnRemove(boid);
    // Creatures are in this class's own list, so their targets are cleared here, before the
    // marker's record is reused.
    if (isTarget)
        for (CShaderZBoid* b = creatureHead; b; b = b->listNext)
            if (b->target == boid) b->target = nullptr;
    if (owner) owner->ForgetBoid(boid);
}

void CShaderZFlock::Remove(CBoid* boid) {
    if (!boid) return;
    if (boid->kind == kBoidCreature) {
        --creatureCount;
        FreeBoid(boid);
        return;
    }
    CBoidFlock::Remove(boid);
}

void CShaderZFlock::FreeBoid(CBoid* boidIn) {
    auto* boid = static_cast<CShaderZBoid*>(boidIn);
    if (boid->kind == kBoidCreature) {
        if (boid->listPrev)
            boid->listPrev->listNext = boid->listNext;
        else if (creatureHead == boid)
            creatureHead = boid->listNext;
        if (boid->listNext)
            boid->listNext->listPrev = boid->listPrev;
        else if (creatureTail == boid)
            creatureTail = boid->listPrev;
        boid->listNext = boid->listPrev = nullptr;
    }
    // The boid was built by placement new, so its destructor is called by hand before the record
    // returns to the pool.
    boid->~CShaderZBoid();
    pool->Free(boid);
}

void CShaderZFlock::Update(float dt) {
    CBoidFlock::Update(dt);
    // The dead go first, so that Prepare and StepLive do not work on expired creatures.
    RemoveDead(creatureHead);
    Prepare(creatureHead, dt);
    StepLive(creatureHead, dt);
}

void CShaderZFlock::RemoveAll() {
    // Each Remove has to move the tail back; that is what ends these loops.
    while (tail)
        Remove(tail);
    while (creatureTail)
        Remove(creatureTail);
}

bool CShaderZFlock::SplitCreature(CShaderZBoid* parent) {
    if (!parent) return false;
    Vec4 position = parent->position;
    position.z += float(Rand15()) * (1.0f / 32767.0f) * 0.1f;
    position.y += float(Rand15()) * (1.0f / 32767.0f) * 0.1f;
    position.x += float(Rand15()) * (1.0f / 32767.0f) * 0.1f;
    const Vec4 velocity = Vec4Scale(parent->measuredVelocity, -1.0f);
    // The child takes its 0.4 before the parent is halved: a power of 1 becomes 0.4 and 0.5, so a
    // split costs a tenth. The small random offsets keep the two from coinciding.
    auto* child = static_cast<CShaderZBoid*>(
        Spawn(position, velocity, parent->kind, parent->config, parent->age, 0.4f * parent->power));
    parent->power *= 0.5f;
    if (child) child->area = parent->area;
    return true;
}
