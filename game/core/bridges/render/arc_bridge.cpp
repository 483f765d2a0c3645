/*
 * Answers the electric arcs' questions about the running game through one static object: what a
 * detection shape overlaps, whether a ray is blocked, who the hero is and which batch to draw
 * into. Detect turns physics hits into strike candidates through AppendHit, and the instance
 * methods keep an arc's bounds in the portal world. The object has no fields of its own, so it
 * reads the engine's globals and the arc entity at the time of the call.
 */
#include "game/core/bridges/render/arc_bridge.h"

#include <cmath>

#include "engine/physics/data/phys_data.h"
#include "engine/physics/queries/phys_query.h"
#include "engine/render/scene/camera.h"
#include "game/core/config/game_config.h"
#include "game/effects/arcs/arc_world.h"
#include "game/effects/arcs/electric_arc.h"
#include "game/effects/arcs/electric_arc_entity.h"
#include "game/objects/actors/actor_entity.h"
#include "game/objects/behaviors/actor_behavior.h"
#include "game/objects/entities/entity_script_views.h"
#include "game/physics/data/bank_physics.h"
#include "game/resources/banks/resource_bank.h"
#include "game/script/world/hero_functions.h"
#include "game/world/scene/scene_manager.h"
#include "game/world/scenery.h"
#include "game/world/visibility/portals.h"

namespace {

// The sphere passes through the box's corners, its radius being half the diagonal. A box from (0,
// 0, 0) to (2, 4, 4) has its centre at (1, 2, 2) and half sizes 1, 2 and 2, so the radius is
// sqrt(1 + 4 + 4) = 3.
Sphere SphereAround(const Aabb& box) {
    const Vec4 centre = Vec4Scale(Vec4Add(box.min, box.max), 0.5f);
    const Vec4 half = Vec4Scale(Vec4Sub(box.max, box.min), 0.5f);
    return {{centre.x, centre.y, centre.z, 1.0f},
            std::sqrt(half.x * half.x + half.y * half.y + half.z * half.z)};
}

void AppendHit(const CQueryResult& hit, std::vector<CArcStrikeCandidate>& out) {
    CArcStrikeCandidate candidate;
    candidate.position = hit.position;
    candidate.position.w = 1.0f;
    candidate.direction = hit.normal;
    candidate.controller = hit.owner.controller;
    // The hook may be unset and a hit may have no controller; the candidate is then still kept,
    // with a null struck entity.
    const auto entityOf = PhysQueryHooks().entityOf;
    candidate.struck = entityOf && hit.owner.controller
                           ? static_cast<CEntity*>(const_cast<void*>(entityOf(hit.owner.controller)))
                           : nullptr;
    candidate.bodyHash = hit.owner.bodyHash;
    // The surface word carries the material id itself in its low byte.
    candidate.materialIndex = hit.owner.surface == kPhysNoSurface ? -1 : int32_t(hit.owner.surface & 0xFFu);
    // Index and id are the same number here: a surface word of 0x1234 gives 0x34, which is 52, for
    // both.
    candidate.materialId = candidate.materialIndex;
    candidate.hitValue = hit.value;
    out.push_back(candidate);
}

class CGameArcWorld final : public CArcWorld {
  public:
    bool RenderingEnabled() const override { return g_GameConfig.ElectricitySystem.EnableRendering; }
    // The shape stays where it is and is asked what overlaps it (a sweep of no length): only the start
    // list fills.
    bool Detect(CElectricArcEntity& entity, uint64_t modeHash, const Mat44& at,
                const CPhysicsHitFilter& filter, std::vector<CArcStrikeCandidate>& out) override {
        const oxPhysData* data = g_BankPhysics.FindTable(entity.bank, entity.detectionShapes);
        kit::Shape* shape = data ? data->GetTypedObjectByHash(modeHash) : nullptr;
        // False means there was no shape to ask with; a query that ran and hit nothing returns
        // true.
        if (!shape) return false;
        CPhysicsCastQuery& query = entity.detectionQuery;
        // The query lives in the entity and keeps its shape between calls, so it is set again only
        // when the shape differs.
        if (query.GetShape() != shape) query.SetShape(shape);
        query.SetDirection(at, {0, 0, 1, 0}, 0.0f);
        if (!query.Run(&filter, CPhysicsCastQuery::kSort)) return true;
        // Hits are appended, so what out already held stays in front of them.
        for (int32_t i = 0; i < query.startCollector.Count(); ++i)
            AppendHit(query.startCollector.At(i), out);
        for (int32_t i = 0; i < query.castCollector.Count(); ++i)
            AppendHit(query.castCollector.At(i), out);
        return true;
    }
    bool CastOcclusionRay(const CPhysicsRay& ray, const CPhysicsHitFilter& filter) override {
        CQueryResult result;
        return ray.Cast(&result, &filter);
    }
    // Only the main view culls an arc, which casts no shadow.
    CSceneryInstance* PlaceInstance(CElectricArcEntity& entity, const Aabb& box) override {
        CPortalWorld& world = PortalWorld();
        // Null tells the caller that the arc has no instance, here or when Allocate gives none.
        if (!world.Created()) return nullptr;
        CSceneryInstance* instance = world.Allocate(&entity, 0, 1, nullptr);
        if (instance) world.Place(*instance, SphereAround(box), box, nullptr);
        return instance;
    }
    void MoveInstance(CSceneryInstance& instance, const Aabb& box) override {
        PortalWorld().RelocateSingle(instance, SphereAround(box), box);
    }
    void ReleaseInstance(CSceneryInstance& instance) override {
        // Taken out of the portal world first, then freed; the caller's reference is dead
        // afterwards.
        PortalWorld().Release(instance);
        PortalWorld().Free(&instance);
    }
    bool InstanceVisible(const CSceneryInstance& instance) const override {
        return (instance.visible & 1) != 0;
    }
    CEntity* Hero() override { return g_Hero; }
    CEntity* HeroHeldObject(int32_t hand) override {
        // No hero, or one that does not offer the script queries, counts as holding nothing.
        auto* hero = g_Hero ? dynamic_cast<IScriptHeroQueries*>(ScriptHero()) : nullptr;
        return hero ? hero->HeldObject(hand) : nullptr;
    }
    CGenericDisplayList* Batch(Mat44& camera) override {
        const oxGfxCamera* view =
            g_SceneManager.mainViewSet ? &g_SceneManager.mainView : g_SceneManager.mainCamera;
        CGenericDisplayList* batch = g_SceneManager.batches[kBatchEffects].batch;
        // The caller's matrix is written only when both the view and the batch exist.
        if (!view || !batch) return nullptr;
        camera = view->world;
        return batch;
    }
};

CGameArcWorld s_arcWorld;

}  // namespace

void InstallArcWorld() {
    SetArcWorld(&s_arcWorld);
}

void RemoveArcWorld() {
    SetArcWorld(nullptr);
}
