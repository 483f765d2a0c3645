/*
 * Connects the decals to the running game through one static object that is installed and removed
 * by address. Sizes and subdivision limits come from the configuration, times from the frame
 * timer, and rays and body owners from the physics queries. Bodies and carriers arrive as untyped
 * pointers and are cast back here without a check, so callers must pass exactly the types these
 * casts expect.
 */
#include "game/core/bridges/world/decal_bridge.h"

#include "engine/physics/queries/phys_query.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/shaders/specmanager.h"
#include "game/core/config/game_config.h"
#include "game/core/frame/frame_timer.h"
#include "game/effects/decals/decal.h"
#include "game/effects/decals/decal_world.h"
#include "game/objects/entities/entity.h"
#include "game/physics/manager/placement_queries.h"
#include "game/resources/banks/resource_bank.h"
#include "game/world/scene/scene_manager.h"

namespace {

class CGameDecalWorld final : public CDecalWorld {
  public:
    DecalPoolSizes PoolSizes() const override {
        const auto& system = g_GameConfig.System;
        DecalPoolSizes sizes;
        sizes.entity = system.MaxDecalSplash;
        sizes.entityFire = system.MaxDecalSplashFire;
        sizes.entityStimulus = system.MaxDecalSplashStimulis;
        sizes.segments = system.MaxDecals;
        sizes.segmentsFire = system.MaxDecalEntityFire;
        sizes.segmentsStimulus = system.MaxDecalEntityStimulis;
        sizes.skids = system.MaxDecalSkid;
        sizes.skidsFire = system.MaxDecalSkidFire;
        sizes.skidsStimulus = system.MaxDecalSkidStimulis;
        sizes.paths = system.MaxDecalPath;
        sizes.pathsFire = system.MaxDecalPathFire;
        sizes.pathsStimulus = system.MaxDecalPathStimulis;
        sizes.fireBlocks = system.MaxDecalFireBrush;
        sizes.delayed = system.MaxDelayedDecal;
        sizes.jobs = system.MaxDecalExplosion;
        // The one size that is fixed in code: no configuration value changes it.
        sizes.rayBudget = 8;
        return sizes;
    }
    float Now() const override { return g_FrameTimer.gameTime; }
    float TimeStep() const override { return g_FrameTimer.gameFrameTime; }
    bool CastRay(const DecalRay& decalRay, DecalHit& hit) override {
        return CastDecalRayThroughPhysics(decalRay, hit);
    }
    const CResourceBank* SurfaceOwner(const void* body) const override {
        // The pointer must have started as a kit::WorldObject, since a cast from void cannot
        // adjust or verify it.
        return PhysGetBodyBank(static_cast<const kit::WorldObject*>(body));
    }
    const CResourceBank* CarrierBank(const void* carrier) const override {
        // The carrier must have been a CEntity pointer when it became void; one taken from another
        // base of the same object could point to the wrong address. No carrier means no bank.
        return carrier ? static_cast<const CEntity*>(carrier)->bank : nullptr;
    }
    // A bank in any other state, such as one on its way in or out, counts as not loaded, and so
    // does null.
    bool BankLoaded(const CResourceBank* bank) const override { return bank && bank->state == kBankLoaded; }
    bool CarrierMatrix(void* carrier, const uint32_t bone[2], Mat44& out) const override {
        (void)bone;  // no carrier offers its bones to the decals yet: the world matrix serves
        // The output matrix is left as it was when there is no carrier.
        if (!carrier) return false;
        out = static_cast<const CEntity*>(carrier)->worldMatrix;
        return true;
    }
    void SetMaterialOption(oxGfxMaterial* material, uint64_t option, uint32_t value) override {
        // Without a material or before the spec manager exists, the option is dropped silently and
        // not kept for later.
        if (material && g_GfxSpecManager) g_GfxSpecManager->SetSpecValue(material->spec, option, value);
    }
    int32_t SkidSubdivisionDepth() const override {
        return g_GameConfig.System.NbMaxRecurForDecalSkidSubdivision;
    }
    float SkidSubdivisionDot() const override {
        return g_GameConfig.System.DotTestMaxForDecalSkidSubdivision;
    }
    // Looked up at each call and not stored, so a batch replaced in the scene manager is picked up
    // at once.
    CGenericDisplayList* DecalBatch() override { return g_SceneManager.batches[kBatchDecals].batch; }
};

CGameDecalWorld s_decalWorld;

}  // namespace

void InstallDecalWorld() {
    SetDecalWorld(&s_decalWorld);
}

void RemoveDecalWorld() {
    SetDecalWorld(nullptr);
}
