#include "game/core/bridges/ai/ai_obstacles_bridge.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "compat/physics/kit.h"
#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/physics/kit/kit_convert.h"
#include "engine/physics/queries/phys_query.h"
#include "game/ai/manager/ai_manager.h"
#include "game/ai/modules/fissure_modules.h"
#include "game/ai/queries/ai_queries.h"
#include "game/ai/traversals/ai_traversals.h"
#include "game/fire/fire_brush_manager.h"
#include "game/hero/entity/hero_entity.h"
#include "game/objects/entities/entity.h"
#include "game/objects/hashes.h"
#include "game/physics/manager/physics_manager.h"

namespace {

// The physics manager's registered controllers of kinds 0 (rigid) and 1 (partial) as obstacle sources.
// A controller's body table is its rigid bodies; a controller that is no rigid one has none.
class CPhysicsObstacleSource final : public CObstaclePhysics {
  public:
    void* First(uint32_t type) override { return g_PhysicsManager.registry.Head(static_cast<int>(type)); }
    void* Next(void* object) override { return Controller(object)->managerLinks[1]; }
    uint32_t Type(void* object) override { return Controller(object)->GetType(); }
    bool InCurrentWorld(void* object) override {
        kit::World* world = g_PhysicsManager.world;
        return world && Controller(object)->IsInWorld(world);
    }
    CObstacleOwnerView Owner(void* object) override {
        CObstacleOwnerView view;
        auto* owner = static_cast<CEntity*>(Controller(object)->ownerEntity);
        if (!owner) return view;
        view.exists = true;
        view.flags = owner->stateFlags;
        view.npc = owner->IsKindOf(MakeClassCode("ANPC"));
        view.hero = owner->IsKindOf(MakeClassCode("AHRO"));
        view.door = owner->IsKindOf(MakeClassCode("ADOR"));
        // No deformable body exists yet to keep a ready byte: one would never count as ready
        // (CDeformableBody).
        view.deformable = owner->IsKindOf(MakeClassCode("DDOR"));
        view.actor = owner->IsKindOf(MakeClassCode("_ACT"));
        // The bounding sphere of the object's bodies where they stand.
        Vec4 lo = {0, 0, 0, 1}, hi = {0, 0, 0, 1};
        bool any = false;
        if (oxPhysControllerPureDyn* rigid = Rigid(object)) {
            for (kit::Body* body : rigid->Bodies()) {
                Aabb box;
                if (!body || !rigid->GetBodyBoundingBox(*body, box)) continue;
                lo = any ? Vec4{std::min(lo.x, box.min.x), std::min(lo.y, box.min.y),
                                std::min(lo.z, box.min.z), 1}
                         : Vec4{box.min.x, box.min.y, box.min.z, 1};
                hi = any ? Vec4{std::max(hi.x, box.max.x), std::max(hi.y, box.max.y),
                                std::max(hi.z, box.max.z), 1}
                         : Vec4{box.max.x, box.max.y, box.max.z, 1};
                any = true;
            }
        }
        if (!any) {
            lo = hi = owner->worldMatrix.r[3];
        }
        view.sphereCentre = {(lo.x + hi.x) * 0.5f, (lo.y + hi.y) * 0.5f, (lo.z + hi.z) * 0.5f, 1.0f};
        const float dx = hi.x - lo.x, dy = hi.y - lo.y, dz = hi.z - lo.z;
        view.sphereRadius = 0.5f * std::sqrt(dx * dx + dy * dy + dz * dz);
        return view;
    }
    void MarkOwnerAccepted(void* object) override {
        if (auto* owner = static_cast<CEntity*>(Controller(object)->ownerEntity))
            owner->stateFlags |= kEntityTellAiOnDisable;
    }
    // The gather asks for the count once per object, then walks the table: it is read once.
    int32_t BodyCount(void* object) override {
        oxPhysControllerPureDyn* rigid = Rigid(object);
        bodiesOf_ = object;
        bodies_.clear();
        if (rigid) {
            const std::vector<kit::Body*> bodies = rigid->Bodies();
            bodies_.assign(bodies.begin(), bodies.end());
        }
        return static_cast<int32_t>(bodies_.size());
    }
    void* Body(void* object, int32_t index) override {
        if (object != bodiesOf_ || index < 0 || index >= static_cast<int32_t>(bodies_.size())) return nullptr;
        kit::Body* body = bodies_[static_cast<size_t>(index)];
        return body && body->GetShape() ? body : nullptr;
    }
    uint64_t BodyKey(void* object, void* body) override {
        return Rigid(object)->GetBodyHash(static_cast<kit::Body*>(body));
    }
    uint32_t BodyLayer(void* object, uint64_t key) override {
        return Rigid(object)->GetBodyCollisionLayer(key);
    }
    // The kit keeps every body's pose current after the step: nothing is stale.
    void RefreshPoses(void*, int32_t) override {}
    // The box of the body's shape in its own frame; the body's frame is its world matrix.
    void LocalBox(void* object, uint64_t key, Vec4& min, Vec4& max, Mat44& local) override {
        local = kMat44Identity;
        min = max = {0, 0, 0, 1};
        kit::Body* body = Rigid(object)->BodyOf(key);
        kit::Shape* shape = body ? body->GetShape() : nullptr;
        if (!shape) return;
        kit::Vector4 lo, hi;
        shape->GetAabb(kit::Transform{}, lo, hi);
        min = PhysFromKit(lo, 1.0f);
        max = PhysFromKit(hi, 1.0f);
    }
    Mat44 WorldMatrix(void* object, uint64_t key) override {
        Mat44 m = kMat44Identity;
        Rigid(object)->GetBodyTransform(m, key);
        return m;
    }
    float BodyMass(void* body) override {
        const auto* b = static_cast<const kit::Body*>(body);
        const float inverse = b->GetInverseMass();
        return inverse > 0.0f ? 1.0f / inverse : 0.0f;
    }
    uint32_t MainMotionClass(void* object) override {
        switch (Controller(object)->GetMotionType()) {
            case kPhysMotionDynamic:
                return 0;
            case kPhysMotionFixed:
                return 1;
            case kPhysMotionKeyframed:
                return 2;
            default:
                return 3;
        }
    }
    bool HeroHandling(void* object, uint64_t key) override {
        const VoskarEntity* hero = HeroEntity();
        return hero && hero->IsHandlingObjectMatching(Controller(object), key);
    }
    bool CameraPosition(Vec4& out) override {
        return g_AiManager.cameraPosition && g_AiManager.cameraPosition(out);
    }

  private:
    void* bodiesOf_ = nullptr;
    std::vector<kit::Body*> bodies_;
    static oxPhysController* Controller(void* object) { return static_cast<oxPhysController*>(object); }
    static oxPhysControllerPureDyn* Rigid(void* object) {
        oxPhysController* c = Controller(object);
        return c->IsType(kPhysKindRigid) ? static_cast<oxPhysControllerPureDyn*>(c) : nullptr;
    }
};

CPhysicsObstacleSource s_obstacleSource;

// The AI's cast filters name surfaces; the casts themselves test the static world and dynamic bodies.
uint32_t CastFilterFlags(uint32_t filter, uint32_t layer) {
    return layer == 15 ? filter : (kPhysFilterStatic | kPhysFilterDynamic | filter);
}

bool AiRay(const Vec4& from, const Vec4& to, uint32_t layer, uint32_t filter, const ::CEntity* ignore,
           Vec4* point, Vec4* normal) {
    const Vec4 d = {to.x - from.x, to.y - from.y, to.z - from.z, 0.0f};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    if (!(length > 0.0f) || !PhysQueryPointsUsable("AI query ray", from, to)) return false;
    CPhysicsRay ray;
    ray.origin = {from.x, from.y, from.z, 1.0f};
    ray.direction = {d.x / length, d.y / length, d.z / length, 0.0f};
    ray.length = length;
    ray.layer = layer;
    CPhysicsExceptFilter accept;
    accept.flags = CastFilterFlags(filter, layer);
    accept.except = ignore;
    CQueryResult hit;
    if (!ray.Cast(&hit, &accept)) return false;
    if (point) *point = hit.position;
    if (normal) *normal = hit.normal;
    return true;
}

// A sphere cast from `from` towards `to` (length 0: placed at `from`); a hit at the start has distance 0.
bool SphereHit(const Vec4& from, const Vec4& to, float radius, uint32_t layer,
               const CPhysicsHitFilter* filter, float* distance, Vec4* normal, Vec4* point = nullptr) {
    if (!oxPhysController::ManagerWorld() || !(radius > 0.0f)) return false;
    if (!PhysQueryPointsUsable("AI query sphere", from, to)) return false;
    kit::Shape* shape = kit::CreateSphere(radius);
    if (!shape) return false;
    CPhysicsCastQuery query;
    query.SetShape(shape);
    shape->RemoveReference();  // the query holds it
    Mat44 at = kMat44Identity;
    at.r[3] = {from.x, from.y, from.z, 1.0f};
    query.SetTransform(at);
    const Vec4 d = {to.x - from.x, to.y - from.y, to.z - from.z, 0.0f};
    const float length = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    query.direction = length > 0.0f ? Vec4{d.x / length, d.y / length, d.z / length, 0.0f} : Vec4{0, 0, 1, 0};
    query.length = length;
    query.layer = layer;
    if (!query.Run(filter, 0) || query.HitCount() == 0) return false;
    const CQueryResult* best = nullptr;
    float bestDistance = 0.0f;
    if (query.startCollector.Count() > 0) {
        best = query.GetHit(0);
    } else {
        for (int32_t i = 0; i < query.HitCount(); ++i) {
            const CQueryResult* hit = query.GetHit(i);
            if (hit && (!best || hit->value < bestDistance)) {
                best = hit;
                bestDistance = std::max(0.0f, hit->value);
            }
        }
        // A cast's contact comes as the fraction of the sweep; the callers want the distance along it.
        bestDistance *= length;
    }
    if (!best) return false;
    if (distance) *distance = bestDistance;
    if (normal) *normal = best->normal;
    if (point) *point = best->position;
    return true;
}

bool AiSphere(const Vec4& from, const Vec4& to, float radius, uint32_t layer, uint32_t filter,
              float* distance, Vec4* normal) {
    const CPhysicsFlagFilter accept(CastFilterFlags(filter, layer), 0, 0);
    return SphereHit(from, to, radius, layer, &accept, distance, normal);
}

bool AiSphereContact(const Vec4& from, const Vec4& to, float radius, uint32_t layer, uint32_t filter,
                     Vec4* point, Vec4* normal) {
    const CPhysicsFlagFilter accept(CastFilterFlags(filter, layer), 0, 0);
    return SphereHit(from, to, radius, layer, &accept, nullptr, normal, point);
}

// The closest points of a sphere placed at a point against the world: the contacts the physics layer
// lists for a sweep of length 0, on the Fissure's surface layer with its filter.
int32_t AiClosestPoints(const Vec4& at, float radius, Vec4* points, Vec4* normals, int32_t capacity) {
    if (!oxPhysController::ManagerWorld() || !(radius > 0.0f) || capacity <= 0) return 0;
    if (!PhysQueryPointsUsable("AI closest points", at, at)) return 0;
    kit::Shape* shape = kit::CreateSphere(radius);
    if (!shape) return 0;
    CPhysicsCastQuery query;
    query.SetShape(shape);
    shape->RemoveReference();  // the query holds it
    Mat44 placed = kMat44Identity;
    placed.r[3] = {at.x, at.y, at.z, 1.0f};
    query.SetTransform(placed);
    query.direction = {0, 0, 1, 0};
    query.length = 0.0f;
    query.layer = kFissureSurfaceLayer;
    const CPhysicsFlagFilter accept(CastFilterFlags(kFissureSurfaceFilter, kFissureSurfaceLayer), 0, 0);
    if (!query.Run(&accept, 0)) return 0;
    int32_t written = 0;
    for (int32_t i = 0; i < query.HitCount() && written < capacity; ++i)
        if (const CQueryResult* hit = query.GetHit(i)) {
            points[written] = hit->position;
            normals[written] = hit->normal;
            ++written;
        }
    return written;
}

bool AiGroundContact(const Vec4& at, float radius, Vec4* normal) {
    // The global collision filter: every layer, every owner.
    return SphereHit(at, at, radius, 0, nullptr, nullptr, normal);
}

bool StandTest(const Kaim::CMeshVec& point, float radius, uint32_t flags, void*) {
    return CanStandAt(AiQueryContext(), {point.x, point.y, point.z, 1.0f}, radius, nullptr, flags);
}

// The fire zones with power that the last exchange published, as the AI's fire areas (main thread,
// between exchanges).
const CFireArea* PublishedFireAreas(int32_t* count) {
    static CFireArea areas[4096];
    const FireArray<CFireZone>& zones = g_FireBrushManager.PublishedZones();
    int32_t n = 0;
    for (const CFireZone& zone : zones) {
        if (n >= int32_t(sizeof(areas) / sizeof(areas[0]))) break;
        // A zone without power holds no fire yet (its brush's elements have not been stepped).
        if (!(zone.power > 0.0f)) continue;
        CFireArea& area = areas[n++];
        area.power = zone.power;
        area.word = 0;
        area.flags = zone.flags;
        area.worldMin = zone.worldBounds[0];
        area.worldMax = zone.worldBounds[1];
        area.localMin = zone.localBounds[0];
        area.localMax = zone.localBounds[1];
        area.localToWorld = zone.world;
        area.worldToLocal = zone.inverse;
    }
    if (count) *count = n;
    return n ? areas : nullptr;
}

}  // namespace

void InstallAiObstacleBridge() {
    g_AiManager.obstaclePhysics = &s_obstacleSource;
    g_AiManager.publishedFireAreas = &PublishedFireAreas;
    CAiQueryPhysics& physics = AiQueryContext().physics;
    physics.ray = &AiRay;
    physics.sphere = &AiSphere;
    physics.contact = &AiGroundContact;
    physics.sphereContact = &AiSphereContact;
    physics.closest = &AiClosestPoints;
    // The crowd traversal stands a creature only where the world's point test lets it.
    CHierarchicalCrowdTraversal::SetStandTest(&StandTest, nullptr);
}
