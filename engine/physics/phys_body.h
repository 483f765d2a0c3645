// A physics body as game code drives it: its kind (0 a rigid body of parts, 5 a ragdoll), its parts with
// their motion types and speeds, and the game object that owns it. The physics library implements it.
#pragma once

#include <cstdint>

#include "engine/platform/mathlib.h"

// Motion types of a part: 3, 4 and 23 are fixed or key-framed; 11 dynamic; 24 dynamic as a vehicle part.
enum EPhysMotionType : int32_t {
    kMotionFixed = 3,
    kMotionKeyframed = 4,
    kMotionDynamic = 11,
    kMotionKeyframedLimited = 23,
    kMotionVehiclePart = 24,
};

enum EPhysBodyKind : uint32_t {
    kBodyRigid = 0,
    kBodyRagdoll = 5,
};

class oxPhysBody {
  public:
    virtual ~oxPhysBody() = default;
    virtual uint32_t Kind() const = 0;
    // Parts of the body's physics data; a ragdoll answers 0.
    virtual uint32_t PartCount() const = 0;
    virtual int32_t PartMotionType(uint32_t part) const = 0;
    virtual void SetPartMotionType(uint32_t part, int32_t type) = 0;
    // Every part at once.
    virtual void SetMotionType(int32_t type) = 0;
    virtual Vec4 PartLinearVelocity(uint32_t part) const = 0;
    virtual Vec4 PartAngularVelocity(uint32_t part) const = 0;
    // The part a contact touched (its part id and key word), -1 when the body has none such.
    virtual int32_t FindContactPart(uint64_t partId, uint32_t contactKey) const = 0;

    void* owner = nullptr;  // the game object the body belongs to
};
