#include "game/physics/entities/entity_body_parts.h"

#include "engine/physics/controllers/phys_puredyn.h"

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
    if (oxPhysControllerPureDyn* rigid = RigidOf(body)) rigid->ApplyImpulse(impulse, point, partId, 0);
}

void InstallPhysicsEntityParts() {
    SetEntityParts(&s_physicsEntityParts);
}

void RemovePhysicsEntityParts() {
    SetEntityParts(nullptr);
}
