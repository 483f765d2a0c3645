/*
 * Simulates small drops shed by fighters: each flies under gravity, may pull a ribbon along, may
 * leave a decal where it lands, and goes back to a fixed pool. Drops are taken from
 * `g_NpcDropPool` by `AddDrop` and linked into a list, and `UpdateDrops` moves them and removes
 * the finished ones. The pool must be created before the first drop can be added. Rays and decals
 * go through a replaceable world object, by default the decal system's own.
 */
#include "game/npc/drops/npc_drops.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "engine/platform/math/gameplay_math.h"
#include "game/effects/decals/decal_manager.h"
#include "game/effects/decals/decal_world.h"
#include "game/effects/ribbons/ribbons.h"
#include "game/objects/registry/object_host.h"

CNpcDropPool g_NpcDropPool;
CNpcDropList g_NpcDropList;

namespace {

CNpcDropWorld s_defaultWorld;
// Not null at any time: `SetNpcDropWorld` puts the default back when given null, so the callers
// use it unchecked.
CNpcDropWorld* s_world = &s_defaultWorld;
bool s_log = false;  // [Debug] "LogNpcDrops"

// A draw in [0, 1] from the game's 15-bit generator.
float Unit() {
    return float(Rand15()) / 32767.0f;
}

// Only forgets the ribbon pointer; a ribbon still held must be let go before, as `RemoveDrop`
// does.
void ResetDrop(CNpcDrop& drop) {
    drop.m_LifeTime = 1.0f;
    drop.m_Spare[0] = drop.m_Spare[1] = drop.m_Spare[2] = 0.0f;
    drop.m_Position = drop.m_Velocity = kVec4Zero;
    drop.m_Gravity = drop.m_FreeTime = 0.0f;
    drop.m_Flags = 0;
    drop.m_Ribbon = nullptr;
    drop.m_DecalId = 0;
    drop.m_Thrower.Reset();
    drop.m_Target.Reset();
    drop.m_Hit = CDamageDesc();
    drop.m_Next = drop.m_Prev = nullptr;
}

// The ribbon finishes on its own: it is released and goes once its points have aged away.
void LetRibbonGo(CNpcDrop& drop) {
    if (drop.m_Ribbon) drop.m_Ribbon->autoRelease = 1;
    drop.m_Ribbon = nullptr;
}

// The order matters: the links are mended before `ResetDrop` wipes them, and the reset comes
// before `Give`, which reuses `m_Next` for the free list. A loop over the list must therefore read
// `m_Next` before calling this.
void RemoveDrop(CNpcDropList& list, CNpcDrop* drop) {
    LetRibbonGo(*drop);
    if (drop->m_Prev)
        drop->m_Prev->m_Next = drop->m_Next;
    else
        list.head = drop->m_Next;
    if (drop->m_Next)
        drop->m_Next->m_Prev = drop->m_Prev;
    else
        list.tail = drop->m_Prev;
    --list.count;
    ResetDrop(*drop);
    g_NpcDropPool.Give(drop);
}

// Moves the drop and returns true on contact, with `point` and `normal` filled. While `m_FreeTime`
// is not zero the drop flies straight, without gravity.
bool StepWithContact(CNpcDrop& drop, float dt, Vec4& point, Vec4& normal) {
    const Vec4 prev = drop.m_Position;
    Vec4& p = drop.m_Position;
    Vec4& v = drop.m_Velocity;
    p.x += v.x * dt;
    p.y += v.y * dt;
    p.z += v.z * dt;
    if (drop.m_FreeTime == 0.0f) p.y += 0.5f * drop.m_Gravity * dt * dt;
    if ((drop.m_Flags & CNpcDrop::kCollide) && Collision(drop, prev, point, normal)) {
        // Rests the drop 0.001 off the surface, so that the next ray does not start on it.
        p = {point.x + normal.x * 0.001f, point.y + normal.y * 0.001f, point.z + normal.z * 0.001f, p.w};
        // Damped along the normal's axes: more than cancelled on an axis-aligned normal.
        v.x -= 1.2f * normal.x * normal.x * v.x;
        v.y -= 1.2f * normal.y * normal.y * v.y;
        v.z -= 1.2f * normal.z * normal.z * v.z;
        const float speed = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        if (speed > 0.001f) {
            // Friction takes 50 units/s off the speed per second, whatever the speed. With dt
            // 0.02, a speed of 4 gives k = 0.25 and drops to 3.
            const float k = 50.0f * dt / speed;
            const Vec4 before = v;
            v.x -= v.x * k;
            v.y -= v.y * k;
            v.z -= v.z * k;
            // A k above 1 would turn the drop around: at speed 0.5 and dt 0.02, k is 2 and v
            // becomes -v. Components that changed sign are set to zero, so friction stops the drop
            // instead.
            if ((before.x > 0.0f) != (v.x > 0.0f) && before.x != 0.0f) v.x = 0.0f;
            if ((before.y > 0.0f) != (v.y > 0.0f) && before.y != 0.0f) v.y = 0.0f;
            if ((before.z > 0.0f) != (v.z > 0.0f) && before.z != 0.0f) v.z = 0.0f;
        }
        // On a level floor, normal (0, 1, 0), all three terms are zero and the drop gains no
        // downward speed.
        if (drop.m_FreeTime == 0.0f) {
            const float g = drop.m_Gravity * dt;
            v.x += g * (0.0f - normal.x);
            v.y += g * (1.0f - normal.y);
            v.z += g * (0.0f - normal.z);
        }
        return true;
    }
    if (drop.m_FreeTime == 0.0f) v.y += drop.m_Gravity * dt;
    return false;
}

void UpdateDrop(CNpcDrop& drop, float dt) {
    Vec4 point = kVec4Zero, normal = {0, 1, 0, 0};
    if (StepWithContact(drop, dt, point, normal)) {
        if (!(drop.m_Flags & CNpcDrop::kImpactHandled) && (drop.m_Flags & CNpcDrop::kDecalAtImpact) &&
            drop.m_DecalId != 0) {
            // One draw in ten or so makes a large decal of 0.5, the others one between 0.05 and
            // 0.2.
            const float size = Rand15() % 100 < 10 ? 0.5f : 0.05f + 0.15f * Unit();
            const bool placed = s_world->AddDecal(drop.m_DecalId, point, normal, size);
            if (s_log)
                ObjectLog().Message("NPC drop decal %d at (%.2f, %.2f, %.2f)\n",
                                    placed ? int32_t(drop.m_DecalId) : 0, point.x, point.y, point.z);
        }
        // The first contact ends the drop, with or without a decal; `UpdateDrops` removes it in
        // the same call.
        drop.m_Flags |= CNpcDrop::kImpactHandled | CNpcDrop::kFinished;
    }
    // Pushed on the contact step too, so that the trail reaches the surface.
    if (drop.m_Ribbon)
        drop.m_Ribbon->PushPosition({drop.m_Position.x, drop.m_Position.y, drop.m_Position.z, 0.0f});
    // Clamped to exactly 0, because `StepWithContact` compares with 0.0f to switch gravity on.
    if (drop.m_FreeTime > 0.0f) drop.m_FreeTime = std::max(0.0f, drop.m_FreeTime - dt);
    drop.m_LifeTime -= dt;
    if (drop.m_LifeTime <= 0.0f) drop.m_Flags |= CNpcDrop::kFinished;
}

}  // namespace

bool CNpcDropWorld::CastRay(const Vec4& from, const Vec4& to, Vec4& point, Vec4& normal) {
    const Vec4 d = {to.x - from.x, to.y - from.y, to.z - from.z, 0.0f};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Written this way round so that a NaN length is refused as well as a zero one, before the
    // division below.
    if (!(length > 0.0f)) return false;
    DecalRay ray;
    ray.origin = {from.x, from.y, from.z, 1.0f};
    ray.direction = {d.x / length, d.y / length, d.z / length, 0.0f};
    ray.length = length;
    ray.rayLayer = 7;
    ray.filterLayer = 15;
    DecalHit hit;
    if (!DecalWorld().CastRay(ray, hit)) return false;
    point = hit.position;
    normal = hit.normal;
    return true;
}

bool CNpcDropWorld::AddDecal(uint32_t type, const Vec4& point, const Vec4& normal, float size) {
    // The decal's own ray finds the surface again from 10 cm above it, along the normal.
    DecalHitRequest request;
    request.origin = {point.x + normal.x * 0.1f, point.y + normal.y * 0.1f, point.z + normal.z * 0.1f, 1.0f};
    request.direction = {-normal.x, -normal.y, -normal.z, 0.0f};
    // Starting 0.1 in front of the surface, the ray ends 0.1 behind it.
    request.length = 0.2f;
    request.layer = 15;
    request.overrides[0] = request.overrides[1] = request.overrides[2] = size;
    request.decalType = type;
    return g_DecalManager.TryAddDecal(request) != nullptr;
}

void SetNpcDropLogging(bool on) {
    s_log = on;
}

// The pointer is kept, not the object: the world must outlive its use here or be replaced first.
void SetNpcDropWorld(CNpcDropWorld* world) {
    s_world = world ? world : &s_defaultWorld;
}

bool CNpcDropPool::Create(int32_t capacity) {
    // The old drops go first, so a failed call leaves an empty pool from which `Take` returns
    // null.
    Destroy();
    if (capacity <= 0) {
        ObjectLog().Error("NPC drops: %d drops is no pool, no drop is shed\n", capacity);
        return false;
    }
    drops_ = new (std::nothrow) CNpcDrop[static_cast<size_t>(capacity)];
    if (!drops_) {
        ObjectLog().Error("NPC drops: no memory for %d drops, no drop is shed\n", capacity);
        return false;
    }
    capacity_ = capacity;
    used_ = 0;
    free_ = nullptr;
    // Linked from the back, so that drops are first handed out in array order: with capacity 3 the
    // free list reads 0, 1, 2.
    for (int32_t i = capacity - 1; i >= 0; --i) {
        drops_[i].m_Next = free_;
        free_ = &drops_[i];
    }
    return true;
}

// Lists are not touched: they must be emptied before, or they would point into freed memory.
void CNpcDropPool::Destroy() {
    if (drops_)
        for (int32_t i = 0; i < capacity_; ++i) {
            drops_[i].m_Thrower.Reset();
            drops_[i].m_Target.Reset();
        }
    delete[] drops_;
    drops_ = free_ = nullptr;
    capacity_ = used_ = 0;
}

CNpcDrop* CNpcDropPool::Take() {
    if (used_ >= capacity_ || !free_) return nullptr;
    CNpcDrop* drop = free_;
    free_ = drop->m_Next;
    // Also clears the free list link still in `m_Next`, after `free_` has moved past it.
    ResetDrop(*drop);
    ++used_;
    return drop;
}

// Expects a drop from `Take`, already unlinked and returned once; a second return would put it on
// the free list twice and lower `used_` again. The last drop returned is the next one taken.
void CNpcDropPool::Give(CNpcDrop* drop) {
    if (!drop) return;
    drop->m_Prev = nullptr;
    drop->m_Next = free_;
    free_ = drop;
    --used_;
}

// Null when the pool is exhausted; no older drop is evicted. The new drop has a life of 1 second
// and no flags, so it passes through surfaces until the caller sets `kCollide`.
CNpcDrop* AddDrop(CNpcDropList& list) {
    CNpcDrop* drop = g_NpcDropPool.Take();
    if (!drop) return nullptr;
    drop->m_Prev = list.tail;
    if (list.tail)
        list.tail->m_Next = drop;
    else
        list.head = drop;
    list.tail = drop;
    ++list.count;
    return drop;
}

void SetRibbon(CNpcDrop& drop, const CRibbonDesc* ribbonType) {
    LetRibbonGo(drop);
    if (ribbonType) drop.m_Ribbon = CRibbonManager::CreateRibbon(ribbonType);
}

// Destroys the ribbons of a type at once. The drops in the list lose their pointers first, then
// the manager's ribbons are searched for those already let go, which no drop refers to any more.
void ForgetRibbonType(CNpcDropList& list, const CRibbonDesc* ribbonType) {
    if (!ribbonType) return;
    for (CNpcDrop* drop = list.head; drop; drop = drop->m_Next)
        if (drop->m_Ribbon && drop->m_Ribbon->Desc() == ribbonType) {
            CRibbonManager::DestroyRibbon(drop->m_Ribbon);
            drop->m_Ribbon = nullptr;
        }
    for (CRibbon* ribbon = CRibbonManager::FirstRibbon(); ribbon;) {
        CRibbon* next = ribbon->nextRibbon;
        if (ribbon->Desc() == ribbonType) CRibbonManager::DestroyRibbon(ribbon);
        ribbon = next;
    }
}

// Motion alone: life time, free time, ribbon and decal stay untouched, as `UpdateDrop` handles
// those.
bool Step(CNpcDrop& drop, float dt) {
    Vec4 point, normal;
    return StepWithContact(drop, dt, point, normal);
}

bool Collision(const CNpcDrop& drop, const Vec4& prev, Vec4& point, Vec4& normal) {
    const Vec4& p = drop.m_Position;
    // `m_Position` is already the new position here. A drop that moved at most 0.00001 on each
    // axis costs no ray and reports no contact.
    if (std::fabs(p.x - prev.x) <= 0.00001f && std::fabs(p.y - prev.y) <= 0.00001f &&
        std::fabs(p.z - prev.z) <= 0.00001f)
        return false;
    // No thrower strikes with its drops yet: every drop's ray is the world's.
    return s_world->CastRay(prev, p, point, normal);
}

void UpdateDrops(CNpcDropList& list, float dt) {
    const int32_t before = list.count;
    for (CNpcDrop* drop = list.head; drop; drop = drop->m_Next)
        UpdateDrop(*drop, dt);
    // A second pass, once every drop has moved; `next` is read first because removal resets the
    // links.
    for (CNpcDrop* drop = list.head; drop;) {
        CNpcDrop* next = drop->m_Next;
        if (drop->m_Flags & CNpcDrop::kFinished) RemoveDrop(list, drop);
        drop = next;
    }
    if (s_log && before > 0 && list.count != before)
        ObjectLog().Message("NPC drops: %d in use\n", g_NpcDropPool.Used());
}

void ClearDrops(CNpcDropList& list) {
    while (list.head)
        RemoveDrop(list, list.head);
}

bool CreateNpcDropPool(int32_t capacity) {
    ClearDrops(g_NpcDropList);
    // Drops still counted after the clearing are held outside `g_NpcDropList`; replacing the
    // storage would leave their holders with dangling pointers.
    if (g_NpcDropPool.Used() != 0) {
        ObjectLog().Error("NPC drops: %d drops still in use, the pool keeps its %d\n", g_NpcDropPool.Used(),
                          g_NpcDropPool.Capacity());
        return false;
    }
    return g_NpcDropPool.Create(capacity);
}
