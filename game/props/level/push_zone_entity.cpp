/*
 * Turns a level zone into a box controller that pushes bodies in the physics world. Load makes the
 * controller and reads the push settings, Init finds the zone, and Enable copies both into the
 * controller, so a setting changed later reaches it only through another ConfigureController.
 * Activate puts the controller into the world; Deactivate, Term and the destructor take it out.
 * The `registered_` flag keeps registration with the physics manager paired across these paths.
 */
#include "game/props/level/push_zone_entity.h"

#include <cmath>

#include "engine/physics/oxphys.h"
#include "engine/platform/contract.h"
#include "engine/platform/xmb/vector_readers.h"
#include "engine/platform/xmb/xmb_readers.h"
#include "game/objects/hashes.h"
#include "game/objects/registry/class_registry.h"
#include "game/objects/registry/object_banks.h"
#include "game/objects/registry/object_managers.h"
#include "game/physics/manager/physics_manager.h"
#include "game/resources/banks/finders.h"
#include "game/world/zones/zone.h"

CEntityClassDesc CPushZoneEntity::s_ClassDesc = {
    .code = MakeClassCode("EPUS"),
    .manager = &g_EntityManager,
    .kindMask = 0x1,
    .size = sizeof(CPushZoneEntity),
    .factory = &ConstructIn<CEntity, CPushZoneEntity>,
    .destroy = &DestroyIn<CEntity>,
    .parent = &CEntity::s_ClassDesc,
};

void RegisterPushZoneClasses() {
    RegisterEntityClass(CPushZoneEntity::s_ClassDesc);
}

CPushZoneEntity::~CPushZoneEntity() {
    // Must run before the members are destroyed: the controller is freed with them, and neither
    // the world nor the manager may still point at it.
    LeaveWorld();
}

oxPhysController* CPushZoneEntity::CreatePhysicsController(uint32_t) {
    return new CPushZoneController;
}

void CPushZoneEntity::Load(CResourceBank* owner, const oxXMBNode& node) {
    ZORVA_ASSERT_MAIN_THREAD();
    CEntity::ReadProperties(owner, node);
    // A second Load keeps the controller it has and only refreshes its settings.
    if (!controller_) {
        controller_.reset(static_cast<CPushZoneController*>(CreatePhysicsController(kControllerKind)));
        if (!controller_->Activate()) {
            g_oxPhys.Error("Push zone %s: its box could not be made\n", name ? name : "");
            // With the controller dropped, the later methods skip their physics work: the entity
            // lives on but pushes nothing.
            controller_.reset();
        }
    }
    if (controller_) {
        controller_->flags |= kPhysRegistered;
        controller_->ownerEntity = this;
        controller_->SetCollisionLayer(kPusherLayer);
        controller_->logName = name;
    }
    zoneId = ReadPropertyU64(node, "Push_Zone");
    float q[4];
    ReadXmbQuaternion(node.GetChildByName("PushQuat_Hidden"), q);
    pushRotation = {q[0], q[1], q[2], q[3]};
    // Absent keys give a force of 0, a push that is not radial, mass dependence on and velocity
    // clearing off.
    pushForce = XmbReadFloat(node, "Push_Force", 0.0f);
    radial = ReadPropertyBool(node, "Push_Radialy", 0) != 0;
    massDependent = ReadPropertyBool(node, "Mass_Dependant", 1) != 0;
    clearVelocityOnRemove = ReadPropertyBool(node, "Clear_Velocity_On_Remove", 0) != 0;
}

void CPushZoneEntity::Init() {
    ZORVA_ASSERT_MAIN_THREAD();
    CEntity::Init();
    // Id 0 means no zone was asked for and passes without a message; an id that finds nothing, or
    // something that is not a CZone, is logged.
    zone = zoneId ? dynamic_cast<const CZone*>(FindZone(bank, zoneId)) : nullptr;
    if (zoneId && !zone)
        g_oxPhys.Error("Push zone %s: no zone 0x%016llX, it pushes in a unit box at the origin\n", name,
                       static_cast<unsigned long long>(zoneId));
}

void CPushZoneEntity::Term() {
    ZORVA_ASSERT_MAIN_THREAD();
    LeaveWorld();
    zone = nullptr;
    CEntity::Term();
}

Vec4 CPushZoneEntity::PushDirectionOf(const Quat& r) {
    const Quat identity = kQuatIdentity;
    const bool turned = std::fabs(r.x - identity.x) > 0.00001f || std::fabs(r.y - identity.y) > 0.00001f ||
                        std::fabs(r.z - identity.z) > 0.00001f || std::fabs(r.w - identity.w) > 0.00001f;
    // An unturned rotation means no direction at all, so it gives the zero vector; the formula
    // below would give (0, 0, -1) for it.
    if (!turned) return {0, 0, 0, 0};
    // The z axis turned by the rotation (q z q*), negated.
    const Vec4 z = {2.0f * (r.x * r.z + r.w * r.y), 2.0f * (r.y * r.z - r.w * r.x),
                    1.0f - 2.0f * (r.x * r.x + r.y * r.y), 0};
    // Holds for a unit quaternion. A quarter turn about y, (0, 0.7071, 0, 0.7071), takes z to (1,
    // 0, 0), so the push goes along (-1, 0, 0).
    return {-z.x, -z.y, -z.z, 0};
}

void CPushZoneEntity::ConfigureController() {
    if (!controller_) return;
    if (zone) {
        const Vec4 size = {zone->boxMax.x - zone->boxMin.x, zone->boxMax.y - zone->boxMin.y,
                           zone->boxMax.z - zone->boxMin.z, 0};
        controller_->SetHalfExtents(size);
        Mat44 placement = kMat44Identity;
        if (zone->inclusiveCount > 0) {
            // The zone stores the inverse of its volume's matrix, so it is inverted back to get
            // the placement. Only the first inclusive volume is used, and a matrix that cannot be
            // inverted leaves the box unturned at the origin.
            if (!Mat44Inverse(zone->inclusive[0].matrixInv, placement)) placement = kMat44Identity;
        } else {
            // Without an inclusive volume the box is unturned at the middle of the bounds: from
            // (0, 0, 0) to (4, 2, 6) the centre is (2, 1, 3).
            placement.r[3] = {(zone->boxMin.x + zone->boxMax.x) * 0.5f,
                              (zone->boxMin.y + zone->boxMax.y) * 0.5f,
                              (zone->boxMin.z + zone->boxMax.z) * 0.5f, 1};
        }
        controller_->SetTransform(placement);
    }
    controller_->pushDirection = PushDirectionOf(pushRotation);
    controller_->force = pushForce;
    controller_->radial = radial;
    controller_->massDependent = massDependent;
    controller_->clearVelocityOnRemove = clearVelocityOnRemove;
}

void CPushZoneEntity::Enable() {
    ZORVA_ASSERT_MAIN_THREAD();
    // Done before the base call, so the box has its place and settings by the time an activation
    // brings it into the world.
    ConfigureController();
    // A zone out of the current chapter pushes nothing of that chapter's world: it joins the world when
    // the entity is activated, which happens only in a chapter that lets it in.
    CEntity::Enable();
    ClearListPermissions();
}

void CPushZoneEntity::Activate() {
    ZORVA_ASSERT_MAIN_THREAD();
    CEntity::Activate();
    EnterWorld();
}

void CPushZoneEntity::Deactivate() {
    ZORVA_ASSERT_MAIN_THREAD();
    // Leaves the world before the base deactivates, the reverse of Activate.
    LeaveWorld();
    CEntity::Deactivate();
}

void CPushZoneEntity::Reset() {
    ZORVA_ASSERT_MAIN_THREAD();
    CEntity::Reset();
    ClearListPermissions();
}

void CPushZoneEntity::EnterWorld() {
    if (!controller_) return;
    if (kit::World* world = g_PhysicsManager.world) controller_->AddToWorld(world);
    // Both Activate and ActivatePusher come through here; the flag stops the second from
    // registering the controller twice.
    if (!registered_) {
        g_PhysicsManager.RegisterObject(*controller_);
        registered_ = true;
    }
}

void CPushZoneEntity::LeaveWorld() {
    if (!controller_) return;
    // Deactivate, Term and the destructor may follow one another, so only the first unregisters.
    if (registered_) g_PhysicsManager.UnregisterObject(*controller_);
    registered_ = false;
    controller_->RemoveFromWorld(g_PhysicsManager.world);
}

void CPushZoneEntity::ActivatePusher() {
    ZORVA_ASSERT_MAIN_THREAD();
    EnterWorld();
    if (controller_) controller_->SetCollisionLayer(kPusherLayer);
}

// Takes out only the box; the entity's own active state is untouched. The controller keeps its
// settings, so ActivatePusher can bring it back without configuring it again.
void CPushZoneEntity::DeactivatePusher() {
    ZORVA_ASSERT_MAIN_THREAD();
    LeaveWorld();
}
