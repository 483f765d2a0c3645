/*
 * Fires off the cartridges of an exploding object, one bullet per Update. Setup reads the bullet
 * count and the descriptor's values and has CollectTargets put the entities in reach in order.
 * Update then takes the next target, draws whether to shoot, has FireAt send the hit and the fire,
 * and plays the bullet effect. The count is the number of updates left, and the explosion calls
 * Update while it is above zero. Clear returns to the idle state and gives up the effect.
 */
#include "game/props/explosions/ammo_burst.h"

#include <algorithm>
#include <cmath>

#include "engine/platform/contract.h"
#include "engine/platform/math/gameplay_math.h"
#include "game/objects/entities/entity.h"
#include "game/objects/messages/entity_messages.h"
#include "game/props/explosions/explosion.h"
#include "game/props/explosions/explosion_desc.h"

namespace {

constexpr float kTwoPi = 6.2831853f;

float Unit15() {
    // 32767 is the largest 15-bit number, so both 0 and 1 can come out.
    return float(Rand15()) / 32767.0f;
}

float DistanceSq4(const Vec4& a, const Vec4& b) {
    const Vec4 d = Vec4Sub(a, b);
    return d.x * d.x + d.y * d.y + d.z * d.z + d.w * d.w;
}

Vec4 BurstPositionOf(const CEntity& e) {
    return {e.worldMatrix.r[3].x, e.worldMatrix.r[3].y, e.worldMatrix.r[3].z, 1.0f};
}

// A frame whose z axis is the unit direction.
Mat44 FrameAlong(const Vec4& z, const Vec4& at) {
    // The cross product with a parallel axis has no length, so a nearly vertical direction takes x
    // as its helper. For z = (0, 0, 1) the result is x = (1, 0, 0) and y = (0, 1, 0).
    const Vec4 up = std::fabs(z.y) < 0.99f ? Vec4{0, 1, 0, 0} : Vec4{1, 0, 0, 0};
    Vec4 x = {up.y * z.z - up.z * z.y, up.z * z.x - up.x * z.z, up.x * z.y - up.y * z.x, 0};
    const float lx = std::sqrt(x.x * x.x + x.y * x.y + x.z * x.z);
    x = Vec4Scale(x, 1.0f / lx);
    const Vec4 y = {z.y * x.z - z.z * x.y, z.z * x.x - z.x * x.z, z.x * x.y - z.y * x.x, 0};
    Mat44 m;
    m.r[0] = x;
    m.r[1] = y;
    m.r[2] = {z.x, z.y, z.z, 0};
    m.r[3] = at;
    return m;
}

Mat44 RandomFrame(const Vec4& at) {
    const float a = Unit15() * kTwoPi, b = Unit15() * kTwoPi, c = Unit15() * kTwoPi;
    const Mat44 r = Mat44Mul(Mat44Mul(Mat44RotationX(a), Mat44RotationY(b)), Mat44RotationZ(c));
    Mat44 m = r;
    m.r[3] = at;
    return m;
}

}  // namespace

void CAmmoBurst::Setup(CEntity* owner, const CExplosionDesc* desc) {
    ZORVA_ASSERT_MAIN_THREAD();
    // First of all, so a second Setup keeps no targets, bullets or effect from the last one.
    Clear();
    count = owner ? ExplosionWorld().BulletsOf(*owner) : 0;
    // A count of 0 keeps Update from being called, so the values left over from an earlier setup
    // are not used.
    if (count <= 0 || !desc) {
        count = 0;
        return;
    }
    bulletRadius = desc->bulletRadius;
    minimumLuck = desc->minimumLuck;
    maxAmmo = desc->maxAmmo;
    bulletDamage = desc->fireBulletDamage;
    bulletImpulse = desc->impactForcePower;
    impactSpeed = desc->bulletVelocity;
    impactMass = desc->bulletMass;
    hitType = desc->bulletHitType;
    centre = BurstPositionOf(*owner);
    std::vector<CEntity*> candidates;
    ExplosionWorld().CollectBurstTargets(centre, bulletRadius, candidates);
    CollectTargets(candidates);
    // Without an effect the bullets are still counted and fired.
    bulletFx = (desc->flags & CExplosionDesc::kNoFx) ? nullptr : desc->fxBulletExplosion;
}

void CAmmoBurst::CollectTargets(const std::vector<CEntity*>& candidates) {
    targets.clear();
    cursor_ = 0;
    // Held against squared distances: a radius of 10 gives 200, a reach of about 14.1.
    const float limit = 2.0f * bulletRadius * bulletRadius;
    float last = 0.0f;
    // Each pass takes one target, so there are never more passes than candidates. The rising
    // `last` keeps a taken entity from being taken again. Among entities at exactly the same
    // distance the first in the list is kept, and one right at the centre, at distance 0, is not
    // taken.
    for (size_t pass = 0; pass < candidates.size(); ++pass) {
        CEntity* best = nullptr;
        float bestSq = 0.0f;
        for (CEntity* c : candidates) {
            if (!c) continue;
            const float d = DistanceSq4(BurstPositionOf(*c), centre);
            if (d > last && d < limit && (!best || d < bestSq)) {
                best = c;
                bestSq = d;
            }
        }
        if (!best) break;
        targets.push_back(best);
        last = bestSq;
    }
}

void CAmmoBurst::Update(CEntity* owner) {
    ZORVA_ASSERT_MAIN_THREAD();
    // The effect points in a random direction unless a bullet hits its target below.
    Mat44 frame = RandomFrame(centre);
    if (CEntity* target = NextTarget()) {
        const float lo = float(std::min(0, maxAmmo)), hi = float(std::max(0, maxAmmo));
        // The more bullets are left, the likelier the shot. With maxAmmo 40 and minimumLuck 0.25,
        // x lies between -10 and 30: 31 bullets always pass, 10 pass about half the time, and a
        // last one about 27 times in 100. The min and max keep the range in order for a negative
        // maxAmmo.
        const float x = Unit15() * (hi - lo) + lo - float(maxAmmo) * minimumLuck;
        Vec4 aim;
        if (float(count) > x && ExplosionWorld().AimPointOf(*target, aim)) {
            const Vec4 delta = {aim.x - centre.x, aim.y - centre.y, aim.z - centre.z, 0};
            const float d = std::sqrt(delta.x * delta.x + delta.y * delta.y + delta.z * delta.z);
            if (d > 0.0f) {
                const Vec4 direction = Vec4Scale(delta, 1.0f / d);
                CPhysicsRay ray;
                ray.origin = centre;
                ray.direction = direction;
                // Longer than the way to the aim point by the target's half diagonal, so the ray
                // does not stop short of it.
                ray.length = d + ExplosionWorld().HalfDiagonalOf(*target);
                ray.layer = 0;
                CQueryResult hit;
                // The first thing hit must belong to the target. Whatever stands in between stops
                // the bullet, and no hit is sent to it.
                if (ExplosionWorld().CastBulletRay(ray, owner, hit) && hit.owner.controller &&
                    hit.owner.controller->ownerEntity == target) {
                    FireAt(hit, direction, owner, *target);
                    frame = FrameAlong(direction, centre);
                }
            }
        }
        // Moves on after a failed draw or a blocked ray too: one chance per target.
        ++cursor_;
    }
    // Spent without a target as well, so the effects go on once the list is used up.
    --count;
    if (bulletFx && ExplosionWorld().CreateFx(*bulletFx, effect) && effect.IsValid()) {
        effect.Start(0.0f);
        float m[16];
        for (int r = 0; r < 4; ++r) {
            m[r * 4 + 0] = frame.r[r].x;
            m[r * 4 + 1] = frame.r[r].y;
            m[r * 4 + 2] = frame.r[r].z;
            m[r * 4 + 3] = frame.r[r].w;
        }
        effect.SetWorldMatrix(m);
    }
}

void CAmmoBurst::FireAt(const CQueryResult& hit, const Vec4& direction, CEntity* owner, CEntity& target) {
    CMsgEntHit message(kHitTypeBullet, hitType, 0, bulletDamage);
    message.flags |= CMsgEntHit::kFire;
    message.hitPoint = {hit.position.x, hit.position.y, hit.position.z, 1.0f};
    message.impulse = Vec4Scale({direction.x, direction.y, direction.z, 0.0f}, bulletImpulse);
    message.hitBody = hit.owner.controller;
    message.hitPartId = hit.owner.bodyHash;
    message.Send(owner, &target);
    const float dt = ExplosionWorld().FrameTime();
    // A zero frame time gives no finite power: no ignition then.
    if (dt > 0.0f) {
        const Vec4 p = message.hitPoint;
        // Power times frame time is the same at any frame rate: 500 / 0.02 = 25000 for a frame of
        // 0.02 s. The box is 0.4 wide around the hit point.
        ExplosionWorld().PostIgnition({p.x - kFireHalfSize, p.y - kFireHalfSize, p.z - kFireHalfSize, 1},
                                      {p.x + kFireHalfSize, p.y + kFireHalfSize, p.z + kFireHalfSize, 1}, p,
                                      kFirePower / dt);
    }
}

void CAmmoBurst::Clear() {
    targets.clear();
    cursor_ = 0;
    count = 0;
    // An active effect is finished before its handle is released, and the empty handle lets Clear
    // run again from the destructor.
    if (effect.IsActive()) effect.Finish();
    if (effect.IsValid()) effect.Release();
    effect = {};
}
