/*
 * Gives the gas jets their frame time, reach rays, debug boxes and effect instances through one
 * static object, and makes and frees the generators that actors own as components. A generator
 * made here must also be freed here, as the freeing function relies on its concrete type.
 */
#include "game/core/bridges/world/gas_bridge.h"

#include "engine/fx/fx_handle.h"
#include "engine/physics/queries/phys_query.h"
#include "game/core/debug/debug_draw.h"
#include "game/core/frame/frame_timer.h"
#include "game/effects/gas/gas_generator.h"
#include "game/objects/actors/actor_entity.h"

namespace {

class CGameGasWorld final : public CGasWorld {
  public:
    float FrameTime() const override { return g_FrameTimer.gameFrameTime; }
    // Every kind of body stops the jet but the ignored entities'.
    bool CastReach(const Vec4& origin, const Vec4& direction, float length, const void* const* ignore,
                   int32_t ignoreCount, float& fraction, Vec4& point, Vec4& normal) override {
        CPhysicsRay ray;
        ray.origin = origin;
        ray.direction = direction;
        ray.length = length;
        ray.layer = 15;
        CPhysicsExceptListFilter filter;
        filter.flags = kPhysFilterStatic | kPhysFilterDynamic | kPhysFilterCharacter | 0xF00u;
        // The filter only points at the caller's array, which must therefore stay valid until the
        // cast returns.
        filter.excepts = ignore;
        filter.exceptCount = ignoreCount;
        CQueryResult result;
        // On a miss, fraction, point and normal keep the caller's values.
        if (!ray.Cast(&result, &filter)) return false;
        fraction = result.value;
        point = result.position;
        point.w = 1.0f;
        normal = result.normal;
        // A direction takes 0 where the point takes 1, so a matrix's translation moves the point
        // but not the normal.
        normal.w = 0.0f;
        return true;
    }
    void DebugBox(const Vec4& min, const Vec4& max, uint32_t colour) override {
        DrawDebugBounds(Aabb{min, max}, kMat44Identity, colour);
    }
    oxFxHandle CreateEffect(const CFxResource* effect) override {
        oxFxHandle handle;
        // Without an effect or a manager the caller gets the handle as it was constructed.
        if (effect && FxManager()) FxManager()->CreateInstance(*effect, handle);
        return handle;
    }
};

CGameGasWorld s_gasWorld;

}  // namespace

void InstallGasWorld() {
    SetGasWorld(&s_gasWorld);
}

void RemoveGasWorld() {
    // The world is withdrawn before the pools go, so nothing run by their destruction can reach it
    // through the installed pointer.
    SetGasWorld(nullptr);
    DestroyGasPools();
}

CActorGasComponent* MakeActorGasGenerator(CActorEntity& actor, CResourceBank* bank, const oxXMBNode& item) {
    (void)actor, (void)bank;
    auto* gas = new CGasGenerator();
    gas->params.Read(item);
    return gas;
}

void FreeActorGasGenerator(CActorGasComponent* gas) {
    // The downcast is unchecked and holds only for components that came from
    // MakeActorGasGenerator; null is harmless.
    delete static_cast<CGasGenerator*>(gas);
}
