#include "game/physics/entities/entity_body_parts.h"

#include "engine/physics/controllers/phys_puredyn.h"
#include "engine/physics/kit/kit_convert.h"
#include "engine/physics/oxphys.h"
#include "engine/platform/contract.h"
#include "game/objects/entities/entity.h"

namespace {

// Rigid controllers (the breakable and ragdoll controllers are ones too) carry the kit's bodies.
oxPhysControllerPureDyn* RigidOf(oxPhysController* body) {
    return body && body->IsType(kPhysKindRigid) ? static_cast<oxPhysControllerPureDyn*>(body) : nullptr;
}

CPhysicsEntityParts s_physicsEntityParts;

}  // namespace

bool CPhysicsEntityParts::BodyHasPart(oxPhysController* body, uint64_t partId) {
    oxPhysControllerPureDyn* rigid = RigidOf(body);
    return rigid && rigid->system && partId != 0 && rigid->BodyOf(partId) != nullptr;
}

void CPhysicsEntityParts::ApplyImpulse(oxPhysController* body, const Vec4& impulse, const Vec4* point,
                                       uint64_t partId) {
    oxPhysControllerPureDyn* rigid = RigidOf(body);
    if (!rigid) return;
    const kit::Body* pushed = rigid->BodyOf(partId);
    const Vec4 before = pushed ? PhysFromKit(pushed->GetLinearVelocity(), 0) : Vec4{0, 0, 0, 0};
    rigid->ApplyImpulse(impulse, point, partId, 0);
    if (!pushed) return;
    // What the push did, for whoever checks that a hit moves what it strikes by its impulse.
    const Vec4 after = PhysFromKit(pushed->GetLinearVelocity(), 0);
    const auto* owner = static_cast<const CEntity*>(rigid->ownerEntity);
    g_oxPhys.Message(
        "Physics: hit impulse (%.4f, %.4f, %.4f) on %s part %016llX of mass %.4f: velocity (%.4f, %.4f, "
        "%.4f) "
        "-> (%.4f, %.4f, %.4f)\n",
        static_cast<double>(impulse.x), static_cast<double>(impulse.y), static_cast<double>(impulse.z),
        owner && owner->name ? owner->name : "?", static_cast<unsigned long long>(partId),
        static_cast<double>(pushed->GetMass()), static_cast<double>(before.x), static_cast<double>(before.y),
        static_cast<double>(before.z), static_cast<double>(after.x), static_cast<double>(after.y),
        static_cast<double>(after.z));
}

void InstallPhysicsEntityParts() {
    ZORVA_ASSERT_MAIN_THREAD();
    SetEntityParts(&s_physicsEntityParts);
}

void RemovePhysicsEntityParts() {
    SetEntityParts(nullptr);
}
