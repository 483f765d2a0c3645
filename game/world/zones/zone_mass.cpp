// What a zone weighs: the bodies its box overlaps in the physics manager's world, and the small shape and
// sphere helpers of the zone volumes.
#include <algorithm>
#include <vector>

#include "engine/physics/controllers/phys_controller.h"
#include "engine/physics/kit/kit_convert.h"
#include "engine/physics/kit/phys_primitive.h"
#include "engine/physics/queries/phys_query.h"
#include "game/world/zones/zone.h"

int32_t VolumeKind(const ZoneVolume& volume) {
    if (volume.radius == 0.0f) return 2;
    return volume.length != 0.0f ? 1 : 0;
}

void MakeBoxShape(oxPhysPrimitive& primitive, float sizeX, float sizeY, float sizeZ, float radiusHint) {
    const float half = 0.5f * std::min(sizeX, std::min(sizeY, sizeZ));
    const float radius = radiusHint < half ? radiusHint : half * 0.5f;
    primitive.type = oxPhysPrimitive::kBox;
    primitive.radius = radius;
    primitive.halfExtents = {0.5f * sizeX - radius, 0.5f * sizeY - radius, 0.5f * sizeZ - radius, 0.0f};
}

namespace {

float DistanceSquared(const Vec4& a, const Vec4& b) {
    const float dx = a.x - b.x, dy = a.y - b.y, dz = a.z - b.z;
    return dx * dx + dy * dy + dz * dz;
}

}  // namespace

bool SphereContains(const Sphere& sphere, const Vec4& point, float margin) {
    const float reach = sphere.radius + margin;
    return DistanceSquared(point, sphere.centre) <= reach * reach;
}

bool SphereContainsInside(const Sphere& sphere, const Vec4& point, float margin) {
    if (margin >= sphere.radius) return false;
    const float reach = sphere.radius - margin;
    return DistanceSquared(point, sphere.centre) <= reach * reach;
}

float CZone::GetMassInside() const {
    if (!IsActive() || !oxPhysController::ManagerWorld()) return 0.0f;
    oxPhysPrimitive box;
    box.type = oxPhysPrimitive::kBox;
    box.radius = 0.0f;
    box.halfExtents = {0.5f * (boxMax.x - boxMin.x), 0.5f * (boxMax.y - boxMin.y),
                       0.5f * (boxMax.z - boxMin.z), 0.0f};
    if (!(box.halfExtents.x > 0.0f && box.halfExtents.y > 0.0f && box.halfExtents.z > 0.0f) ||
        !box.CreateShape() || !box.shape)
        return 0.0f;
    // Tested points are taken into the zone by the attached transform; the box's centre goes the other way.
    Vec4 centre = {0.5f * (boxMin.x + boxMax.x), 0.5f * (boxMin.y + boxMax.y), 0.5f * (boxMin.z + boxMax.z),
                   1.0f};
    Mat44 back = kMat44Identity;
    if (attached_ && Mat44Inverse(attachedMatrix_, back)) centre = Vec4MulMat44(centre, back);
    Mat44 at = kMat44Identity;
    at.r[3] = {centre.x, centre.y, centre.z, 1.0f};

    CPhysicsCastQuery query;
    query.SetShape(box.shape);
    query.SetTransform(at);
    query.length = 0.0f;
    float mass = 0.0f;
    // A body reaches the lists once per touching part, and a still query sees it in both lists.
    std::vector<const void*> counted;
    auto firstTime = [&counted](const void* key) {
        if (!key || std::find(counted.begin(), counted.end(), key) != counted.end()) return false;
        counted.push_back(key);
        return true;
    };
    auto add = [&](const CPhysicsHitOwner& owner) {
        if (owner.controller && owner.controller->IsType(kPhysKindCharacter)) {
            if (firstTime(owner.controller)) mass += owner.controller->GetMass();
            return;
        }
        const kit::Body* body = owner.rigidBody;
        if (firstTime(body) && body->GetMotionType() != kit::kMotionFixed) mass += body->GetMass();
    };
    if (query.Run(nullptr, 0))
        for (int32_t i = 0; i < query.HitCount(); ++i)
            add(query.GetHit(i)->owner);
    // Characters walk as shape phantoms, which the body queries do not see.
    std::vector<kit::Phantom*> phantoms;
    oxPhysController::ManagerWorld()->GetOverlappingPhantoms(*box.shape, PhysToKit(at), phantoms);
    for (kit::Phantom* phantom : phantoms) {
        CPhysicsHitOwner owner;
        ResolveCollidableOwner(phantom, 0, centre, owner);
        add(owner);
    }
    query.SetShape(nullptr);
    box.ReleaseShape();
    return mass;
}
