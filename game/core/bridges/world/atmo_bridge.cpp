/*
 * Answers the atmospheric effects' questions about the running game through one static object.
 * Installing hands over its address and removing puts null in its place; the object keeps no
 * values of its own, so each answer is read from the game's globals at the moment of the call.
 */
#include "game/core/bridges/world/atmo_bridge.h"

#include "engine/physics/queries/phys_query.h"
#include "game/camera/camera_manager.h"
#include "game/core/bridges/world/hero_bridge.h"
#include "game/core/config/game_config.h"
#include "game/core/frame/frame_timer.h"
#include "game/effects/atmo/atmo_fx.h"
#include "game/hero/entity/hero_entity.h"
#include "game/world/visibility/portals.h"

namespace {

class CGameAtmoFxWorld final : public CAtmoFxWorld {
  public:
    bool HandleFogPatches() const override { return g_GameConfig.AtmoFXes.HandleFogPatches; }
    bool HandleLeaves() const override { return g_GameConfig.AtmoFXes.HandleLeaves; }
    // Fog patches and leaves gather around the hero; none without him.
    bool HeroPosition(Vec4& position) const override {
        const VoskarEntity* hero = BridgedHero();
        // The caller's position stays untouched here, so it may be used only after a true result.
        if (!hero) return false;
        position = hero->worldMatrix.r[3];
        position.w = 1.0f;
        return true;
    }
    Vec4 CameraPosition() const override {
        Vec4 position = g_CameraManager.view.r[3];
        // The fourth component is forced to 1 to make the matrix row a point.
        position.w = 1.0f;
        return position;
    }
    bool CastRay(const Vec4& from, const Vec4& direction, float length, uint32_t layer,
                 Vec4& hit) const override {
        CPhysicsRay ray;
        ray.origin = from;
        ray.direction = direction;
        ray.length = length;
        ray.layer = layer;
        ray.filterInfo = 0;
        CQueryResult result;
        // A miss leaves the hit unwritten. No filter object is passed, so the layer and the filter
        // info alone narrow the ray.
        if (!ray.Cast(&result, nullptr)) return false;
        hit = result.position;
        hit.w = 1.0f;
        return true;
    }
    bool InPortalCell(const Vec4& point) const override {
        CPortalWorld& world = PortalWorld();
        // Before the portal world is created, no point counts as inside a cell.
        if (!world.Created()) return false;
        CPortalLocation location;
        world.Locate(point, location);
        return location.cell != nullptr;
    }
    float InGameTimeStep() const override { return g_FrameTimer.gameFrameTime; }
};

CGameAtmoFxWorld s_atmoWorld;

}  // namespace

void InstallAtmoFxWorld() {
    SetAtmoFxWorld(&s_atmoWorld);
}

void RemoveAtmoFxWorld() {
    SetAtmoFxWorld(nullptr);
}
