#include "game/physics/entities/liquid_surface_entity.h"

#include "engine/physics/oxphys.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_managers.h"
#include "game/physics/manager/physics_manager.h"
#include "game/resources/banks/finders.h"
#include "game/resources/banks/kit_data.h"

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

}  // namespace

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
}

void CPoolLiquidEntity::Init() {
    CEntity::Init();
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
}

void CPoolLiquidEntity::Term() {
    if (liquid) {
        g_PhysicsManager.UnregisterObject(*liquid);
        liquid->RemoveFromWorld(g_PhysicsManager.world);
        liquid->Deactivate();
        liquid.reset();
    }
    CEntity::Term();
}
