/*
 * Answers the climb probe's casts from the physics world. Sweep and Ray follow the same path:
 * refuse unusable end points, set up a query on the climb layer, take the closest hit that filter_
 * accepts and let FillHit translate it into a CClimbHit. The filter is set once in the constructor
 * for one character, so an instance serves that character only. A cast that returns false leaves
 * the caller's hit untouched.
 */
#include <cmath>

#include "compat/physics/kit.h"
#include "engine/physics/oxphys.h"
#include "game/characters/character/climb/climb_probe.h"
#include "game/core/debug/debug_draw.h"
#include "game/physics/manager/collision_filter.h"

namespace {

// What the game's character collisions take: the world's fixed bodies, the moving ones and characters.
constexpr uint32_t kClimbFilterFlags = kPhysFilterStatic | kPhysFilterDynamic | kPhysFilterCharacter;

}  // namespace

CPhysicsClimbWorld::CPhysicsClimbWorld(const void* character) {
    filter_.flags = kClimbFilterFlags;
    filter_.except = character;
}

void CPhysicsClimbWorld::FillHit(const CQueryResult& result, CClimbHit* hit) const {
    // A null hit is allowed, for a caller who needs only the yes or no.
    if (!hit) return;
    hit->point = {result.position.x, result.position.y, result.position.z, 1.0f};
    hit->normal = result.normal;
    const uint32_t surface = result.owner.surface;
    // The no-surface value is not an index into the material table, so it is caught before the
    // lookup. Such a hit gets flags of 0 and is therefore never forbidden for climbing.
    hit->materialFlags = surface == kPhysNoSurface ? 0 : CPhysicsMaterialTable::GetMaterialFlags(surface);
    // Without the hook no hit is marked as a table, and the probe then treats tables as ordinary
    // obstacles.
    hit->table = CClimbCastFilter::s_IsTable && CClimbCastFilter::s_IsTable(result.owner) ? 1 : 0;
}

bool CPhysicsClimbWorld::Sweep(const CClimbShape& shape, const Mat44& orientation, const Vec4& from,
                               const Vec4& to, CClimbHit* hit) {
    if (!PhysQueryPointsUsable("climb probe", from, to)) return false;
    // A half length of 0 would put both capsule ends on one point, so a sphere is made instead.
    kit::Shape* made =
        shape.halfLength > 0.0f
            ? kit::CreateCapsule({0, shape.halfLength, 0, 0}, {0, -shape.halfLength, 0, 0}, shape.radius)
            : kit::CreateSphere(shape.radius);
    if (!made) return false;
    CPhysicsCastQuery query;
    query.SetShape(made);
    made->RemoveReference();  // the query holds it
    // Only the rotation of the orientation is used; its translation row is replaced by the start
    // point.
    Mat44 start = orientation;
    start.r[3] = {from.x, from.y, from.z, 1.0f};
    query.SetDirectionTo(start, {to.x, to.y, to.z, 1.0f});
    query.layer = kClimbCastLayer;
    CQueryResult result;
    if (!query.GetClosestHit(&filter_, &result, 0)) return false;
    FillHit(result, hit);
    return true;
}

bool CPhysicsClimbWorld::Ray(const Vec4& from, const Vec4& to, CClimbHit* hit) {
    if (!PhysQueryPointsUsable("climb probe", from, to)) return false;
    CPhysicsRay ray;
    const Vec4 d = {to.x - from.x, to.y - from.y, to.z - from.z, 0.0f};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    // Refuses a ray between identical points before the division by its length below.
    if (!(length > 0.0f)) return false;
    ray.origin = {from.x, from.y, from.z, 1.0f};
    ray.direction = {d.x / length, d.y / length, d.z / length, 0.0f};
    ray.length = length;
    ray.layer = kClimbCastLayer;
    CQueryResult result;
    if (!ray.Cast(&result, &filter_)) return false;
    FillHit(result, hit);
    return true;
}

void CPhysicsClimbWorld::DebugText(const char* text) {
    g_oxPhys.Message("%s\n", text);
}

void CPhysicsClimbWorld::DebugSphere(const Vec4& position, uint32_t colour, float radius) {
    DrawDebugSphere(position, colour, radius);
}
