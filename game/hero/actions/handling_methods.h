// How the hero may hold a body an entity offers him (a handling method): which body he grips, where his
// hands go, how hits, shields, masses and his collision shape behave with it, and under which conditions
// it is available (an OR of ANDs of broken-constraint tests). The list of methods belongs to the hero action
// descriptor that offers them, which keeps the nearest usable one. Also the body reference, its mass, and a
// capsule made from a height and a radius. Main thread only.
#pragma once

#include <cstdint>

#include "engine/platform/math/mathlib.h"
#include "game/world/scene/position.h"

class CEntity;
class CResourceBank;
class CZone;
class oxPhysController;
class oxXMBNode;
namespace kit {
class Body;
}

// What the methods and the action tests ask of the world: the broken constraints and the fire of an
// entity's bodies, the matrices of its bodies. The game's own answers ask the physics controllers; tests
// install fakes.
class CHandlingQueries {
  public:
    virtual ~CHandlingQueries() = default;
    // Whether the constraint of that name hash is broken in the entity's physics controller (no entity or
    // no controller: false).
    virtual bool IsConstraintBroken(const CEntity* entity, uint64_t nameHash) const;
    // The burnt and burning percentages (0 to 100) of the entity's body; false when the entity has no
    // fire component. No body of the game keeps a fire state of its own yet, so the game answers false.
    virtual bool FirePercents(const CEntity* entity, uint64_t bodyHash, float& burnt, float& burning) const;
    // The world matrix of the body in the entity's controller; false when the entity has no controller.
    // A time of 0 or more asks for the matrix the controller predicts then.
    virtual bool BodyMatrix(const CEntity* entity, uint64_t bodyHash, float time, Mat44& out) const;
};
// Null installs the game's own answers.
void SetHandlingQueries(CHandlingQueries* queries);
CHandlingQueries& HandlingQueries();

// A condition of a method's availability.
class CActionCondition {
  public:
    virtual ~CActionCondition() = default;
    virtual void Read(CResourceBank* owner, const oxXMBNode& node) = 0;
    virtual void Clear() = 0;
    virtual void Resolve(CResourceBank* bank) = 0;
    virtual void Unresolve() = 0;
    virtual bool Evaluate(const CEntity* entity) const = 0;
    virtual bool HasConditions() const { return true; }
};

// "BrokenConstraintName": true while the constraint of that name is broken.
class CBrokenConstraintCondition final : public CActionCondition {
  public:
    void Read(CResourceBank* owner, const oxXMBNode& node) override;
    void Clear() override {}
    void Resolve(CResourceBank*) override {}
    void Unresolve() override {}
    bool Evaluate(const CEntity* entity) const override;

    uint64_t nameHash = 0;
};

// A list of conditions of one type: the declared count (the array's size in the data), the count of
// elements read and the elements, in the owner's arena. A full arena leaves it empty (logged).
template <class T>
struct CConditionList {
    bool Read(CResourceBank* owner, const oxXMBNode& array);
    void Clear();
    void Resolve(CResourceBank* bank);

    int32_t declared = 0;
    int32_t count = 0;
    T* items = nullptr;
};

// "ConditionsAND": every element holds (an empty list holds).
class CConditionsAND final : public CActionCondition {
  public:
    void Read(CResourceBank* owner, const oxXMBNode& node) override;
    void Clear() override { list.Clear(); }
    void Resolve(CResourceBank* bank) override { list.Resolve(bank); }
    void Unresolve() override { list.Clear(); }
    bool Evaluate(const CEntity* entity) const override;
    bool HasConditions() const override { return list.count > 0; }

    CConditionList<CBrokenConstraintCondition> list;
};

// "ConditionsOR": one element holds (an empty list holds).
class CConditionsOR final : public CActionCondition {
  public:
    void Read(CResourceBank* owner, const oxXMBNode& node) override;
    void Clear() override { list.Clear(); }
    void Resolve(CResourceBank* bank) override { list.Resolve(bank); }
    void Unresolve() override { list.Clear(); }
    bool Evaluate(const CEntity* entity) const override;
    bool HasConditions() const override { return list.count > 0; }

    CConditionList<CConditionsAND> list;
};

// A reference to one physical body: a kit body alone, or a body of an entity's controller by its hash.
struct CPhysBodyRef {
    kit::Body* rigidBody = nullptr;
    uint32_t word0 = 0;
    oxPhysController* controller = nullptr;
    uint32_t word1 = 0;
    uint64_t bodyHash = 0;

    float GetMass() const;
    bool IsRigidBody() const { return rigidBody && !controller; }
};

// A sphere (kind 0) or a capsule along the two end points (kind 1).
struct CCapsuleDesc {
    int32_t kind = 0;
    Vec4 a = {0, 0, 0, 1};
    Vec4 b = {0, 0, 0, 1};
    float radius = 0.0f;

    // A capsule standing on the origin's vertical, its ends half the height less the radius up and down; a
    // sphere when the height leaves no axis.
    void SetFromHeightRadius(float height, float radius);
};

inline constexpr float kLargestFloat = 3.4028235e38f;

class CHandlingMethod {
  public:
    CHandlingMethod() = default;
    CHandlingMethod(const CHandlingMethod&) = delete;
    CHandlingMethod& operator=(const CHandlingMethod&) = delete;

    void Read(CResourceBank* owner, const oxXMBNode& node);
    void Resolve(CResourceBank* bank);
    void Unresolve();
    // The condition members in use and the two hand positions.
    void Clear();
    void UpdateUsable(const CEntity* entity);
    bool IsBurnt(const CEntity* entity) const;
    // True unless the point lies in the no-hit zone of the held body (a time of 0 or more: where the body
    // will be then).
    bool TestNoHitZone(const CEntity* entity, const Vec4& point, float time);

    uint64_t name = 0;
    float velocityFactor = 0.0f;
    float impactMinMassStatic = 100.0f;
    float impactSelfImpulseOffset = 0.0f;
    float impactHitImpulseOffset = 0.0f;
    int32_t activationKind = 2;
    CConditionsOR conditionForActivation;
    CConditionsOR conditionForDeactivation;
    float burningRatio = kLargestFloat;
    float burntRatio = kLargestFloat;
    union {
        uint64_t ownerEntityId = 0;
        CEntity* ownerEntity;
    };
    int32_t overloadedType = -1;
    uint64_t heldBody = 0;
    uint64_t heldBody2 = 0;
    CPositionChoice leftHandPos;
    CPositionChoice rightHandPos;
    union {
        uint64_t noHitZoneId = 0;
        CZone* noHitZone;
    };
    float shieldSize = 4.0f;
    float shieldRefillTime = 1.0f;
    float shieldLagTimeBeforeRefill = 1.0f;
    float minMassSlowingDown = 15.0f;
    float maxMassPushed = 100.0f;
    float collisionAvatarExtraRadius = 0.05f;
    float collisionAvatarExtraLengthUp = 0.0f;
    float collisionAvatarExtraLengthDown = 0.0f;
    uint8_t isThrowable = 1;
    Mat44 bodyFrame = kMat44Identity;
    Mat44 bodyFrameInverse = kMat44Identity;
    uint8_t usable = 1;
    uint8_t disabled = 0;

    bool resolved = false;  // the two unions hold pointers

  private:
    bool FireAllows(const CEntity* entity) const;
};

// A descriptor's "MethodsToHandle": the declared count, the count read and the methods, in the owner's
// arena. A full arena leaves the list empty (logged).
struct CHandlingMethodList {
    void Read(CResourceBank* owner, const oxXMBNode& array);
    void Resolve(CResourceBank* bank);
    void Unresolve();
    void Clear();

    int32_t declared = 0;
    int32_t count = 0;
    CHandlingMethod* items = nullptr;
};
