// Intensity controllers: one measured quantity of the game world turned into an intensity. The distance of
// an entity from a position (in space, horizontally or vertically), its height above the ground, how far it
// has come along a path, its speed (total, horizontal or vertical) or its turning speed is mapped from a
// configured range onto [intensity at min, intensity at max], linearly or through a curve. A holder reads
// the controller's type code and builds the controller of that type in the owning bank's arena.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"

class CAnimPath;
class CCurve;
class CEntity;
class CPositionChoice;
class CResourceBank;
class oxXMBNode;

class CIntensityController {
  public:
    virtual ~CIntensityController() = default;
    // "OptionnalCurveIntensityUnit", then the keys of the type.
    virtual void Read(CResourceBank* bank, const oxXMBNode& node);
    // The entity and the curve by id through the bank and its ancestors (0: none).
    virtual void Resolve(CResourceBank* bank);
    // Forgets what Resolve found; the ids stay.
    virtual void Unresolve();
    // The ids become 0.
    virtual void Clear();
    virtual void ReleaseData() {}
    // The intensity of this frame; the argument is not used.
    virtual void Evaluate(int32_t argument) = 0;
    float GetIntensity() const { return intensity; }

    // The range mapping: x from [min, max] onto [at min, at max], clamped, through the curve when set.
    float Map(float x, float min, float max) const;

    float intensity = 0.0f;
    uint64_t entityId = 0;
    CEntity* entity = nullptr;
    float atMin = 0.0f;
    float atMax = 0.0f;
    uint64_t curveId = 0;
    const CCurve* curve = nullptr;
    float min = 0.0f;
    float max = 0.0f;
};

class CIntensityControllerGeneric {
  public:
    enum EType : int32_t {
        kNone = -1,
        kDistance = 0,
        kHorizontalDistance,
        kVerticalDistance,
        kAltitude,
        kPathRatio,
        kHorizontalVelocity,
        kVerticalVelocity,
        kVelocity,
        kAngularVelocity,
    };
    // The node's child "IntensityControllerGeneric" (or the node itself when it holds "if"): "if" gives the
    // type (-1 when absent), "then" the controller's record. A controller held already stays.
    void Read(CResourceBank* bank, const oxXMBNode& node);
    void Resolve(CResourceBank* bank);
    void Unresolve();
    void Clear();
    void Release();
    // Evaluates the controller; true (the intensity may have changed).
    bool Update(bool start);
    // The controller's intensity, 1 without one.
    float Value() const;

    int32_t type = kNone;
    CIntensityController* controller = nullptr;
};

// The distance in the horizontal plane between a point and the entity's position.
float HorizontalDistanceToEntity(const Vec4& point, const CEntity& entity);
// The velocity of an entity's physics controller (linear or angular): the velocities a character
// controller keeps from its last step, or what another controller's velocity operations report; false
// without a controller.
bool EntityPhysicsVelocity(const CEntity& entity, bool angular, Vec4& out);
