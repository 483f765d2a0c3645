/*
 * Answers the rain code's questions about the running game through one file-local object, which
 * InstallRainWorld hands over by pointer and RemoveRainWorld withdraws by passing null. The object
 * keeps no state of its own: each call reads the configuration, the camera manager, or the bank or
 * entity passed in, so a changed setting or camera shows in the next call.
 */
#include "game/core/bridges/world/rain_bridge.h"

#include "game/camera/camera_manager.h"
#include "game/core/config/game_config.h"
#include "game/effects/rain/rain_world.h"
#include "game/lighting/lights/light_entity.h"
#include "game/resources/banks/resource_bank.h"
#include "game/world/streaming/cluster_streaming.h"

namespace {

class CGameRainWorld final : public CRainWorld {
  public:
    CRainSettings Settings() const override {
        const auto& rain = g_GameConfig.RainSystem;
        CRainSettings settings;
        settings.enableRendering = rain.EnableRendering;
        settings.farVisibility = rain.FarVisibility;
        settings.maxNodeAllocation = rain.MaxNodeAllocation;
        settings.maxNodeObjectAllocation = rain.MaxNodeObjectAllocation;
        settings.maxObjectPerLeaf = rain.MaxObjectPerLeaf;
        settings.minSubdivLevel = rain.MinSubdivLevel;
        settings.maxSubdivLevel = rain.MaxSubdivLevel;
        settings.clippingDistanceMin = rain.ClippingDistanceMin;
        settings.clippingDistanceMax = rain.ClippingDistanceMax;
        return settings;
    }
    // Without a current camera, view and motion stay unwritten, so the caller must test the result
    // before using them.
    bool CameraView(Mat44& view, Vec4& motion) const override {
        if (!g_CameraManager.CurrentCamera()) return false;
        view = g_CameraManager.view;
        motion = g_CameraManager.velocity;
        return true;
    }
    bool IsBoxInView(const Aabb& box) const override { return g_CameraManager.IsBoxInCurrentCameraView(box); }
    bool AreaBox(const CResourceBank* bank, Aabb& out) const override {
        // A null bank, an owner that is no cluster and an id the cluster does not hold all end in
        // a negative index, which leaves out untouched.
        auto* cluster = bank ? dynamic_cast<CClusterEntity*>(bank->owner) : nullptr;
        const int32_t index = cluster ? cluster->FindClusterIndex(bank->id) : -1;
        if (index < 0) return false;
        out = {cluster->records[index].boxMin, cluster->records[index].boxMax};
        return true;
    }
    // Null means either no light entity or a light without a render light; IsLightEntity tells the
    // two apart.
    const oxGfxLight* RenderLight(const CEntity& entity) const override {
        const auto* light = dynamic_cast<const CLightEntity*>(&entity);
        return light ? light->renderLight : nullptr;
    }
    bool IsLightEntity(const CEntity& entity) const override {
        return dynamic_cast<const CLightEntity*>(&entity) != nullptr;
    }
};

CGameRainWorld s_rainWorld;

}  // namespace

void InstallRainWorld() {
    SetRainWorld(&s_rainWorld);
}

void RemoveRainWorld() {
    SetRainWorld(nullptr);
}
