// What game code sees of the physics kit: the controller an entity keeps as its body (its listeners and
// their events), the world services it calls (ray casts, world bounds, collision filter and pair
// exceptions, overlap queries), and the velocity solver that drives a body onto a
// transform. Until a world is installed, casts miss and the world is unbounded.
#pragma once

#include <cstdint>

#include "compat/physics/kit.h"
#include "engine/physics/queries/phys_query.h"
#include "engine/platform/math/geometry.h"
#include "engine/platform/math/mathlib.h"
#include "engine/platform/sync/acquire_release.h"

// Controller type codes (GetType).
enum EPhysControllerKind : uint32_t {
    kPhysKindRigid = 0,  // pure dynamics
    kPhysKindPartial = 1,
    kPhysKindCharacter = 2,
    kPhysKindEffector = 3,
    kPhysKindRagdoll = 5,
    kPhysKindLiquid = 7,
    kPhysKindConstraint = 8,
};

// Motion kinds of SetMotionType and GetMotionType.
enum EPhysMotionKind : uint32_t {
    kPhysMotionDynamic = 0,
    kPhysMotionFixed = 1,
    kPhysMotionKeyframed = 2,
    kPhysMotionOther = 3,
};

// Event kinds: bits of a listener's mask and the kinds DispatchEvent and DispatchBreakEvent take.
enum EPhysEventKind : uint32_t {
    kPhysEventContactAdded = 1,  // may be refused; raised inside the step
    kPhysEventContactAccepted = 2,
    kPhysEventContactConfirmed = 4,
    kPhysEventContactRemoved = 8,
    kPhysEventCollision = 16,  // a queued contact record, classified as impact, slide or contact
    kPhysEventConstraintBroken = 32,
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

// Bits of the entity-side flag word of a controller.
enum EPhysControllerFlags : uint32_t {
    kPhysOutOfWorld = 0x1,
    kPhysCollisionsDisabled = 0x2,
    kPhysRegistered = 0x4,
    kPhysNotPushable = 0x10000,  // characters may not push its bodies
};

// The property under which every kit object driven by a controller keeps that controller.
constexpr uint32_t kPhysPropertyController = 0x0FFFFFFE;

class oxPhysController;
struct oxPhysCollisionInfo;
struct oxPhysConstraintBreakInfo;

// The step information a controller's Update receives; stepTime is the step in seconds.
struct oxPhysStepInfo {
    uint32_t words[2] = {};
    float stepTime = 0;
};

// A link of a breakable structure that broke or was restored, as the link callbacks receive it.
struct oxPhysLinkEvent {
    oxPhysController* controller = nullptr;
    kit::Constraint* constraint = nullptr;
    kit::Constraint* wrapper = nullptr;  // the breakable wrapper (the kit keeps it in the constraint)
    float threshold = 0;
};

// Masks of the link callbacks.
enum EPhysLinkEventMask : uint32_t {
    kPhysLinkBroken = 0x20,
    kPhysLinkRestored = 0x40,
    kPhysLinkBrokenByImpact = 0x80,  // while progressive breakage is active
};

// What a controller's listeners implement. Listeners are constructed with the impact and slide limits
// below; every event operation does nothing (a contact point is accepted) unless the listener overrides it,
// and the event mask says which events it wants.
class oxPhysControllerListener {
  public:
    virtual ~oxPhysControllerListener() = default;
    virtual void OnControllerEvent(oxPhysController* controller, uint32_t event) {
        (void)controller, (void)event;
    }
    // Link callbacks: a link broken by the impact solver (mask 0x80), any other broken link (mask 0x20).
    virtual void OnLinkBrokenByImpact(const oxPhysLinkEvent& event) { (void)event; }
    virtual void OnConstraintBroken(const oxPhysConstraintBreakInfo& info) { (void)info; }
    virtual void OnUnused() {}
    // False refuses the contact point.
    virtual bool OnContactPointAdded(oxPhysCollisionInfo& info) { return (void)info, true; }
    virtual void OnContactPointAccepted(oxPhysCollisionInfo& info) { (void)info; }
    virtual void OnContactPointConfirmed(oxPhysCollisionInfo& info) { (void)info; }
    virtual void OnContactPointRemoved(oxPhysCollisionInfo& info) { (void)info; }
    virtual void OnContact(oxPhysCollisionInfo& info) { (void)info; }
    virtual void OnImpact(oxPhysCollisionInfo& info) { (void)info; }
    virtual void OnSlide(oxPhysCollisionInfo& info) { (void)info; }
    virtual uint32_t GetEventMask() const = 0;
    // Classify a kind-16 record; each overwrites the record's projected velocity with the relative speed.
    virtual bool IsImpact(oxPhysCollisionInfo& info);
    virtual bool IsSlide(oxPhysCollisionInfo& info);
    virtual void OnLinkBroken(const oxPhysLinkEvent& event) { (void)event; }

    float impactNormalSpeedLimit = 0.025f;
    float impactTangentialSpeedMin = 0.25f;
    float slideSpeedLimit = 0.2f;
    float slideTangentialSpeedMin = 0.1f;
};

// Asked for the surface value of a contact pair.
class oxPhysSurfaceInterface {
  public:
    virtual ~oxPhysSurfaceInterface() = default;
    virtual float GetPairValue(const kit::WorldObject* a, const kit::WorldObject* b,
                               const kit::ContactProperties& properties, const oxPhysCollisionInfo& info) = 0;
    virtual bool HasPairValue(const kit::WorldObject* a, const kit::WorldObject* b) = 0;
    virtual float GetValue(const kit::ContactProperties& properties) = 0;
};

// The library's answer when a controller has no surface interface: the friction of the contact.
class oxPhysDefaultSurfaceInterface : public oxPhysSurfaceInterface {
  public:
    float GetPairValue(const kit::WorldObject*, const kit::WorldObject*,
                       const kit::ContactProperties& properties, const oxPhysCollisionInfo&) override {
        return GetValue(properties);
    }
    bool HasPairValue(const kit::WorldObject*, const kit::WorldObject*) override { return false; }
    float GetValue(const kit::ContactProperties& properties) override { return properties.friction / 256.0f; }
};
oxPhysDefaultSurfaceInterface& PhysDefaultSurfaceInterface();

// Receives every Update of a controller that has it.
class oxPhysUpdateHook {
  public:
    virtual ~oxPhysUpdateHook() = default;
    virtual void Update(oxPhysController* controller, uint32_t phase, const oxPhysStepInfo& step,
                        uint32_t extra) = 0;
};

// Has the last word on the contact properties of a controller's bodies: asked with the properties the
// physics manager has mixed for each new contact point one of them takes part in.
class oxPhysContactAction {
  public:
    virtual ~oxPhysContactAction() = default;
    virtual void OverrideContactProperties(oxPhysController* controller,
                                           kit::ContactProperties& properties) = 0;
};

// The base of every object that drives kit objects for a game entity. Its operations come in the order
// the controllers define them; the entity-side operations after them belong to the entity controllers
// and do nothing here.
class oxPhysController {
  public:
    oxPhysController() = default;
    oxPhysController(const oxPhysController&) = delete;
    oxPhysController& operator=(const oxPhysController&) = delete;
    virtual ~oxPhysController();

    virtual bool Activate() { return true; }
    virtual void Deactivate() {}
    virtual void Detach() = 0;
    virtual void Reset(const Mat44& transform) = 0;
    virtual void Update(uint32_t phase, const oxPhysStepInfo& step, uint32_t extra);
    virtual void AddToWorld(kit::World* world) = 0;
    virtual void RemoveFromWorld(kit::World* world) = 0;
    virtual bool IsInWorld(const kit::World* world) const = 0;
    virtual void SetLinearVelocity(const Vec4& velocity) = 0;
    virtual void GetLinearVelocity(Vec4& out) const = 0;
    virtual void SetAngularVelocity(const Vec4& velocity) = 0;
    virtual void GetAngularVelocity(Vec4& out) const = 0;
    virtual void SetPosition(const Vec4& position) = 0;
    virtual void GetPosition(Vec4& out) const = 0;
    virtual void SetTransform(const Mat44& transform) = 0;
    virtual void GetTransform(Mat44& out) const = 0;
    virtual uint32_t GetType() const = 0;
    virtual bool IsType(uint32_t type) const { return type == GetType(); }
    virtual float GetMass() const { return 0.0f; }
    // The share of its velocity a character keeps losing each step once it has left this controller's
    // bodies, having ridden them (0 to 1): none unless the controller says otherwise.
    virtual float CarryDamping() const { return 0.0f; }
    virtual bool AddListener(oxPhysControllerListener* listener);
    virtual void RemoveListener(oxPhysControllerListener* listener);
    virtual bool WantsEvents(uint32_t mask) const { return (listenerMask & mask) == mask; }
    virtual void SetCollisionLayer(uint32_t layer) = 0;
    virtual uint32_t GetCollisionLayer() const = 0;
    virtual void SetMotionType(uint32_t kind) { (void)kind; }
    virtual uint32_t GetMotionType() const { return kPhysMotionDynamic; }
    virtual void RestoreMotionType() {}
    virtual void UpdateCollisionFilter() = 0;
    virtual void WakeUp() = 0;
    virtual void Sleep() = 0;
    virtual void AllowDeactivation() {}
    virtual void PreventDeactivation() {}
    virtual bool CanDeactivate() const { return true; }
    virtual bool DispatchEvent(uint32_t kind, void* data);
    virtual bool DispatchBreakEvent(uint32_t kind, void* data);

    bool HasListener(const oxPhysControllerListener* listener) const;
    // The world the physics manager added the game's controllers to (null while there is none).
    static kit::World* ManagerWorld();
    static void SetManagerWorld(kit::World* world);

    // ---- Entity-side operations (the entity controllers give them their meaning) ----
    // True while the body, or its owner, is being simulated.
    virtual bool IsActive() const { return false; }
    // Non-zero while an owner drives the body.
    virtual uintptr_t GetOwner() const { return 0; }
    virtual int32_t GetQuality() const { return 0; }
    virtual void SetQuality(int32_t quality) { (void)quality; }
    // Character bodies.
    virtual int32_t GetCharacterValue() const { return 0; }
    virtual void SetCharacterValue(int32_t value) { (void)value; }
    // Path driving: a driven mode, a part's current matrix, driving and releasing a part by its 64-bit
    // id, stopping, moving to a matrix over a time step and teleporting.
    virtual void SetDrivenMode(int32_t mode) { (void)mode; }
    // The part by which a holder grips the body (a taken object's "HeldBody"; 0: none, the body as a
    // whole): kept until it is forgotten, for what drives the body by its holder.
    virtual void UseHeldPart(uint64_t partId) { heldPart = partId; }
    virtual void ForgetHeldPart() { heldPart = 0; }
    uint64_t HeldPart() const { return heldPart; }
    virtual Mat44 GetPartMatrix(uint64_t partId) const;
    virtual void DrivePart(int32_t mode, uint64_t partId, int32_t argument);
    virtual void ReleasePart(uint64_t partId, int32_t argument);
    virtual void Stop() {}
    virtual void MoveTo(const Mat44& matrix, float dt);
    virtual void Teleport(const Mat44& matrix);
    // The parts of a rigid body's physics data, by index (other bodies have none): their motion types
    // (EPhysPartMotionType), all parts' at once, their speeds, and the part a contact touched (by its
    // part id and key word; -1 when the body has no such part).
    virtual uint32_t GetPartCount() const { return 0; }
    virtual int32_t GetPartMotionType(uint32_t part) const;
    virtual void SetPartMotionType(uint32_t part, int32_t type);
    virtual void SetAllPartsMotionType(int32_t type) { (void)type; }
    virtual Vec4 GetPartLinearVelocity(uint32_t part) const;
    virtual Vec4 GetPartAngularVelocity(uint32_t part) const;
    virtual int32_t FindContactPart(uint64_t partId, uint32_t contactKey) const;
    // Generic effect sets (the impact effects among them).
    virtual void RegisterFxSet(const void* set) { (void)set; }
    virtual void UnregisterFxSet(const void* set) { (void)set; }
    virtual bool HasFxSet(const void* set) const;
    virtual void ArmFxSet(const void* set) { (void)set; }
    // What a spawner asks of a body it finds on a spawn spot: whether the simulation moves it, whether it
    // is of the static kind (fixed in the world), whether characters may not push it, and the world
    // bounding box of one of the controller's kit objects (false when it has no shape).
    virtual bool IsDynamic() const { return GetMotionType() == kPhysMotionDynamic; }
    virtual bool IsStaticKind() const { return GetMotionType() == kPhysMotionFixed; }
    virtual bool IsNotPushable() const { return (flags & kPhysNotPushable) != 0; }
    virtual bool GetBodyBoundingBox(const kit::WorldObject& body, Aabb& out) const;
    // How strongly a push zone's radial push acts on the controller's bodies.
    virtual float GetPushFactor() const { return 1.0f; }

    // Kept by the physics manager: registry links, slot (managerIndex, -1 for none) and state word
    // (managerFlags).
    oxPhysController* managerLinks[2] = {};
    void* ownerEntity = nullptr;  // the entity the controller moves (may be null)
    uint16_t queryGroups = 0;     // group word the query filters' masks test
    // A walking character's shape phantom, kept by its character controller (null for other kinds): what
    // an owner block of the character names when it is resolved from the controller alone.
    kit::Phantom* characterPhantom = nullptr;
    // Taken from the library's lock factory while some listener wants kind 1.
    CAcquireRelease* listenerLock = nullptr;
    int32_t listenerCount = 0;
    oxPhysControllerListener* listeners[8] = {};
    uint32_t listenerMask = 0;
    oxPhysSurfaceInterface* surfaceInterface = nullptr;
    oxPhysUpdateHook* updateHook = nullptr;
    oxPhysContactAction* contactAction = nullptr;
    uint32_t reserved0 = 0;
    int32_t managerIndex = 0;
    uint32_t reserved1 = 0;
    uint32_t managerFlags = 0;
    uint32_t flags = 0;     // EPhysControllerFlags, kept by the entity
    uint64_t heldPart = 0;  // UseHeldPart
};

// The same questions for a kit object no controller drives: a body that is neither fixed nor key-framed
// is dynamic, a fixed body is of the static kind; the box is its shape's at its transform.
bool PhysObjectIsDynamic(const kit::WorldObject& object);
bool PhysObjectIsStaticKind(const kit::WorldObject& object);
bool PhysObjectBoundingBox(const kit::WorldObject& object, Aabb& out);

// From a kit object back to its controller (null when it has none).
oxPhysController* GetPhysControllerOfObject(const kit::WorldObject* object);
// The controller of the first of the pair's two objects that has one.
oxPhysController* GetPhysControllerOfPair(const kit::WorldObject* const pair[2]);
// Only a pure-dynamics controller (or one that answers for that type, as the ragdoll).
oxPhysController* GetPureDynControllerOfObject(const kit::WorldObject* object);
// The same for a collidable: its owner is a body or a phantom, each a world object of the kit.
oxPhysController* GetPureDynControllerOfCollidable(const kit::WorldObject* collidable);

// A body of the physics kit itself, such as a part an entity drags along a path.
class IPhysicsKitBody {
  public:
    virtual ~IPhysicsKitBody() = default;
    virtual Mat44 GetTransform() const = 0;
    virtual void SetTransform(const Mat44& transform) = 0;
    virtual void SetLinearVelocity(const Vec4& velocity) = 0;
    virtual void SetAngularVelocity(const Vec4& velocity) = 0;
};

// The services of the physics world that game objects call.
class IPhysicsWorld {
  public:
    virtual ~IPhysicsWorld() = default;
    // The ray cast behind CPhysicsRay::Cast: without filter the closest hit, with one the first accepted.
    virtual bool CastRay(const CPhysicsRay& ray, CQueryResult* result, const CPhysicsHitFilter* filter) = 0;
    virtual Aabb WorldBounds() const = 0;
    // Whether the filter's pair matrix lets the two layers collide.
    virtual bool LayersCollide(uint32_t a, uint32_t b) const = 0;
    virtual void AddPairException(oxPhysController& a, oxPhysController& b) = 0;
    virtual void RemovePairException(oxPhysController& a, oxPhysController& b) = 0;
    // Whether the body fits when swept from start to end; value and filter word select the query.
    virtual bool PrimitiveOverlapQuery(const oxPhysController* body, const Mat44& start, const Mat44& end,
                                       int32_t value, uint32_t filterWord) = 0;
};

// The installed world, or null. Main thread only.
IPhysicsWorld* PhysicsWorld();
void SetPhysicsWorld(IPhysicsWorld* world);

// The velocities that carry the pivot, and the orientation, from the current transform to the target in
// the given time: linear = (pivot x target - pivot x current) / time, angular = the rotation from current
// to target as unit axis x angle / time in the physics kit's sense (a body given it turns onto the target;
// the opposite of the sense these matrices turn by about the same axis); both with w = 0. Either output may
// be null.
void PhysComputeVelocityToTarget(const Vec4& pivot, const Mat44& target, const Mat44& current, float time,
                                 Vec4* linear, Vec4* angular);
