/*
 * Answers whether an entity's collision volume can move between two frames, and where a shape must
 * go to stop penetrating its surroundings. For a move, the entity's controller is reduced to one
 * shape, that shape is swept, and the hits go through a chain of exemptions: own body, shallow
 * contact, small body, ground. A hit that no exemption lets pass blocks the move. For a
 * penetration, the contacts found at a standing frame become planes, and the surface solver turns
 * those into a displacement. Both paths collect their contacts with a CPhysicsCastQuery.
 */
#include "game/physics/manager/placement_queries.h"

#include <algorithm>
#include <cmath>

#include "engine/physics/controllers/phys_character.h"
#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/physics/kit/kit_convert.h"
#include "engine/physics/kit/phys_primitive.h"
#include "game/core/config/game_config.h"
#include "game/objects/entities/entity.h"
#include "game/objects/hashes.h"
#include "game/physics/character/character_controller.h"
#include "game/physics/data/body_bank.h"
#include "game/physics/manager/physics_manager.h"

namespace {

constexpr float kBoxMargin = 0.05f;
// For a unit normal this is the cosine of about 31 degrees, so a surface tilted further than that
// from the horizontal is not ground.
constexpr float kGroundNormalY = 0.86f;
constexpr float kClimbableLift = 0.15f;
constexpr float kDeepPenetration = 0.05f;

float Dot3(const Vec4& a, const Vec4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
float Dot4(const Vec4& a, const Vec4& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w;
}

// The box of every body of a pure-dynamics controller; false when none has a shape.
bool BodiesBox(const oxPhysControllerPureDyn& controller, Aabb& box) {
    // The first usable body overwrites the box and later ones widen it, so the caller need not
    // initialise it. Null bodies and bodies without a bounding box are skipped; when none is
    // usable the box keeps its old content.
    bool any = false;
    for (kit::Body* body : controller.Bodies()) {
        Aabb one;
        if (!body || !PhysObjectBoundingBox(*body, one)) continue;
        if (!any) {
            box = one;
            any = true;
            continue;
        }
        box.min = {std::min(box.min.x, one.min.x), std::min(box.min.y, one.min.y),
                   std::min(box.min.z, one.min.z), 1};
        box.max = {std::max(box.max.x, one.max.x), std::max(box.max.y, one.max.y),
                   std::max(box.max.z, one.max.z), 1};
    }
    return any;
}

// What the query sweeps: the shape, its height, and the offset of its centre from the frames' origin.
struct SweptVolume {
    kit::Shape* shape = nullptr;
    float height = 0.0f;
    Vec4 offset{0, 0, 0, 0};
    oxPhysPrimitive box;  // owns the shape of a pure-dynamics controller's box
    bool ownsBox = false;
};

// Fills the volume from the controller's kind: a character lends the shape of its active phantom,
// a pure-dynamics controller gets a new box around its bodies. Any other kind, or a controller
// without a shape, gives false with nothing for the caller to release.
bool MakeVolume(oxPhysController& controller, const Mat44& from, SweptVolume& volume) {
    if (controller.GetType() == kPhysKindCharacter) {
        auto& character = static_cast<oxPhysControllerCharacter&>(controller);
        kit::Phantom* phantom = character.GetActivePhantom();
        volume.shape = phantom ? phantom->GetShape() : nullptr;
        if (!volume.shape) return false;
        CPhysicsCastQuery measure;
        measure.SetShape(volume.shape);
        volume.height = measure.GetShapeHeight();
        // The shape's origin is at the feet: the sweep starts half its height up the frame.
        volume.offset = Vec4Scale(from.r[1], volume.height * 0.5f);
        volume.offset.w = 0;
        return true;
    }
    if (controller.GetType() != kPhysKindRigid) return false;
    auto& dynamics = static_cast<oxPhysControllerPureDyn&>(controller);
    Aabb box;
    if (!BodiesBox(dynamics, box)) return false;
    const Vec4 size{std::fabs(box.max.x - box.min.x), std::fabs(box.max.y - box.min.y),
                    std::fabs(box.max.z - box.min.z), 0};
    const float smallest = std::min({size.x, size.y, size.z});
    // The half extents shrink by the margin and the radius adds it back, so the margin must stay
    // below half the smallest side. A smallest side of 0.4 takes 0.05 and leaves a half extent of
    // 0.15; a side of 0.08 takes a quarter, 0.02, and leaves 0.02 instead of a negative extent.
    const float margin = smallest * 0.5f <= kBoxMargin ? smallest * 0.25f : kBoxMargin;
    volume.box.type = oxPhysPrimitive::kBox;
    volume.box.mass = 0;
    volume.box.halfExtents = {size.x * 0.5f - margin, size.y * 0.5f - margin, size.z * 0.5f - margin, 0};
    volume.box.radius = margin;
    if (!volume.box.CreateShape() || !volume.box.shape) return false;
    // Set only for a shape created here, so the caller releases the box but leaves a phantom's
    // shape alone.
    volume.ownsBox = true;
    volume.shape = volume.box.shape;
    volume.height = size.y;
    // The box lies where the bodies are relative to the controller's frame.
    Mat44 current;
    controller.GetTransform(current);
    const Vec4 centre{(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f,
                      (box.min.z + box.max.z) * 0.5f, 1};
    // The offset is measured at the controller's current frame, not at `from`; the query adds the
    // same vector to both ends of the sweep.
    volume.offset = Vec4Sub(centre, current.r[3]);
    volume.offset.w = 0;
    return true;
}

bool IsOwnHit(const CEntity& entity, const oxPhysController* hit) {
    return hit && (hit == entity.body || hit->ownerEntity == &entity);
}

// Whether a minimum blocking size lets a pure-dynamics hit pass.
bool SmallEnoughToIgnore(const CQueryResult& hit, const CPhysPlacementOptions& options) {
    const oxPhysController* controller = hit.owner.controller;
    if (!(options.minBlockingSize > 0.0f) || !controller || controller->GetType() != kPhysKindRigid)
        return false;
    const auto& dynamics = static_cast<const oxPhysControllerPureDyn&>(*controller);
    if (options.useBodyNames) {
        if (!hit.owner.bodyHash) return false;
        return dynamics.BodyOf(hit.owner.bodyHash) != nullptr;
    }
    Aabb box;
    if (!BodiesBox(dynamics, box)) return false;
    const Vec4 d = Vec4Sub(box.max, box.min);
    // The size compared is the diagonal of the box around all the bodies: 0.3 by 0.4 by 1.2 gives
    // 1.3, which passes under a minimum of 1.5 but blocks under a minimum of 1.3.
    return std::sqrt(Dot4(d, d)) < options.minBlockingSize;
}

// A vehicle that blocks a character judged over every hit: the character's controller stops seeing the
// vehicle's root body, so the character can get clear of a vehicle it was caught in.
void IgnoreBlockingVehicle(CEntity& entity, oxPhysController* hit) {
    if (!hit || !PhysControllerPassesType(hit, 0)) return;
    const auto* owner = static_cast<const CEntity*>(hit->ownerEntity);
    if (!owner || !owner->FindComponentByTag(MakeClassCode("AVHC"))) return;
    if (auto* character = dynamic_cast<CCharacterPhysController*>(entity.body)) character->IgnoreBody(hit, 0);
}

// The ground test: a character's own controller judges what it can stand on; for other volumes a surface
// facing up is ground when it lifts the volume less than a step it can climb.
bool IsGroundHit(const CEntity& entity, const CQueryResult& hit, float bottom, float height) {
    if (const auto* character = dynamic_cast<const CCharacterPhysController*>(entity.body))
        return character->AcceptsAsGround(hit.normal);
    // With a height of 1.8 the contact must lie less than 0.27 above the volume's bottom.
    return hit.normal.y >= kGroundNormalY && hit.position.y - bottom < kClimbableLift * height;
}

}  // namespace

uint8_t PhysPrimitiveOverlapQuery(CEntity* entity, const Mat44& from, const Mat44& to, uint32_t layer,
                                  uint32_t filterInfo, CPhysicsFlagFilter* filter,
                                  const CPhysPlacementOptions& options, uint8_t reportAll) {
    if (!entity || !entity->body) return 0;
    SweptVolume volume;
    if (!MakeVolume(*entity->body, from, volume)) return 0;

    CPhysicsCastQuery query;
    query.SetShape(volume.shape);
    query.layer = layer;
    query.filterInfo = filter ? filterInfo | 3u : filterInfo;
    Mat44 start = from;
    start.r[3] = Vec4Add(from.r[3], volume.offset);
    // Only the translation of `to` counts: the volume keeps the rotation of `from` along the whole
    // sweep.
    query.SetDirectionTo(start, Vec4Add(to.r[3], volume.offset));
    query.Run(filter, 0);

    uint8_t result = 1;
    // The offset placed the start at the volume's centre, so half the height below it is the
    // bottom that the ground test measures from.
    const float bottom = start.r[3].y - volume.height * 0.5f;
    for (int32_t i = 0; i < query.HitCount(); ++i) {
        const CQueryResult& hit = *query.GetHit(i);
        if (IsOwnHit(*entity, hit.owner.controller)) continue;
        // Negative values are penetrations. With a minimum of 0.02, a value of -0.01 is let pass
        // and -0.03 goes on to the next tests; a contact at zero or a positive distance is not
        // exempted here.
        if (options.minPenetration > 0.0f && hit.value < 0.0f && -hit.value < options.minPenetration)
            continue;
        if (SmallEnoughToIgnore(hit, options)) continue;
        if (options.groundTest && IsGroundHit(*entity, hit, bottom, volume.height)) continue;
        result = 0;
        // Once one hit blocks, the answer cannot change back; the loop goes on only for the
        // vehicles that later hits may add to the ignore list.
        if (!reportAll) break;
        IgnoreBlockingVehicle(*entity, hit.owner.controller);
    }
    if (volume.ownsBox) volume.box.ReleaseShape();
    return result;
}

std::vector<kit::SurfaceConstraint> BuildPenetrationPlanes(const CQueryResult* hits, int32_t count,
                                                           const Vec4& origin, float subStepRate) {
    // The two lists run in parallel: a contact dropped as a duplicate adds to neither, so an index
    // always pairs a normal with its own distance.
    std::vector<Vec4> normals;
    std::vector<float> distances;
    for (int32_t i = 0; i < count && int32_t(normals.size()) < kPenetrationMaxContacts; ++i) {
        Vec4 normal = hits[i].normal;
        if (i > 0) {
            // The flip comes before the duplicate test, so two contacts on the same face with
            // opposite normals are compared after both face the origin.
            if (Dot4(normal, Vec4Sub(hits[i].position, origin)) >= 0.001f) normal = Vec4Scale(normal, -1.0f);
            bool same = false;
            for (const Vec4& kept : normals)
                if (Dot3(kept, normal) >= kPenetrationSameNormal) same = true;
            if (same) continue;
        }
        normals.push_back(normal);
        distances.push_back(hits[i].value);
    }
    std::vector<kit::SurfaceConstraint> planes;
    planes.reserve(normals.size() + 2);
    for (size_t i = 0; i < normals.size(); ++i) {
        const Vec4& n = normals[i];
        const float p = std::max(0.0f, -distances[i]);
        kit::SurfaceConstraint plane;
        plane.plane = {n.x, n.y, n.z, -p};
        plane.velocity = {0, 0, 0, 0};
        // A depth of 0.1 at 60 sub-steps a second becomes a speed of 6 along the normal, which
        // covers 0.1 in one step of 1/60. A depth of exactly 0.05 still uses the offset.
        if (-p < -kDeepPenetration) {
            plane.plane.w = 0;
            plane.velocity = {n.x * p * subStepRate, n.y * p * subStepRate, n.z * p * subStepRate, 0};
        }
        plane.dynamicFriction = 1.0f;
        plane.priority = 0;
        planes.push_back(plane);
    }
    for (float y : {1.0f, -1.0f}) {
        kit::SurfaceConstraint plane;
        plane.plane = {0, y, 0, 0};
        plane.velocity = {0, 0, 0, 0};
        plane.dynamicFriction = 1.0f;
        plane.priority = 2;
        planes.push_back(plane);
    }
    return planes;
}

void PhysResolvePenetration(kit::Shape* shape, const Mat44& frame, uint32_t layer,
                            const CPhysicsHitFilter* filter, Vec4& out) {
    if (!shape) return;
    CPhysicsCastQuery query;
    query.SetShape(shape);
    query.layer = layer;
    // Start and end are the same point, so the query reports what the shape touches where it
    // stands.
    query.SetDirectionTo(frame, frame.r[3]);
    if (!query.Run(filter, CPhysicsCastQuery::kSort)) return;
    std::vector<CQueryResult> hits;
    for (int32_t i = 0; i < query.HitCount(); ++i)
        hits.push_back(*query.GetHit(i));
    if (hits.empty()) return;

    float rate = g_PhysicsManager.subStepRate;
    // The fallback is at least 1, which keeps the division for the time step below finite.
    if (!(rate > 0)) rate = float(std::max(1, g_GameConfig.Physics.NbIntegrationsPerSecond));
    std::vector<kit::SurfaceConstraint> planes =
        BuildPenetrationPlanes(hits.data(), int32_t(hits.size()), query.origin, rate);
    // The solver reads a bounded number of planes: keep the two that hold the point vertically.
    constexpr size_t kSolverPlanes = 64;
    // With 70 planes the six at indices 62 to 67 go, leaving the first 62 contacts and the two
    // vertical planes at the end.
    if (planes.size() > kSolverPlanes)
        planes.erase(planes.end() - 2 - int32_t(planes.size() - kSolverPlanes), planes.end() - 2);
    kit::SurfaceSolverInput input;
    // The solver starts at zero with no velocity, so its output position is a displacement, added
    // to the frame's translation afterwards.
    input.position = {0, 0, 0, 0};
    input.velocity = {0, 0, 0, 0};
    input.maxSurfaceVelocity = {10, 10, 10, 0};
    input.up = {0, 1, 0, 0};
    input.deltaTime = 1.0f / rate;
    input.minDeltaTime = 0;
    input.constraints = planes.data();
    input.count = int32_t(planes.size());
    kit::SurfaceSolverOutput output;
    kit::SolveSurfaceConstraints(input, output);
    out = {frame.r[3].x + output.position.x, frame.r[3].y + output.position.y,
           frame.r[3].z + output.position.z, frame.r[3].w};
}

CResourceBank* PhysGetBodyBank(const kit::WorldObject* body) {
    return FindPhysicsBodyBank(body);
}
