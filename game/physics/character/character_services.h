// What the controllers that stand in for a character's own (the carry controllers) need of the physics
// layer: the motion state handed from one character controller to another, a phantom of the same shape
// that names no controller, the entity a struck body part belongs to, and a controller's bodies driven to
// a transform. Main thread, or the thread that steps the world for the step callbacks.
#pragma once

#include <cstdint>

#include "compat/physics/kit.h"
#include "engine/platform/math/mathlib.h"

class CCharacterPhysController;
class CEntity;
class oxPhysController;

// The destination takes the source's velocities (the requested ones and those its proxy integrates), its
// gravity, push and platform velocities and the step state its proxy keeps (the last position, the wall
// time, the sub-step record).
void CopyMotionState(const CCharacterPhysController& source, CCharacterPhysController& destination);

// A shape phantom of the source's shape, filter word and transform, without the controller property
// (0x0FFFFFFE) so that hits on it name no controller until one claims it; null for a phantom without a
// shape. The caller owns the reference.
kit::Phantom* CloneCharacterPhantom(const kit::Phantom& source);

// The entity that owns the controller of the struck part (null without one); a character controller given
// drops the attachments whose entity is gone, so its links never name a dead body.
CEntity* ResolvePhysHashToEntity(oxPhysController* body, uint64_t part, CCharacterPhysController* character);

// Sets the velocities of the controller's bodies (all of them, or the part named) so that the controller
// reaches the target transform within dt; nothing for a dt of 0 or less or a controller without bodies.
void DriveControllerToTransform(oxPhysController& controller, const Mat44& target, float dt, bool allBodies,
                                uint64_t part);
