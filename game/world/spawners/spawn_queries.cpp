/*
 * Answers two questions about a spot by putting a sphere into the physics world: which bodies
 * occupy it, and whether anything lies beneath it. Both go through CollectSphere, which merges the
 * overlaps at the start and the hits along the way into one list of distinct objects; each query
 * then drops the actor's own bodies and judges the rest. With no physics world there are no hits,
 * and no ground either.
 */
#include "game/world/spawners/spawn_queries.h"

#include <algorithm>

#include "engine/physics/controllers/phys_controller.h"
#include "engine/physics/kit/phys_filter.h"
#include "engine/physics/queries/phys_query.h"
#include "engine/platform/math/gameplay_math.h"
#include "game/objects/entities/entity.h"
#include "game/physics/data/body_bank.h"

namespace {

// Keeps each object a query's points name once.
class CObjectCollector final : public kit::CdPointCollector {
  public:
    void AddPoint(const kit::CdPoint& point) override {
        // One body can yield several contact points; without this test it would be counted as
        // several hits.
        if (point.object && std::find(objects.begin(), objects.end(), point.object) == objects.end())
            objects.push_back(point.object);
    }
    std::vector<const kit::WorldObject*> objects;
};

bool BelongsTo(const kit::WorldObject* object, const CEntity* actor) {
    if (!actor) return false;
    // An object without a controller belongs to nobody. The owner test also catches controllers of
    // the actor other than its main body.
    const oxPhysController* controller = GetPhysControllerOfObject(object);
    return controller && (controller == actor->body || controller->ownerEntity == actor);
}

// Sweeps a sphere from the centre by the offset (none: in place) and gathers what it meets where it starts
// and along the way.
bool CollectSphere(const Vec4& centre, float radius, const Vec4& offset, float length, uint32_t layer,
                   uint32_t filterInfo, CObjectCollector& found) {
    if (!oxPhysController::ManagerWorld()) return false;
    // The lower bound keeps a zero or tiny radius from producing a degenerate sphere.
    kit::Shape* sphere = kit::CreateSphere(std::max(radius, kSpawnQueryMinRadius));
    if (!sphere) return false;
    CPhysicsCastQuery query;
    query.SetShape(sphere);
    sphere->RemoveReference();  // the query holds it
    Mat44 at = kMat44Identity;
    at.r[3] = {centre.x, centre.y, centre.z, 1.0f};
    query.SetTransform(at);
    query.direction = offset;
    query.length = length;
    query.layer = layer;
    query.filterInfo = filterInfo;
    CObjectCollector along;
    query.Collect(along, &found);
    // Going through AddPoint again keeps a body that was both overlapped at the start and met on
    // the way listed once; the point built here only carries the object.
    for (const kit::WorldObject* object : along.objects)
        found.AddPoint(kit::CdPoint{{}, {}, 0.0f, const_cast<kit::WorldObject*>(object), 0});
    return true;
}

}  // namespace

void QuerySpawnSpot(const CEntity& actor, const Vec4& centre, float radius, uint32_t layer,
                    std::vector<CSpawnSpotHit>& hits, bool& staticHit) {
    // Cleared before the query so that an early return reports no static body. The hits, in
    // contrast, are appended to whatever the caller's vector holds.
    staticHit = false;
    CObjectCollector found;
    if (!CollectSphere(centre, radius, {0, -1, 0, 0}, 0.0f, layer, kSpawnSpotFilterWord & ~kPhysFilterNothing,
                       found))
        return;
    for (const kit::WorldObject* object : found.objects) {
        // The ground the actor will stand on is no obstacle.
        if (BelongsTo(object, &actor) || IsHeightMapSectorBody(object)) continue;
        const oxPhysController* controller = GetPhysControllerOfObject(object);
        const bool dynamic = controller ? controller->IsDynamic() : PhysObjectIsDynamic(*object);
        const bool isStatic = controller ? controller->IsStaticKind() : PhysObjectIsStaticKind(*object);
        if (isStatic) {
            // Static bodies are reported by the flag alone and get no entry in hits; the loop goes
            // on to gather the dynamic ones.
            staticHit = true;
            continue;
        }
        if (!dynamic) continue;
        CSpawnSpotHit hit;
        hit.dynamic = true;
        // A body without a controller counts as pushable.
        hit.pushable = !(controller && controller->IsNotPushable());
        Aabb box;
        const bool hasBox =
            controller ? controller->GetBodyBoundingBox(*object, box) : PhysObjectBoundingBox(*object, box);
        // Squared to compare with squared limits without a root: a box measuring 1 by 2 by 2 gives
        // 1 + 4 + 4 = 9. A body without a box gives 0.
        hit.diagonalSquared = hasBox ? Vec4DistanceSquared(box.min, box.max) : 0.0f;
        hits.push_back(hit);
    }
}

bool SpawnGroundBelow(const CEntity* actor, const Vec4& centre, float radius, float depth, uint32_t layer,
                      const CResourceBank* ignored) {
    CObjectCollector found;
    if (!CollectSphere(centre, radius, {0, -1, 0, 0}, depth, layer, 0, found)) return false;
    for (const kit::WorldObject* object : found.objects) {
        if (BelongsTo(object, actor)) continue;
        // Leaving out one bank's bodies tells whether other ground would remain without it; a null
        // bank skips the lookup.
        if (ignored && FindPhysicsBodyBank(object) == ignored) continue;
        return true;
    }
    return false;
}
