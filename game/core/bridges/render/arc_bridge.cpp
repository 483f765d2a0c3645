#include "game/core/bridges/render/arc_bridge.h"

#include <cmath>

#include "engine/physics/queries/phys_query.h"
#include "engine/render/scene/camera.h"
#include "game/core/config/game_config.h"
#include "game/effects/arcs/arc_world.h"
#include "game/effects/arcs/electric_arc_entity.h"
#include "game/world/scene/scene_manager.h"
#include "game/world/scenery.h"
#include "game/world/visibility/portals.h"

namespace {

Sphere SphereAround(const Aabb& box) {
    const Vec4 centre = Vec4Scale(Vec4Add(box.min, box.max), 0.5f);
    const Vec4 half = Vec4Scale(Vec4Sub(box.max, box.min), 0.5f);
    return {{centre.x, centre.y, centre.z, 1.0f},
            std::sqrt(half.x * half.x + half.y * half.y + half.z * half.z)};
}

class CGameArcWorld final : public CArcWorld {
  public:
    bool RenderingEnabled() const override { return g_GameConfig.ElectricitySystem.EnableRendering; }
    bool CastOcclusionRay(const CPhysicsRay& ray, const CPhysicsHitFilter& filter) override {
        CQueryResult result;
        return ray.Cast(&result, &filter);
    }
    // Only the main view culls an arc, which casts no shadow.
    CSceneryInstance* PlaceInstance(CElectricArcEntity& entity, const Aabb& box) override {
        CPortalWorld& world = PortalWorld();
        if (!world.Created()) return nullptr;
        CSceneryInstance* instance = world.Allocate(&entity, 0, 1, nullptr);
        if (instance) world.Place(*instance, SphereAround(box), box, nullptr);
        return instance;
    }
    void MoveInstance(CSceneryInstance& instance, const Aabb& box) override {
        PortalWorld().RelocateSingle(instance, SphereAround(box), box);
    }
    void ReleaseInstance(CSceneryInstance& instance) override {
        PortalWorld().Release(instance);
        PortalWorld().Free(&instance);
    }
    bool InstanceVisible(const CSceneryInstance& instance) const override {
        return (instance.visible & 1) != 0;
    }
    CGenericDisplayList* Batch(Mat44& camera) override {
        const oxGfxCamera* view =
            g_SceneManager.mainViewSet ? &g_SceneManager.mainView : g_SceneManager.mainCamera;
        CGenericDisplayList* batch = g_SceneManager.batches[kBatchEffects].batch;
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
