// What game code sees of the physics kit: the controller an entity keeps as its body, the world services
// it calls (ray casts, world bounds, collision filter and pair exceptions, the impact effect set, overlap
// queries), and the velocity solver that drives a body onto a transform. The kit itself plugs in
// behind IPhysicsWorld and the controller's operations; until a world is installed, casts miss and the
// world is unbounded.
#pragma once

#include <cstdint>

#include "engine/platform/math/geometry.h"
#include "engine/platform/math/mathlib.h"

// Controller kinds.
enum EPhysControllerKind : int32_t {
    kPhysKindRigid = 0,
    kPhysKindPartial = 1,
    kPhysKindCharacter = 2,
    kPhysKindEffector = 3,
    kPhysKindRagdoll = 5,
    kPhysKindLiquid = 7,
    kPhysKindConstraint = 8,
};

// Motion types of a part of a rigid body's physics data (their own numbering, not the controller's): 3,
// 4 and 23 are fixed or key-framed; 11 dynamic; 24 dynamic as a vehicle part.
enum EPhysPartMotionType : int32_t {
    kPartMotionFixed = 3,
    kPartMotionKeyframed = 4,
    kPartMotionDynamic = 11,
    kPartMotionKeyframedLimited = 23,
    kPartMotionVehicle = 24,
};

// Bits of a controller's first flag word.
enum EPhysControllerFlags : uint32_t {
    kPhysOutOfWorld = 0x1,
    kPhysCollisionsDisabled = 0x2,
    kPhysRegistered = 0x4,
};

class oxPhysController {
  public:
    virtual ~oxPhysController() = default;

    virtual int32_t GetKind() const = 0;
    // Its own kind; a ragdoll also answers for the rigid kind it derives from.
    virtual bool IsKind(int32_t kind) const {
        return GetKind() == kind || (kind == kPhysKindRigid && GetKind() == kPhysKindRagdoll);
    }
    // True while the body, or its owner, is being simulated.
    virtual bool IsActive() const = 0;
    virtual bool IsInWorld() const = 0;
    virtual void AddToWorld() = 0;
    virtual void RemoveFromWorld() = 0;
    // Non-zero while an owner drives the body.
    virtual uintptr_t GetOwner() const = 0;

    virtual Mat44 GetMatrix() const = 0;
    virtual void SetMatrix(const Mat44& matrix) = 0;
    virtual Vec4 GetLinearVelocity() const = 0;
    virtual void SetLinearVelocity(const Vec4& velocity) = 0;
    virtual void SetAngularVelocity(const Vec4& velocity) = 0;

    virtual int32_t GetQuality() const = 0;
    virtual void SetQuality(int32_t quality) = 0;
    // Rigid bodies.
    virtual int32_t GetMotionType() const = 0;
    virtual void SetMotionType(int32_t type) = 0;
    // Character bodies.
    virtual int32_t GetCharacterValue() const = 0;
    virtual void SetCharacterValue(int32_t value) = 0;
    // The collision layer the filter knows the body by.
    virtual uint32_t GetLayer() const = 0;

    // Path driving: a driven mode, a part's current matrix, driving and releasing a part by its 64-bit
    // id, stopping, moving to a matrix over a time step and teleporting.
    virtual void SetDrivenMode(int32_t mode) = 0;
    virtual Mat44 GetPartMatrix(uint64_t partId) const = 0;
    virtual void DrivePart(int32_t mode, uint64_t partId, int32_t argument) = 0;
    virtual void ReleasePart(uint64_t partId, int32_t argument) = 0;
    virtual void Stop() = 0;
    virtual void MoveTo(const Mat44& matrix, float dt) = 0;
    virtual void Teleport(const Mat44& matrix) = 0;

    // The parts of a rigid body's physics data, by index (other bodies have none): their motion types
    // (EPhysPartMotionType), all parts' at once, their speeds, and the part a contact touched (by its
    // part id and key word; -1 when the body has no such part).
    virtual uint32_t GetPartCount() const = 0;
    virtual int32_t GetPartMotionType(uint32_t part) const = 0;
    virtual void SetPartMotionType(uint32_t part, int32_t type) = 0;
    virtual void SetAllPartsMotionType(int32_t type) = 0;
    virtual Vec4 GetPartLinearVelocity(uint32_t part) const = 0;
    virtual Vec4 GetPartAngularVelocity(uint32_t part) const = 0;
    virtual int32_t FindContactPart(uint64_t partId, uint32_t contactKey) const = 0;

    // Generic effect sets (the impact effects among them).
    virtual void RegisterFxSet(const void* set) = 0;
    virtual void UnregisterFxSet(const void* set) = 0;
    virtual bool HasFxSet(const void* set) const = 0;
    virtual void ArmFxSet(const void* set) = 0;

    uint32_t flags = 0;  // EPhysControllerFlags
};

// A body of the physics kit itself, such as a part an entity drags along a path.
class IPhysicsKitBody {
  public:
    virtual ~IPhysicsKitBody() = default;
    virtual Mat44 GetTransform() const = 0;
    virtual void SetTransform(const Mat44& transform) = 0;
    virtual void SetLinearVelocity(const Vec4& velocity) = 0;
    virtual void SetAngularVelocity(const Vec4& velocity) = 0;
};

// The result of a query: the closest hit's point and normal, and the bookkeeping a query fills.
struct CQueryResult {
    CQueryResult() { Reset(); }
    void Reset();

    Vec4 hitPoint;
    Vec4 hitNormal;
    float values[3] = {};
    uint32_t counters[2] = {};
    int32_t index = -1;
    float bestValue = -3.4028235e38f;
};

// Lets a ray hit only collidables of one collision layer.
struct CPhysicsLayerFilter {
    uint32_t layer = 0;
};

// A ray query: from the origin along direction x length.
struct CPhysicsRay {
    CPhysicsRay() { Reset(); }
    // Origin (0, 0, 0, 1), direction Z, length 1, layer 0, no filter information.
    void Reset();
    // Fills the result with the closest hit; false when nothing is hit (or no world is installed).
    bool Cast(CQueryResult& result, const CPhysicsLayerFilter* filter) const;

    Vec4 origin;
    Vec4 direction;
    float length;
    uint32_t layer;
    uint32_t filterInfo;
};

// The services of the physics world that game objects call.
class IPhysicsWorld {
  public:
    virtual ~IPhysicsWorld() = default;
    virtual bool CastRay(const CPhysicsRay& ray, const CPhysicsLayerFilter* filter, CQueryResult& result) = 0;
    virtual Aabb WorldBounds() const = 0;
    // Whether the filter's pair matrix lets the two layers collide.
    virtual bool LayersCollide(uint32_t a, uint32_t b) const = 0;
    virtual void AddPairException(oxPhysController& a, oxPhysController& b) = 0;
    virtual void RemovePairException(oxPhysController& a, oxPhysController& b) = 0;
    // Whether the body fits when swept from start to end; value and filter word select the query.
    virtual bool PrimitiveOverlapQuery(const oxPhysController* body, const Mat44& start, const Mat44& end,
                                       int32_t value, uint32_t filterWord) = 0;
    // The global impact effect set registered on bodies with an impact threshold.
    virtual const void* ImpactFxSet() const = 0;
};

// The installed world, or null. Main thread only.
IPhysicsWorld* PhysicsWorld();
void SetPhysicsWorld(IPhysicsWorld* world);

// The velocities that carry the pivot, and the orientation, from the current transform to the target in
// the given time: linear = (pivot x target - pivot x current) / time, angular = the rotation from current
// to target as unit axis x angle / time; both with w = 0. Either output may be null.
void PhysComputeVelocityToTarget(const Vec4& pivot, const Mat44& target, const Mat44& current, float time,
                                 Vec4* linear, Vec4* angular);
