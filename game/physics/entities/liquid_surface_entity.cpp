#include "game/physics/entities/liquid_surface_entity.h"

#include "engine/physics/liquid/liquid_grid.h"
#include "engine/physics/oxphys.h"
#include "engine/platform/math/geometry.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "engine/render/core/geometry/material.h"
#include "engine/render/core/library/messagequeue.h"
#include "engine/render/core/library/messages.h"
#include "engine/render/core/resources/resourcemanager.h"
#include "game/camera/camera_manager.h"
#include "game/core/config/game_config.h"
#include "game/effects/water/liquid_surface_cluster.h"
#include "game/effects/water/water_sub_pipeline.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_managers.h"
#include "game/physics/manager/physics_manager.h"
#include "game/resources/banks/finders.h"
#include "game/resources/banks/kit_data.h"
#include "game/world/scene/scene_manager.h"

CEntityClassDesc CPoolLiquidEntity::s_ClassDesc = {
    .code = MakeClassCode("ELSF"),
    .manager = &g_EntityManager,
    .kindMask = 0x1,
    .size = sizeof(CPoolLiquidEntity),
    .factory = &ConstructIn<CEntity, CPoolLiquidEntity>,
    .destroy = &DestroyIn<CEntity>,
    .parent = &CEntity::s_ClassDesc,
};

void RegisterLiquidSurfaceClasses() {
    RegisterEntityClass(CPoolLiquidEntity::s_ClassDesc);
}

namespace {

const char* BodyName(const kit::Body* body) {
    const oxPhysController* c = GetPhysControllerOfObject(body);
    const auto* entity = c ? static_cast<const CEntity*>(c->ownerEntity) : nullptr;
    return entity && entity->name ? entity->name : "a body";
}

// Hands the water stage a surface message; the message holds a reference on the surface until the stage
// has handled it.
bool PostSurfaceMessage(LiquidSurfaceCluster* surface, uint32_t command) {
    oxGfxMessageQueue* queue = g_GfxMessageQueue;
    auto* message =
        queue ? static_cast<oxGfxLiquidSurfaceMessage*>(queue->Post(kGfxMsgLiquidSurface)) : nullptr;
    if (!message) return false;
    surface->AddRef();
    message->kind = command;
    message->object = surface;
    return true;
}

oxGfxMaterial* FirstMaterial(const ResourceRefList& list) {
    for (uint32_t kind : {uint32_t(kRefKindMaterial), 1670u}) {
        const RefGroup* group = list.Group(kind);
        for (int32_t i = 0; group && i < group->count; ++i) {
            auto* object = static_cast<oxGfxResource*>(group->items[i].object);
            if (object && object->IsA(oxGfxMaterial::kType)) return static_cast<oxGfxMaterial*>(object);
        }
    }
    return nullptr;
}

}  // namespace

bool FeedWaterSurface(LiquidSurfaceCluster& surface, const LiquidClusterGrid& grid, bool dynamicWater,
                      bool inView) {
    const bool simulated = dynamicWater && grid.active != 0;
    return FeedLiquidSurfaceCluster(surface, grid.current, grid.nx, grid.nz, simulated, inView);
}

void CLiquidSurfacePhysController::NotifyImmersion(uint32_t kind, ImmersedBody& record) {
    const char* liquidName = entity && entity->name ? entity->name : "";
    if (kind == kLiquidBodyEntered) {
        g_oxPhys.Message("Liquid %s: %s entered\n", liquidName, BodyName(record.body));
    } else if (kind == kLiquidBodyLeft) {
        g_oxPhys.Message("Liquid %s: %s left\n", liquidName, BodyName(record.body));
    } else if (kind == kLiquidBodyInside && ++insideReports % 60 == 0) {
        g_oxPhys.Message("Liquid %s: %s immersed volume %.4f m3\n", liquidName, BodyName(record.body),
                         static_cast<double>(record.volume));
    }
    oxPhysControllerLiquidSurface::NotifyImmersion(kind, record);
}

void CPoolLiquidEntity::Load(CResourceBank* owner, const oxXMBNode& node) {
    CEntity::ReadProperties(owner, node);
    liquidResource = FirstReferenceOfKind(node.GetChildByName("liquidRsc"), 5668);
    params = LiquidSurfaceParams{};
    params.density = XmbReadFloat(node, "Volumic_Mass", 1000.0f);
    params.friction = XmbReadFloat(node, "Viscose_Friction", 0.1f);
    params.surfaceTensionTime = XmbReadFloat(node, "Surface_Tension_Time", 0.1f);
    params.penetrationRatio = XmbReadFloat(node, "Surface_Penetration_Ratio", 0.7f);
    params.propagationSpeed = XmbReadFloat(node, "Propagation_Speed", 3.0f);
    params.damping = XmbReadFloat(node, "Damping", 0.01f);
    params.viscosity = XmbReadFloat(node, "Viscosity", 0.1f);
    tilingU = XmbReadFloat(node, "TilingU", 1.0f);
    tilingV = XmbReadFloat(node, "TilingV", 1.0f);
    ReadResourceRefList(liquidMaterial, owner, node.GetChildByName("LiquidMaterial"));
}

void CPoolLiquidEntity::Init() {
    CEntity::Init();
    settingUp = true;
    // A pool out of the current chapter stays out of the physics world and the water stage until a frame of
    // a chapter that lets it in (its controller and surfaces would change that chapter's world and draws).
    if (IsValidInChapter()) SetUp();
}

void CPoolLiquidEntity::SetUp() {
    settingUp = false;
    if (liquid) return;
    auto* record = liquidResource
                       ? static_cast<CPhysicsObjectRecord*>(FindObjectOfKind<5668>(bank, liquidResource))
                       : nullptr;
    auto* data = record && record->bound ? static_cast<LiquidSurfaceData*>(record->liquid) : nullptr;
    if (!data) {
        g_oxPhys.Error("Liquid %s: no liquid resource 0x%016llX\n", name,
                       static_cast<unsigned long long>(liquidResource));
        return;
    }
    liquid = std::make_unique<CLiquidSurfacePhysController>();
    liquid->entity = this;
    LiquidSurfaceParams p = params;
    p.data = data;
    p.bodyPoolSize = 256;
    p.pointPoolSize = 1024;
    liquid->Init(p);
    liquid->BindControllerProperty();
    liquid->SetCollisionLayer(kLiquidLayer);
    liquid->ownerEntity = this;
    liquid->flags |= kPhysRegistered;
    if (kit::World* world = g_PhysicsManager.world; world && !liquid->IsInWorld(world))
        liquid->AddToWorld(world);
    g_PhysicsManager.RegisterObject(*liquid);
    g_oxPhys.Message("Liquid %s: %d cluster(s) in the world\n", name, data->entryCount);
    CreateSurfaces(*data);
}

void CPoolLiquidEntity::CreateSurfaces(LiquidSurfaceData& data) {
    oxGfxResourceManager* manager = g_GfxResourceManager;
    if (!manager || !g_SceneManager.waterSubPipeline) return;
    ResolveRefListBasicKinds(liquidMaterial, bank);
    oxGfxMaterial* dress = FirstMaterial(liquidMaterial);
    for (int32_t i = 0; i < data.entryCount; ++i) {
        LiquidClusterGrid* grid = data.entries[i].grid;
        if (!grid) continue;
        auto* surface = static_cast<LiquidSurfaceCluster*>(
            manager->CreateNamedResource(kGfxNullHashcode, kGfxNullHashcode, LiquidSurfaceCluster::kType));
        if (!surface) {
            g_oxPhys.Error("Liquid %s: no water surface for cluster %d\n", name, i);
            continue;
        }
        surface->AddRef();
        // One vertex per sample of the cluster's grid.
        surface->columns = grid->nx;
        surface->rows = grid->nz;
        surface->cellSize = grid->spacing;
        surface->uvScaleX = tilingU;
        surface->uvScaleZ = tilingV;
        surface->position = {grid->origin.x, grid->origin.y, grid->origin.z, 0.0f};
        if (dress && surface->material) surface->material->CopyFrom(dress);
        if (!PostSurfaceMessage(surface, WaterSubPipeline::kCreate)) {
            g_oxPhys.Error("Liquid %s: the water surface of cluster %d could not be posted\n", name, i);
            ReleaseGfxResource(surface);
            continue;
        }
        surfaces.push_back({surface, grid});
    }
}

void CPoolLiquidEntity::ManageFrame() {
    if (settingUp) SetUp();
    WaterSubPipeline* stage = g_SceneManager.waterSubPipeline;
    if (!stage) return;
    const bool dynamicWater = g_GameConfig.AtmoFXes.WaterDyn;
    for (const Surface& s : surfaces) {
        // Until the hand-over has put it in the stage's lists, the render thread may still be making it.
        if (!stage->IsRegistered(s.surface)) continue;
        const Aabb box{s.surface->bounds[0], s.surface->bounds[1]};
        FeedWaterSurface(*s.surface, *s.grid, dynamicWater, g_CameraManager.IsBoxInCurrentCameraView(box));
    }
}

void CPoolLiquidEntity::Term() {
    settingUp = false;
    for (Surface& s : surfaces) {
        PostSurfaceMessage(s.surface, WaterSubPipeline::kRemove);
        ReleaseGfxResource(s.surface);
    }
    surfaces.clear();
    UnbindRefListBasicKinds(liquidMaterial);
    if (liquid) {
        g_PhysicsManager.UnregisterObject(*liquid);
        liquid->RemoveFromWorld(g_PhysicsManager.world);
        liquid->Deactivate();
        liquid.reset();
    }
    CEntity::Term();
}
