/*
 * Carries a character's motion over to another controller, copies its phantom, and ties physics
 * controllers to entities and target transforms. The functions keep no state of their own and work
 * on the objects passed in. Copying the motion and cloning the phantom are separate steps, and
 * neither does the other's work.
 */
#include "game/physics/character/character_services.h"

#include "engine/physics/controllers/phys_controller.h"
#include "engine/physics/controllers/phys_puredyn.h"
#include "game/objects/entities/entity.h"
#include "game/physics/character/character_controller.h"

void CopyMotionState(const CCharacterPhysController& source, CCharacterPhysController& destination) {
    destination.SetLinearVelocity(source.requestedVelocity);
    destination.SetAngularVelocity(source.requestedAngularVelocity);
    destination.gravityVelocity = source.gravityVelocity;
    destination.pushVelocity = source.pushVelocity;
    destination.platformVelocity = source.platformVelocity;
    destination.platformAngularVelocity = source.platformAngularVelocity;
    destination.lastPosition = source.lastPosition;
    destination.wallTime = source.wallTime;
    destination.currentStep = source.currentStep;
    destination.movementFlags = source.movementFlags;
    if (source.GetProxy() && destination.GetProxy()) {
        // Copied apart from the requested velocities, since what the proxy currently holds can
        // differ from them.
        destination.GetProxy()->SetLinearVelocity(source.GetProxy()->GetLinearVelocity());
        destination.GetProxy()->SetAngularVelocity(source.GetProxy()->GetAngularVelocity());
    }
}

kit::Phantom* CloneCharacterPhantom(const kit::Phantom& source) {
    kit::Shape* shape = source.GetShape();
    if (!shape) return nullptr;
    kit::Phantom* clone = kit::Phantom::CreateShape(shape, source.GetTransform(), source.GetFilterInfo());
    // The clone must not lead back to the source's controller through this property.
    if (clone) clone->RemoveProperty(kPhysPropertyController);
    return clone;
}

CEntity* ResolvePhysHashToEntity(oxPhysController* body, uint64_t part, CCharacterPhysController* character) {
    (void)part;  // every part of a controller belongs to the controller's entity
    // Runs even for a null body and may free nodes, so don't call this while walking the
    // character's attachment list.
    if (character) character->PurgeDeadAttachments();
    return body ? static_cast<CEntity*>(body->ownerEntity) : nullptr;
}

void DriveControllerToTransform(oxPhysController& controller, const Mat44& target, float dt, bool allBodies,
                                uint64_t part) {
    // Written as a negation so that NaN is refused along with zero and negative values.
    if (!(dt > 0)) return;
    auto* dynamic = dynamic_cast<oxPhysControllerPureDyn*>(&controller);
    if (!dynamic) return;
    Mat44 current;
    controller.GetTransform(current);
    // The bodies keep their places relative to the controller: each moves by the controller's own change.
    const Mat44 delta = Mat44Mul(Mat44InverseRigid(current), target);
    // Without rotation, a controller at x = 4 with a target at x = 5 gives a delta of 1 for its
    // bodies.
    PhysDriveBodiesToTransform(*dynamic, delta, dt, allBodies ? 1u : 0u, part);
}
