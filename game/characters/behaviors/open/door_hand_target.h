// `CDoorHandTarget`: the target provider an opening character's hand limbs call each update. It puts the
// hand on a handle of the leaf, taken one frame ahead (the handle plus the leaf's velocity there times the
// frame time) so that the hand stays on a swinging leaf. Cupboard mode: the leaf's front handle, the hand
// keeps its own rotation. Leaf mode: the front handle when the side is 1, else the rear one, turned to the
// stored rotation. With neither mode set (the characters' own door mode, whose chooser nothing prepares
// yet) it leaves the target where it is.
// Main thread only.
#pragma once

#include <cstdint>

#include "game/characters/body/ik/bone_chain.h"
#include "game/objects/doors/phys_door.h"

class CDoorHandTarget final : public CIKLimbCallback {
  public:
    void Target(CIKLimb& limb, const Mat44& /*root*/) override { Apply(limb); }
    void Apply(CIKLimb& limb) const;
    // The limb follows this target (state 8, this provider) with the position weight w. Its three weights
    // are all set: a limb keeps the handle blend a previous user left (the look-at leaves the arms at
    // -0.5, which would stop the hand halfway between the animated hand and the handle). The rotation
    // weight is w in leaf mode and 0 otherwise (no rotation is given); the handle blend is 0.
    void Attach(CIKLimb& limb, float w);
    // Lets go of a limb attached to this target: state 0, no provider, weights 0.
    void Detach(CIKLimb& limb) const;

    const CPhysDoor* leaf = nullptr;
    uint8_t cupboardMode = 0;
    uint8_t leafMode = 0;
    uint8_t side = 1;  // 0 rear handle, 1 front handle
    Quat rotation = {0, 0, 0, 1};
    float frameTime = 0.0f;  // the frame the handle is taken ahead by
};

// The handle (front or rear) of the leaf in the world, moved on by the leaf's turning over dt.
Vec4 DoorHandleAhead(const CPhysDoor& leaf, bool front, float dt);
// The hand's turn on a door handle: about the vertical by minus the leaf's angle less the door's yaw (the
// angle from the world z axis to `doorZ`, negative when it points towards -x), so that the hand turns
// with the leaf.
Quat DoorHandRotation(float leafAngle, const CDoorPoint& doorZ);
