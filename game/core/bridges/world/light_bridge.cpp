#include "game/core/bridges/world/light_bridge.h"

#include <mutex>
#include <set>

#include "engine/physics/queries/phys_query.h"
#include "engine/platform/math/geometry.h"
#include "engine/render/core/library/shadow.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "engine/render/scene/camera.h"
#include "engine/render/scene/hierarchy.h"
#include "engine/render/scene/light.h"
#include "engine/render/scene/scene.h"
#include "game/audio/ambience/ambience.h"
#include "game/camera/camera_manager.h"
#include "game/core/input/input_config.h"
#include "game/core/render/render_scenes.h"
#include "game/core/render/render_shadows.h"
#include "game/core/startup/log_channels.h"
#include "game/fire/grids/burning_grid.h"
#include "game/lighting/fire_system/fire_system.h"
#include "game/lighting/lights/light_entity.h"
#include "game/lighting/shaderz/shaderz_system.h"
#include "game/lighting/shadows/shadow_slots.h"
#include "game/objects/actors/actor_entity.h"
#include "game/resources/banks/resource_bank.h"
#include "game/resources/banks/type_table.h"
#include "game/world/scene/scene_manager.h"
#include "game/world/scenery.h"
#include "game/world/visibility/portals.h"
#include "game/world/visibility/scenery_manager.h"

namespace {

constexpr int32_t kCellTableIndex = TypeTableIndex("PortalCell");
constexpr const char* kKindNames[] = {"point", "spot", "directional"};

CSceneryInstance* AsInstance(CLightCell* cell) {
    return reinterpret_cast<CSceneryInstance*>(cell);
}

// A resource of the type under the name, or anonymous when another already has it; held by the caller.
oxGfxResource* NewResource(oxGfxResourceManager& manager, uint64_t name, uint32_t code) {
    oxGfxResource* resource = manager.CreateNamedResource(oxGfxHashcode(name), oxGfxHashcode(), code);
    if (!resource) resource = manager.CreateNamedResource(oxGfxHashcode(), oxGfxHashcode(), code);
    if (resource) resource->AddRef();
    return resource;
}

class CGameLightWorld final : public CLightWorld {
  public:
    // The render thread reads the flags while it draws: the change goes to it as a message.
    bool SetRenderLightFlags(oxGfxLight& light, uint32_t mask, uint32_t bits) override {
        oxGfxShadowManager* manager = g_GfxShadowManager;
        if (!manager) return CLightWorld::SetRenderLightFlags(light, mask, bits);
        return manager->PostSetLightFlags(&light, &light, mask, bits) == 0;
    }
    // Shown, the light is read by the render thread while it draws: its values go over as a message.
    bool SetRenderLightValues(oxGfxLight& light, const oxGfxLightValues& values) override {
        if (!shown_.count(&light)) return CLightWorld::SetRenderLightValues(light, values);
        return oxGfxPostLightValues(&light, values) == 0;
    }
    bool CameraPosition(Vec4& out) override {
        out = g_CameraManager.view.r[3];
        out.w = 1.0f;
        return true;
    }
    bool CameraViewDirection(Vec4& out) override {
        out = g_CameraManager.view.r[2];
        out.w = 0.0f;
        return true;
    }
    // The 3-D scene's effects batch, shared by every flare of the frame.
    CGenericDisplayList* FlareBatch() override { return g_SceneManager.batches[kBatchEffects].batch; }
    const ConvexVolume* CameraFrustum() override {
        const ConvexVolume& frustum = g_CameraManager.Frustum();
        return frustum.planeCount ? &frustum : nullptr;
    }

    oxGfxLight* CreateRenderLight(CLightEntity& entity, int32_t type) override {
        oxGfxResourceManager* manager = g_GfxResourceManager;
        if (!manager || type < 0 || type > 2) return nullptr;
        static constexpr uint32_t kCodes[] = {kGfxPointLightType, kGfxSpotLightType,
                                              kGfxDirectionalLightType};
        oxGfxResource* hierarchy = nullptr;
        oxGfxResource* node = nullptr;
        oxGfxResource* light = nullptr;
        {
            std::lock_guard<oxGfxMutex> hold(manager->LoadLock());
            // The light takes the name first: the lighting pipelines order their lights by it. The node
            // and the hierarchy then find it taken in the same context and stay anonymous.
            light = NewResource(*manager, entity.id, kCodes[type]);
            node = NewResource(*manager, entity.id, oxGfxNode::kType);
            hierarchy = NewResource(*manager, entity.id, oxGfxHierarchy::kType);
        }
        if (!hierarchy || !node || !light) {
            g_GameLogChannel.Error("Light %s: no render light, hierarchy or node to be had\n", entity.name);
            ReleaseGfxResource(light);
            ReleaseGfxResource(node);
            ReleaseGfxResource(hierarchy);
            return nullptr;
        }
        // One node carrying the light's matrix, the root of a hierarchy of its own.
        node->SetStateBits(kGfxResourceLoaded);
        auto* tree = static_cast<oxGfxHierarchy*>(hierarchy);
        tree->SetRoot(static_cast<oxGfxNode*>(node));
        ReleaseGfxResource(node);  // the hierarchy holds it now
        auto* render = static_cast<oxGfxLight*>(light);
        render->SetNode(static_cast<oxGfxNode*>(node));
        ReleaseGfxResource(hierarchy);  // the light holds it through its node
        render->SetStateBits(kGfxResourceLoaded);
        if (type == CLightEntity::kSpot) static_cast<oxGfxSpotLight*>(render)->parameters[27] = 0;
        g_GameLogChannel.Message("Light %s: %s%s%s\n", entity.name, kKindNames[type],
                                 (entity.lightProps & CLightEntity::kPropShaftBound) ? ", shaft" : "",
                                 (entity.lightProps & CLightEntity::kPropCastsShadows) ? ", shadows" : "");
        return render;
    }

    void SetRenderLightMatrix(oxGfxLight& light, const Mat44& matrix) override {
        if (!light.node) return;
        const oxGfxNodeLink& link = light.node->link[1];
        if (!link.hierarchy || link.index >= link.hierarchy->NodeCount()) return;
        link.hierarchy->SetLocalMatrix(link.index, matrix);
    }

    void DestroyRenderLight(oxGfxLight* light) override {
        if (!light) return;
        if (shown_.erase(light)) PostSceneRemoveMessage(Game3DScene(), light);
        ReleaseGfxResource(light);
    }

    bool RenderLightShown(const oxGfxLight& light) override {
        return shown_.count(const_cast<oxGfxLight*>(&light)) != 0;
    }

    void AddToScene(oxGfxLight& light) override {
        if (shown_.count(&light) || !Game3DScene()) return;
        if (PostSceneAddMessage(Game3DScene(), &light) != 0) return;
        shown_.insert(&light);
        float scale = 0.0f;
        if (light.Type() == kGfxPointLightType) scale = static_cast<oxGfxPointLight&>(light).distanceScale[1];
        if (light.Type() == kGfxSpotLightType) scale = static_cast<oxGfxSpotLight&>(light).distanceScale[1];
        g_GameLogChannel.Message("Light %016llX shown: diffuse (%g, %g, %g, %g), fall-off scale %g\n",
                                 static_cast<unsigned long long>(light.Name().value), light.diffuse.x,
                                 light.diffuse.y, light.diffuse.z, light.diffuse.w, scale);
    }

    void* ResolvePortalCell(CResourceBank* bank, uint64_t id) override {
        if (!bank || id == 0) return nullptr;
        return CResourceBank::FindTypeObject(bank, size_t(kCellTableIndex), id);
    }

    CLightCell* TakeCellObject(CLightEntity& light, uint32_t flags) override {
        return reinterpret_cast<CLightCell*>(PortalWorld().Allocate(&light, flags, 0, nullptr));
    }
    void ReleaseCellObject(CLightCell* cell) override {
        if (!cell) return;
        PortalWorld().Release(*AsInstance(cell));
        PortalWorld().Free(AsInstance(cell));
    }
    void PlaceCellObject(CLightCell& cell, const CLightCellPlacement& placement) override {
        CSceneryInstance& instance = *AsInstance(&cell);
        CPortalWorld& world = PortalWorld();
        switch (placement.mode) {
            case CLightCellPlacement::kInCell:
                world.Place(instance, placement.sphere, placement.box,
                            static_cast<CPortalCell*>(placement.constraintCell));
                break;
            case CLightCellPlacement::kByBox:
                world.SetBounds(instance, placement.sphere, placement.box, nullptr, &placement.position);
                break;
            case CLightCellPlacement::kByWalk: {
                // A walk from the light through every portal it sees; a spot's walk ends at its cut-off.
                ConvexVolume volume;
                volume.origin = placement.position;
                if (placement.cone) volume.farDistance = placement.coneLength;
                world.RegisterByWalk(instance, placement.sphere, placement.box, volume);
                break;
            }
        }
    }
    bool IsCellObjectVisible(const CLightCell& cell) override {
        return reinterpret_cast<const CSceneryInstance&>(cell).IsVisible();
    }

  private:
    std::set<const oxGfxLight*> shown_;
};

CGameLightWorld s_world;

// The shadow manager's camera is the 3-D scene's, its far plane held at [Video] "ShadowFarClipping"; its
// posts go to the render library's shadow manager.
class CGameShadowWorld final : public CShadowWorld {
  public:
    bool RenderCamera(float farClipping, Mat44& view, Mat44& projection) override {
        const oxGfxCamera* scene = Game3DViewCamera();
        if (!scene) return false;
        oxGfxCamera copy = *scene;
        if (!(copy.farPlane == farClipping)) {
            copy.farPlane = farClipping;
            copy.UpdateProjection();
        }
        view = copy.view;
        projection = copy.projection;
        return true;
    }
    void PostStartShadow(oxGfxLight& light) override {
        if (oxGfxShadowManager* shadows = g_GfxShadowManager) shadows->PostAddLight(&light);
    }
    void PostStopShadow(oxGfxLight& light) override {
        if (oxGfxShadowManager* shadows = g_GfxShadowManager) shadows->PostRemoveLight(&light);
    }
    void PostShadowUpdate(oxGfxLight& light, const oxGfxShadowUpdate& update) override {
        if (oxGfxShadowManager* shadows = g_GfxShadowManager) shadows->PostUpdateLight(&light, update);
    }
    void PostShadowMatrices(oxGfxLight& light, const Mat44& view, const Mat44& projection) override {
        if (oxGfxShadowManager* shadows = g_GfxShadowManager)
            shadows->PostSetLightMatrices(&light, &view.r[0].x, &projection.r[0].x);
    }

    // The portal world's light views: view 2 (what casts for every light), then view 1 unless the light's
    // bit 0 keeps to the first, each culled with the region from the light's cell and submitted into the
    // caster list. "LightProps" bit 3 (cell flag) culls by the systems' spheres alone.
    uint32_t QueryShadowCasters(CLightShadowSettings& settings, const ConvexVolume& region) override {
        CPortalWorld& world = PortalWorld();
        CLightEntity* light = settings.GetLight();
        if (!world.Created() || !light) return 0;
        CPortalLocation location;
        if (light->portalCell)
            location.cell = static_cast<CPortalCell*>(light->portalCell);
        else
            world.Locate(light->worldMatrix.r[3], location);
        class CasterTarget final : public CViewTarget {
          public:
            explicit CasterTarget(CLightShadowSettings& s) : settings_(s) {}
            void Draw(CSceneryInstance& instance) override {
                const Box box = {{instance.box.min.x, instance.box.min.y, instance.box.min.z, 1.0f},
                                 {instance.box.max.x, instance.box.max.y, instance.box.max.z, 1.0f}};
                g_ShadowCasterList.AddWorldBox(box, settings_);
            }

          private:
            CLightShadowSettings& settings_;
        } target(settings);
        const bool flat = (light->lightProps & CLightEntity::kPropCellFlag) != 0;
        uint32_t found = 0;
        world.CullView(2, region, location, flat);
        found += SubmitView(world, 2, target, nullptr);
        if (!(light->lightProps & CLightEntity::kPropSpecialFlag)) {
            world.CullView(1, region, location, flat);
            found += SubmitView(world, 1, target, nullptr);
        }
        // The banks' instances are in no cell and cast all the same: each one the region holds.
        for (const Aabb& bounds : ShadowCasterBounds()) {
            if (!AabbIntersectsConvex(region, bounds)) continue;
            const Box box = {bounds.min, bounds.max};
            g_ShadowCasterList.AddWorldBox(box, settings);
            ++found;
        }
        return found;
    }
};

CGameShadowWorld s_shadowWorld;

}  // namespace

namespace {

// The swarms draw their surfaces into the 3-D scene's ShaderZ batch, whose ShaderZ pipeline takes them; the
// hero feeling a swarm starts the pad's second motor. A light that casts shadows is kept off a cell by
// whatever the physics world has between them; an actor whose life is over is dead to the swarm.
class CGameShaderZWorld final : public CShaderZWorld {
  public:
    bool IsDead(CEntity& actor) override {
        auto* entity = dynamic_cast<CActorEntity*>(&actor);
        return entity && entity->IsLifeOver();
    }
    bool RayHits(const Vec4& from, const Vec4& direction, float length) override {
        if (!(length > 0.0f)) return false;  // a light within half a unit of the cell: nothing between
        CPhysicsRay ray;
        ray.origin = {from.x, from.y, from.z, 1.0f};
        ray.direction = direction;
        ray.length = length;
        CQueryResult result;
        return ray.Cast(&result, nullptr);
    }
    CGenericDisplayList* SurfaceBatch() override { return g_SceneManager.batches[kBatchShaderZSwarm].batch; }
    void RumbleTouch() override {
        // The configuration starts a motor only where the options allow vibration and the motor has a device.
        if (CInputConfig* config = GetActiveInputConfig()) config->StartRumble(1, 0.0f, 0.0f, 0.5f, 1.0f);
    }
    void* FindPortalCell(CResourceBank* bank, uint64_t id) override { return FindBankPortalCell(bank, id); }
    // The factor scales the ambience's volume on top of its fade.
    void SetAmbienceVolume(void* ambience, float factor) override {
        if (auto* resource = dynamic_cast<CAudioAmbience*>(static_cast<CResource*>(ambience)))
            resource->volumeScale = factor;
    }
    // A swarm's instance stays where its box put it (never moved) and only the main view culls it: the
    // surface casts no shadow.
    CSceneryInstance* PlaceDisplayInstance(CShaderZSystem& swarm, const Sphere& sphere, const Aabb& box,
                                           void* cell) override {
        CPortalWorld& world = PortalWorld();
        if (!world.Created()) return nullptr;
        CSceneryInstance* instance = world.Allocate(&swarm, 0, 1, nullptr);
        if (!instance) return nullptr;
        world.Place(*instance, sphere, box, static_cast<CPortalCell*>(cell));
        return instance;
    }
    void ReleaseDisplayInstance(CSceneryInstance* instance) override {
        if (!instance) return;
        PortalWorld().Release(*instance);
        PortalWorld().Free(instance);
    }
};
CGameShaderZWorld s_shaderZWorld;

// Fire systems find their grids in the bank's "BurningGridFx" table and their portal cells in the bank
// chain's cell tables.
class CGameFireSystemWorld final : public CFireSystemWorld {
  public:
    IBurningGrid* FindGrid(const CResourceBank* bank, uint64_t id) override {
        return FindBurningGrid(bank, id);
    }
    void* FindPortalCell(const CResourceBank* bank, uint64_t id) override {
        return FindBankPortalCell(bank, id);
    }
};
CGameFireSystemWorld s_fireSystemWorld;

}  // namespace

void InstallLightWorld() {
    SetLightWorld(&s_world);
    SetShadowWorld(&s_shadowWorld);
    SetShaderZWorld(&s_shaderZWorld);
    SetFireSystemWorld(&s_fireSystemWorld);
}

void RemoveLightWorld() {
    SetFireSystemWorld(nullptr);
    SetShaderZWorld(nullptr);
    SetShadowWorld(nullptr);
    SetLightWorld(nullptr);
}
