/*
 * Flies spit projectiles from a fixed pool, threaded through a doubly linked list in launch order.
 * A launch takes a free record, sets its velocity, lifetime and bits, and links it at the tail;
 * Update walks the list once a frame. Each step casts along the segment covered by the previous
 * move, delivers a hit, checks for the end, refreshes the effects and moves last, so a collision
 * is found one frame after the move that caused it. Clocks, rays, effects and lights go through a
 * replaceable world object. Finishing gives up light and effects; unlinking then frees the record.
 */
#include "game/props/explosions/projectiles.h"

#include <cmath>

#include "engine/platform/contract.h"
#include "game/effects/decals/decal_manager.h"
#include "game/objects/entities/entity.h"
#include "game/objects/entities/entity_script_views.h"
#include "game/objects/hashes.h"
#include "game/objects/messages/entity_messages.h"
#include "game/objects/registry/object_host.h"
#include "game/physics/manager/physics_manager.h"

CProjectileManager g_ProjectileManager;

namespace {

CProjectileWorld s_gameProjectileWorld;
CProjectileWorld* s_projectileWorld = &s_gameProjectileWorld;

constexpr int32_t kMaxProjectilePool = 65536;

// An exact comparison, with no tolerance: the identity serves as the mark for "not set yet" in
// CastStep and Launch, not as a measured pose.
bool IsIdentity(const Mat44& m) {
    for (int r = 0; r < 4; ++r) {
        const Vec4& a = m.r[r];
        const Vec4& b = kMat44Identity.r[r];
        if (a.x != b.x || a.y != b.y || a.z != b.z || a.w != b.w) return false;
    }
    return true;
}

Vec4 Translation(const Mat44& m) {
    return {m.r[3].x, m.r[3].y, m.r[3].z, 1.0f};
}

float Length3(const Vec4& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

Vec4 Cross(const Vec4& a, const Vec4& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0};
}

// The frame whose z axis is the unit direction n, its x axis square to n and up.
Mat44 FrameFrom(const Vec4& n, const Vec4& up, const Vec4& at) {
    Vec4 x = Cross(up, n);
    const float lx = Length3(x);
    // When up and n are parallel the cross product is zero and cannot be normalised, so the world
    // x axis steps in. For n = (0,0,1) and up = (0,1,0), x becomes (1,0,0) and y = n cross x
    // becomes (0,1,0).
    x = lx > 0.0f ? Vec4Scale(x, 1.0f / lx) : Vec4{1, 0, 0, 0};
    const Vec4 y = Cross(n, x);
    return Mat44FromAxesAndPosition(x, y, {n.x, n.y, n.z, 0}, {at.x, at.y, at.z, 1});
}

void ToFloats(const Mat44& m, float (&out)[16]) {
    for (int r = 0; r < 4; ++r) {
        out[r * 4 + 0] = m.r[r].x;
        out[r * 4 + 1] = m.r[r].y;
        out[r * 4 + 2] = m.r[r].z;
        out[r * 4 + 3] = m.r[r].w;
    }
}

// Null for a null owner or one that is no launcher; such a projectile still flies and hits, but
// has no effects and reports no impact.
IProjectileLauncher* LauncherOf(CEntity* owner) {
    return dynamic_cast<IProjectileLauncher*>(owner);
}

// The handle is emptied at the end because Finish can run twice on one projectile: once from
// CheckEnd and again from Update.
void StopAndRelease(oxFxHandle& handle) {
    if (handle.IsActive()) handle.Finish();
    if (handle.IsValid()) handle.Release();
    handle = {};
}

}  // namespace

// ---- The world

void SetProjectileWorld(CProjectileWorld* world) {
    // Null brings the game's own world back. The pointer is kept without ownership, so a
    // replacement must outlive its use.
    s_projectileWorld = world ? world : &s_gameProjectileWorld;
}

CProjectileWorld& ProjectileWorld() {
    return *s_projectileWorld;
}

float CProjectileWorld::GameClock() {
    return GameAbsoluteTime();
}

float CProjectileWorld::FrameTime() {
    return GameFrameTime();
}

Vec4 CProjectileWorld::Gravity() {
    if (!g_PhysicsManager.world) return {0, -9.81f, 0, 0};
    const kit::Vector4 g = g_PhysicsManager.world->GetGravity();
    return {g.x, g.y, g.z, 0};
}

bool CProjectileWorld::CastRay(const CPhysicsRay& ray, CQueryResult& hit) {
    const CPhysicsFlagFilter filter(CProjectile::kRayMask);
    return ray.Cast(&hit, &filter);
}

bool CProjectileWorld::CreateFx(const CFxResource& resource, oxFxHandle& handle) {
    oxFxManager* manager = FxManager();
    return manager && manager->CreateInstance(resource, handle);
}

// The light manager keeps no dynamic lights to lend: a spit flies unlit.
CEntity* CProjectileWorld::BorrowLight() {
    return nullptr;
}

void CProjectileWorld::ReturnLight(CEntity*) {}

void CProjectileWorld::AddDecal(int32_t decalType, const CQueryResult& impact) {
    DecalHitRequest request;
    request.origin = impact.position;
    // The decal is projected into the surface, against its normal.
    request.direction = {-impact.normal.x, -impact.normal.y, -impact.normal.z, 0};
    request.length = 0.1f;
    request.hit.position = impact.position;
    request.hit.normal = impact.normal;
    request.hit.body = impact.owner.controller;
    request.decalType = static_cast<uint32_t>(decalType);
    g_DecalManager.TryAddDecal(request);
}

void CProjectileWorld::StartHeroAcid(CEntity&) {}

// ---- A projectile

void CProjectile::Reset() {
    *this = CProjectile();
    inUse = 1;
}

// Sorts the closest hit into two cases. A hit with a controller sets hitEntity, if the controller
// has an owner entity; a hit without one is the world and sets the stick point, which Move uses
// later in the same step.
void CProjectile::CastStep() {
    hitEntity = nullptr;
    worldHit = 0;
    const Vec4 from = Translation(previous), to = Translation(current);
    const Vec4 move = Vec4Sub(to, from);
    const float length = std::sqrt(move.x * move.x + move.y * move.y + move.z * move.z + move.w * move.w);
    // Launch leaves previous at identity, so the first step has no segment to cast; without this
    // test the ray would run from the world's origin to the launch point. A projectile at rest has
    // length 0, which would also divide by zero below.
    if (IsIdentity(previous) || length == 0.0f) return;
    filterMask = kRayMask;
    CPhysicsRay ray;
    ray.origin = from;
    ray.direction = Vec4Scale(move, 1.0f / length);
    ray.length = length;
    ray.layer = kRayLayer;
    CQueryResult hit;
    if (!ProjectileWorld().CastRay(ray, hit)) return;
    rayHit = hit;
    if (oxPhysController* c = hit.owner.controller) {
        if (c->ownerEntity) hitEntity = static_cast<CEntity*>(c->ownerEntity);
        return;
    }
    impact = hit;
    stickPoint = {hit.position.x, hit.position.y, hit.position.z, 1.0f};
    worldHit = 1;
}

void CProjectile::DeliverHit() {
    if (!hitEntity) return;
    CMsgEntHit message(hitTemplate);
    message.hitPoint = {rayHit.position.x, rayHit.position.y, rayHit.position.z, 1.0f};
    message.hitBody = rayHit.owner.controller;
    message.hitPartId = rayHit.owner.bodyHash;
    Vec4 along = Vec4Sub(Translation(current), Translation(previous));
    float l = Length3(along);
    // Without movement the push follows the surface normal instead. Either direction is scaled to
    // a length of kHitImpulse: a move of (0,0,2) gives an impulse of (0,0,300).
    if (l == 0.0f) {
        along = rayHit.normal;
        l = Length3(along);
    }
    if (l > 0.0f) message.impulse = Vec4Scale({along.x, along.y, along.z, 0}, kHitImpulse / l);
    CEntity* struck = hitEntity;
    message.Send(owner, struck);
    if ((control & kHeroAcid) && struck->IsKindOf(MakeClassCode("AHRO")))
        ProjectileWorld().StartHeroAcid(*struck);
}

// World and entity hits both report to the launcher, but each ends the projectile only if its own
// behaviour bit is set. kLaunchBehavior holds kEndOnEntity and not kEndOnWorld, so a launched spit
// ends on an entity but survives the world and sticks there until its lifetime runs out.
bool CProjectile::CheckEnd() {
    bool end = false;
    bool impacted = false;
    if (behavior & kLifetime) {
        currentClock = ProjectileWorld().GameClock();
        if (currentClock >= expiryClock) end = true;
    }
    if (worldHit) {
        worldHit = 0;
        impacted = true;
        if (behavior & kEndOnWorld) end = true;
    }
    if (hitEntity && (behavior & kEndOnEntity)) {
        impacted = true;
        end = true;
    }
    // The launcher is told before Finish, while the effects and the light are still held.
    if (impacted)
        if (IProjectileLauncher* launcher = LauncherOf(owner)) launcher->OnSpitImpact(current);
    if (end) Finish();
    return end;
}

void CProjectile::UpdateVisuals() {
    float m[16];
    ToFloats(current, m);
    if (flightFx.IsValid()) flightFx.SetWorldMatrix(m);
    if (dropFx.IsValid()) dropFx.SetWorldMatrix(m);
    if (light) light->SetMatrix(Mat44SetTranslation(Translation(current)), false);
    // Launches set kGravity and Move clears it on sticking, so a missing bit means the spit has
    // landed. Move runs after this method, hence the landing part below starts one frame after the
    // spit sticks.
    if ((kind != kAimed && kind != kDrop) || (behavior & kGravity)) return;
    if (flightFx.IsActive() && !flightFx.IsStopping()) {
        flightFx.SetFadeTime(kFlightFadeOut);
        flightFx.StopWithFade();
    }
    if (dropFx.IsValid()) {
        if (!(dropFx.GetFlags() & kFxStatePlaying)) {
            dropFx.Start(0.0f);
        } else {
            // The level falls from 1 to 0 over the whole lifetime, counted from launch and not
            // from landing: 7.5 seconds into a drop's 30 it is 1 - 7.5 / 30 = 0.75.
            const float left = lifetime > 0.0f ? 1.0f - (currentClock - launchClock) / lifetime : 0.0f;
            const float value = left < 0.0f ? 0.0f : left > 1.0f ? 1.0f : left;
            dropFx.SetLevel(value);
        }
    }
    // Once per projectile. From here on a stuck spit no longer ends by touching an entity.
    if (!decalDone) {
        ProjectileWorld().AddDecal(kDecalType, impact);
        decalDone = 1;
        behavior &= ~kEndOnEntity;
    }
}

void CProjectile::Move(float dt) {
    previous = current;
    // (0,0,0,1) means no stick point. Otherwise the projectile snaps to the point, loses the bits
    // that move it, and the mark is reset, so later calls only copy current to previous and the
    // ray length drops to 0.
    const Vec4 d = Vec4Sub(stickPoint, {0, 0, 0, 1});
    if (std::fabs(d.x) > 0.00001f || std::fabs(d.y) > 0.00001f || std::fabs(d.z) > 0.00001f ||
        std::fabs(d.w) > 0.00001f) {
        behavior &= ~(kGravity | kVelocity | kSpin);
        control |= kStuck;
        current.r[3] = stickPoint;
        stickPoint = {0, 0, 0, 1};
        return;
    }
    // Velocity changes before the position does, so this frame's step already includes the new
    // fall. With gravity -9.81, factor 1 and dt 0.02, a drop's -10 becomes -10.1962 and it moves
    // down by about 0.204.
    if (behavior & kGravity) {
        const Vec4 g = ProjectileWorld().Gravity();
        velocity = Vec4Add(velocity, Vec4Scale({g.x, g.y, g.z, 0}, dt * gravityFactor));
    }
    if (behavior & kSpin) {
        const float w = Length3(angularVelocity);
        if (w * dt != 0.0f) {
            // The product also turns the translation row about the world's origin, so the position
            // is saved and put back to spin in place.
            const Vec4 at = current.r[3];
            current = Mat44Mul(current, Mat44FromAxisAngle(Vec4Scale(angularVelocity, 1.0f / w), w * dt));
            current.r[3] = at;
        }
    }
    if (behavior & kVelocity) {
        if (Length3(velocity) * dt != 0.0f) {
            const Vec4 step = Vec4Scale(velocity, dt);
            current.r[3] = {current.r[3].x + step.x, current.r[3].y + step.y, current.r[3].z + step.z, 1.0f};
        }
    }
}

// The order matters: the hit needs the ray's result, the end check needs both, and Move comes last
// because it overwrites previous, the start of the segment just cast. Each stage can be switched
// off by its control bit.
void CProjectile::UpdateSteps() {
    if (!(control & kNoRay)) CastStep();
    if (!(control & kNoHit)) DeliverHit();
    if (!(control & kNoEndCheck) && CheckEnd()) return;
    if (IsFinished()) return;
    if (!(control & kNoVisuals)) UpdateVisuals();
    if (!(control & kNoMove)) Move(ProjectileWorld().FrameTime());
}

// Leaves the record linked and in use, and does not touch next, so list walks can go on past it.
// The light is cleared once returned, so a second call does not return it again.
void CProjectile::Finish() {
    if (light) {
        if (auto* l = dynamic_cast<IScriptLight*>(light)) l->SwitchLightOff();
        ProjectileWorld().ReturnLight(light);
        light = nullptr;
    }
    StopAndRelease(flightFx);
    StopAndRelease(dropFx);
    rayHit = CQueryResult();
    control |= kFinished;
}

// ---- The manager

CProjectileManager::CProjectileManager() : CManager(kManagerId, "Projectiles Manager", true) {}

void CProjectileManager::CreatePool(int32_t count) {
    ZORVA_ASSERT_MAIN_THREAD();
    // The old pool goes first, even if the new count is refused: the list points into the vector,
    // and replacing its elements would leave those links dangling.
    DestroyPool();
    if (count < 1 || count > kMaxProjectilePool) {
        ObjectLog().Error("Projectiles: a pool of %d projectiles is refused (1 to %d)\n", count,
                          kMaxProjectilePool);
        return;
    }
    pool_.assign(static_cast<size_t>(count), CProjectile());
}

void CProjectileManager::DestroyPool() {
    for (CProjectile* p = head_; p; p = p->next)
        p->Finish();
    head_ = tail_ = nullptr;
    live_ = 0;
    pool_.clear();
}

// Takes the first free record and marks it in use. Only linked records get back to the pool
// through Unlink, so a caller must go on to Launch; LaunchAimed therefore refuses bad arguments
// before it allocates.
CProjectile* CProjectileManager::Allocate() {
    for (CProjectile& p : pool_)
        if (!p.inUse) {
            p.Reset();
            return &p;
        }
    return nullptr;
}

// Expects kind, control, behavior, velocity and lifetime to be set already, since the control bits
// decide the start frame and the lifetime gives the expiry clock.
void CProjectileManager::Launch(CProjectile& p, CEntity* owner, const CDamageDesc& hit, const Mat44& frame,
                                bool withLight) {
    p.owner = owner;
    if (IProjectileLauncher* launcher = LauncherOf(owner))
        if (const CFxResource* fx = launcher->SpitFx())
            if (ProjectileWorld().CreateFx(*fx, p.flightFx) && p.flightFx.IsValid()) p.flightFx.Start(0.0f);
    if (!(p.control & CProjectile::kKeepPrevious)) {
        p.previous = kMat44Identity;
        if (!(p.control & CProjectile::kNoMove) || IsIdentity(p.current)) p.current = frame;
    }
    if (p.behavior & CProjectile::kLifetime) {
        p.launchClock = p.currentClock = ProjectileWorld().GameClock();
        p.expiryClock = p.launchClock + p.lifetime;
    }
    p.prev = tail_;
    p.next = nullptr;
    (tail_ ? tail_->next : head_) = &p;
    tail_ = &p;
    ++live_;
    p.hitTemplate = hit;
    if (withLight) {
        CEntity* light = ProjectileWorld().BorrowLight();
        if (auto* l = dynamic_cast<IScriptLight*>(light)) {
            p.light = light;
            l->SwitchLightOn();
        } else if (light) {
            ProjectileWorld().ReturnLight(light);
        }
    }
}

CProjectile* CProjectileManager::LaunchAimed(const Vec4& start, CEntity* owner, const CDamageDesc& hit,
                                             const Vec4& target, float speed, float range, bool withLight,
                                             float gravityFactor) {
    ZORVA_ASSERT_MAIN_THREAD();
    // Written as a negated comparison so that NaN is refused too.
    if (!(speed > 0.0f) || !(range > 0.0f)) {
        ObjectLog().Error("Projectiles: a spit of speed %.2f and range %.2f is refused\n", double(speed),
                          double(range));
        return nullptr;
    }
    const Vec4 delta = {target.x - start.x, target.y - start.y, target.z - start.z, 0};
    const float l = Length3(delta);
    if (!(l > 0.0f)) {
        ObjectLog().Error("Projectiles: a spit aimed at its own start is refused\n");
        return nullptr;
    }
    CProjectile* p = Allocate();
    if (!p) return nullptr;
    const Vec4 n = Vec4Scale(delta, 1.0f / l);
    // Straight up would be parallel to the usual up vector, so z takes its place. Straight down is
    // not caught here and relies on the fallback axis in FrameFrom.
    const bool upwards =
        std::fabs(n.x) <= 0.00001f && std::fabs(n.y - 1.0f) <= 0.00001f && std::fabs(n.z) <= 0.00001f;
    const Vec4 up = upwards ? Vec4{0, 0, 1, 0} : Vec4{0, 1, 0, 0};
    p->kind = CProjectile::kAimed;
    p->control = CProjectile::kAimedControl;
    p->behavior = CProjectile::kLaunchBehavior;
    p->velocity = Vec4Scale(n, speed);
    // Range is turned into time: 20 at speed 10 lives 2 seconds, however far gravity bends the
    // path.
    p->lifetime = range / speed;
    p->gravityFactor = gravityFactor;
    Launch(*p, owner, hit, FrameFrom(n, up, start), withLight);
    return p;
}

CProjectile* CProjectileManager::LaunchDrop(CEntity* owner, const CDamageDesc& hit, const Vec4& position,
                                            bool withLight) {
    ZORVA_ASSERT_MAIN_THREAD();
    CProjectile* p = Allocate();
    if (!p) return nullptr;
    p->kind = CProjectile::kDrop;
    p->control = CProjectile::kDropControl;
    p->behavior = CProjectile::kLaunchBehavior;
    p->velocity = {0, -10, 0, 0};
    p->lifetime = 30.0f;
    p->gravityFactor = 1.0f;
    // The second effect is only created here; UpdateVisuals starts it once the drop has landed.
    if (IProjectileLauncher* launcher = LauncherOf(owner))
        if (const CFxResource* fx = launcher->SpitDropFx()) ProjectileWorld().CreateFx(*fx, p->dropFx);
    Launch(*p, owner, hit, FrameFrom({0, 1, 0, 0}, {0, 0, 1, 0}, position), withLight);
    return p;
}

// The record must be in the list. An end without a neighbour moves head_ or tail_ instead, and
// clearing inUse lets Allocate hand the record out again.
void CProjectileManager::Unlink(CProjectile& p) {
    (p.prev ? p.prev->next : head_) = p.next;
    (p.next ? p.next->prev : tail_) = p.prev;
    p.prev = p.next = nullptr;
    p.inUse = 0;
    --live_;
}

void CProjectileManager::RemoveOwner(CEntity* owner) {
    ZORVA_ASSERT_MAIN_THREAD();
    for (CProjectile* p = head_; p;) {
        CProjectile* next = p->next;
        if (p->owner == owner) {
            p->Finish();
            Unlink(*p);
        }
        p = next;
    }
}

void CProjectileManager::Update() {
    ZORVA_ASSERT_MAIN_THREAD();
    for (CProjectile* p = head_; p;) {
        // Saved before the step, because Unlink clears the link.
        CProjectile* next = p->next;
        p->UpdateSteps();
        if (p->IsFinished()) {
            p->Finish();
            Unlink(*p);
        }
        p = next;
    }
}
