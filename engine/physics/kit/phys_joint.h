// Joints between two rigid bodies: a small descriptor filled by one setter per kind, and the one builder
// that turns a kind and its parameters into a kit constraint (fixed, slider, hinge, cylindrical, ball,
// cone, stiff spring, ragdoll, point to path).
#pragma once

#include <cstdint>

#include "compat/physics/kit.h"
#include "engine/platform/math/mathlib.h"

enum EPhysJointKind : uint32_t {
    kPhysJointFixed = 0,
    kPhysJointSlider = 1,
    kPhysJointHinge = 2,
    kPhysJointCylindrical = 3,
    kPhysJointBall = 4,
    kPhysJointCone = 5,
    kPhysJointStiffSpring = 6,
    kPhysJointNone7 = 7,
    kPhysJointRagdoll = 8,
    kPhysJointPointToPath = 9,
    kPhysJointNone = 10,
};

// An angle limit that stands for "no limit".
constexpr float kPhysJointNoLimit = 62831856.0f;

class oxPhysJointDesc {
  public:
    static constexpr int kParamCount = 22;
    static constexpr uint32_t kFlagBreakable = 0x1;

    // Each setter fills an empty descriptor (kind, parameters, filled); a filled one stays as it is.
    void SetFixed();
    void SetSlider(const Vec4& a, const Vec4& b);
    void SetHinge(const Vec4& pivot, const Vec4& axis, float min, float max);
    void SetCylindrical(const Vec4& a, const Vec4& b, float min, float max);
    void SetBall(const Vec4& pivot);
    void SetCone(const Vec4& pivot, const Vec4& axis);
    void SetRagdoll(const Vec4& pivot, const Vec4& twistAxis, const Vec4& planeAxis, float a, float b,
                    float c, float d, float e);

    // Builds the constraint between A and B (null: the world's fixed body), breakable when the flag says
    // so, and adds it to the world. Null when the descriptor is empty or nothing could be built; the
    // caller holds the returned reference.
    kit::Constraint* CreateConstraint(kit::Body* a, kit::Body* b, kit::World* world) const;

    uint32_t kind = kPhysJointNone;
    float breakThreshold = 5.0f;
    float linearFriction = 0.0f;
    float angularFriction = 0.0f;
    bool filled = false;
    uint8_t spare = 0;
    uint32_t flags = 0;
    uint32_t reserved[2] = {};
    float params[kParamCount] = {};

  private:
    bool Begin(uint32_t newKind);
};

// Makes the constraint breakable at the threshold, removed from the world when it breaks; the same
// instance is answered.
kit::Constraint* oxPhysMakeBreakable(kit::Constraint* constraint, float threshold);

// The constraint of the kind between A and B (null: the world's fixed body) from the parameter block
// (p0..p13 read), its points and axes first moved by the frame (row vector times matrix). Null for two
// fixed bodies, kind 7 and kinds above 9. With an existing instance the new one replaces it for the data
// instance that owns its bodies, which is told through OnConstraintRebuilt.
kit::Constraint* oxPhysBuildConstraint(kit::Body* a, kit::Body* b, uint32_t kind, float linearFriction,
                                       float angularFriction, const float* params, const Mat44& frame,
                                       kit::Constraint* existing);

class oxPhysDataInstance;
// The data instance that owns the first of the constraint's bodies that has one, null when none.
oxPhysDataInstance* oxPhysFindConstraintNotifier(const kit::Constraint* constraint);
