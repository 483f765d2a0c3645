// The pure-dynamics controller: the rigid bodies of one game object, either one kit body or a physics
// system (many bodies and constraints named by 64-bit hashes), with automatic collision quality, a drive
// towards a target transform, constraint break modes and body groups.
#pragma once

#include <cstdint>
#include <vector>

#include "compat/physics/kit.h"
#include "engine/physics/controllers/phys_controller.h"

// Property keys the controller keeps on its bodies.
constexpr uint32_t kPhysPropertyGroups = 0x0FFFFFED;  // byte 0 primary, byte 1 secondary, byte 2 attached
constexpr uint32_t kPhysPropertyPiece = 0x0FFFFFEE;   // breakable piece number in the low 16 bits
constexpr uint8_t kPhysNoGroup = 255;
// Byte `byte` (0 to 3) of an object's group word, kPhysPropertyGroups; kPhysNoGroup for an object without
// one, no object, or a byte the 4-byte word does not have.
uint8_t GetPhysObjectPropertyByte(const kit::WorldObject* object, int byte);
// A threshold no constraint reaches (the square root of the largest float).
constexpr float kPhysUnbreakable = 1.8446744e19f;

// Flag bits of a constraint record.
enum EPhysConstraintFlags : uint32_t {
    kPhysConstraintPieceLink = 0x2,
    kPhysConstraintBroken = 0x4,
    kPhysConstraintBrokenMark = 0x80,
};

// A physics system loaded from physics data, as the controller sees its tables.
class oxPhysSystemInstance {
  public:
    virtual ~oxPhysSystemInstance() = default;
    virtual uint64_t GetHash() const = 0;

    virtual int32_t GetBodyCount() const = 0;
    virtual kit::Body* GetBody(int32_t body) const = 0;
    // The body record and sub-shape that an index record names; false when the hash is unknown.
    virtual bool FindBodyByHash(uint64_t hash, int32_t& body, uint16_t& subShape) const = 0;
    // The hash of the body's index record with sub-shape 0 (0 when none), and of the first index record.
    virtual uint64_t GetBodyHash(int32_t body) const = 0;
    virtual uint64_t GetFirstBodyHash() const = 0;
    virtual Mat44 GetBodyRestTransform(int32_t body) const = 0;
    virtual uint32_t GetBodyInitialMotionType(int32_t body) const = 0;  // a kit motion type
    // The body record that a body's data record hangs from, -1 for none.
    virtual int32_t GetBodyParent(int32_t body) const {
        (void)body;
        return -1;
    }
    virtual float GetTotalMass() const = 0;

    virtual int32_t GetConstraintCount() const = 0;
    virtual kit::Constraint* GetConstraint(int32_t constraint) const = 0;
    virtual bool FindConstraintByHash(uint64_t hash, int32_t& constraint) const = 0;
    virtual uint64_t GetConstraintHash(int32_t constraint) const = 0;
    virtual uint32_t& ConstraintFlags(int32_t constraint) = 0;
    // The 80-byte data record; its first word is the break threshold.
    virtual const uint8_t* GetConstraintData(int32_t constraint) const = 0;

    virtual void AddToWorld(kit::World* world) = 0;
    virtual void RemoveFromWorld(kit::World* world) = 0;
    virtual void ResetPose() = 0;
    // Breaks or repairs one constraint (flags, bodies woken, the library's constraint listener told).
    virtual void SetConstraintBroken(int32_t constraint, bool broken) = 0;
    // The breakable piece number of a body, 0 when it is no piece.
    virtual uint16_t GetPieceNumber(int32_t body) const = 0;
};

class oxPhysControllerPureDyn;
class CHierarchyLink;
struct oxPhysBodyInitState;

// One rigid body's state as the physics code of the game reads it (contact impulses, carrying).
struct oxPhysRigidBodyState {
    Vec4 centerOfMass{0, 0, 0, 1};  // world
    Mat44 transform = kMat44Identity;
    Mat44 inverseInertia = kMat44Zero;  // world axes in rows 0..2; zero while fixed or keyframed
    float inverseMass = 0;              // 0 while fixed or keyframed
    float mass = 0;                     // the dynamic mass, kept while fixed or keyframed
    uint8_t fixedOrKeyframed = 0;
    Vec4 linearVelocity{0, 0, 0, 0};
    Vec4 angularVelocity{0, 0, 0, 0};
};
void PhysReadRigidBodyState(const kit::Body& body, oxPhysRigidBodyState& out);

// Told when the kit activates or deactivates one of the controller's bodies.
struct oxPhysActivationRecord {
    oxPhysControllerPureDyn* controller;
    kit::Body* body;
};
class oxPhysActivationSink {
  public:
    virtual ~oxPhysActivationSink() = default;
    virtual void OnActivated(const oxPhysActivationRecord& record) = 0;
    virtual void OnDeactivated(const oxPhysActivationRecord& record) = 0;
};

// The kit activation listener a controller makes while it is active.
class oxPhysActivationListenerInternal : public kit::ActivationListener {
  public:
    explicit oxPhysActivationListenerInternal(oxPhysControllerPureDyn* owner) : owner_(owner) {}
    void EntityDeactivated(kit::Body& body) override;
    void EntityActivated(kit::Body& body) override;

  private:
    oxPhysControllerPureDyn* owner_;
};

// The parameters of an attachment: damping (applied when not negative), the linear and angular speed
// thresholds of the quality management, and the buoyancy factor the liquid surface reads.
struct oxPhysAttachParams {
    float linearDamping = -1;
    float angularDamping = -1;
    float linearThreshold = -1;
    float angularThreshold = -1;
    float buoyancy = 0;
};

// State bits: pending work of the next Update.
enum EPhysPureDynState : uint32_t {
    kPhysStateFilter = 0x1,
    kPhysStateGroupsToFilter = 0x2,
    kPhysStateQuality = 0x4,
    kPhysStatePrimaryGroups = 0x8,
    kPhysStateSecondaryGroups = 0x10,
    kPhysStateGroupUnbreakable = 0x20,
    kPhysStateGroupThresholds = 0x40,
};

// What a pure-dynamics controller tells its state listeners.
enum EPhysControllerEvent : uint32_t {
    kPhysControllerEventActivated = 0,
    kPhysControllerEventDeactivated = 1,
    kPhysControllerEventDestroyed = 2,  // from its destructor: it must not be touched again
};

class oxPhysControllerPureDyn : public oxPhysController {
  public:
    oxPhysControllerPureDyn() = default;
    ~oxPhysControllerPureDyn() override;

    bool Activate() override;
    void Deactivate() override;
    void Detach() override;
    void Reset(const Mat44& transform) override;
    void Update(uint32_t phase, const oxPhysStepInfo& step, uint32_t extra) override;
    void AddToWorld(kit::World* world) override;
    void RemoveFromWorld(kit::World* world) override;
    bool IsInWorld(const kit::World* world) const override;
    void SetLinearVelocity(const Vec4& velocity) override { SetBodyLinearVelocity(velocity, 0, 0); }
    void GetLinearVelocity(Vec4& out) const override;
    void SetAngularVelocity(const Vec4& velocity) override { SetBodyAngularVelocity(velocity, 0, 0); }
    void GetAngularVelocity(Vec4& out) const override;
    void SetPosition(const Vec4& position) override;
    void GetPosition(Vec4& out) const override;
    void SetTransform(const Mat44& transform) override { SetBodyTransform(transform, 0, 0); }
    void GetTransform(Mat44& out) const override;
    uint32_t GetType() const override { return kPhysKindRigid; }
    float GetMass() const override { return GetBodyMass(0, 0); }
    bool AddListener(oxPhysControllerListener* listener) override;
    bool WantsEvents(uint32_t mask) const override;
    void SetCollisionLayer(uint32_t layer) override { SetBodyCollisionLayer(layer, 0, 0); }
    uint32_t GetCollisionLayer() const override { return GetBodyCollisionLayer(0); }
    // On one body without data, its motion type before the first change is kept for RestoreMotionType
    // (it has no data motion type to return to).
    void SetMotionType(uint32_t kind) override;
    uint32_t GetMotionType() const override { return GetBodyMotionType(0); }
    void RestoreMotionType() override;
    void UpdateCollisionFilter() override;
    void WakeUp() override;
    void Sleep() override;
    void AllowDeactivation() override;
    void PreventDeactivation() override;
    bool CanDeactivate() const override;
    bool DispatchEvent(uint32_t kind, void* data) override;
    bool DispatchBreakEvent(uint32_t kind, void* data) override;

    virtual bool AttachToSystem(oxPhysSystemInstance* system, const uint64_t* hash,
                                const oxPhysAttachParams& params);
    virtual bool AttachToBody(kit::Body* body, const oxPhysAttachParams& params);
    virtual float GetBodyMass(uint64_t hash, uint32_t mode) const;
    virtual void GetBodyCenterOfMass(Vec4& out, uint64_t hash, uint32_t mode) const;
    // The named body's state; a zero state (w = 1 centre, identity transform) for an unknown hash.
    virtual void GetBodyState(uint64_t hash, oxPhysRigidBodyState& out) const;
    // What scripts and other controllers ask of a body by name (0: the root body): a value by selector
    // (here the body's mass, GetBodyMass), its position (w = 1; (0, 0, 0, 1) for an unknown name), its state
    // record (untouched for an unknown name) and its initial state (false and untouched here: plain
    // systems keep none).
    virtual float GetBodyValue(uint64_t hash, uint32_t selector) const { return GetBodyMass(hash, selector); }
    virtual void GetBodyPosition(Vec4& out, uint64_t hash, uint32_t selector) const;
    virtual void ApplyToBody(uint64_t hash, oxPhysRigidBodyState& out) const;
    virtual bool GetBodyInitialState(uint64_t hash, oxPhysBodyInitState& out) const {
        (void)hash, (void)out;
        return false;
    }
    virtual void GetBodyBounds(uint64_t hash, uint32_t mode, Vec4& min, Vec4& max, Mat44& transform) const;
    virtual bool GetConstraintRecord(uint64_t hash, uint8_t out[80]) const;
    virtual void GetBodyRestTransform(uint64_t hash, Mat44& out) const;
    virtual void SetActivationSink(oxPhysActivationSink* sink);
    virtual void SelectRootBody(uint64_t hash);
    virtual void SelectAttachedRootBody() { SelectRootBody(attachHash); }
    virtual void SetBodyMotionType(uint32_t kind, uint64_t hash, bool allBodies);
    virtual uint32_t GetBodyMotionType(uint64_t hash) const;
    virtual void RestoreBodyMotionType(uint64_t hash, bool allBodies);
    virtual void SetBreakMode(uint32_t mode);
    void SetQuality(int32_t level) override { SetBodyQuality(static_cast<uint32_t>(level), 0, false); }
    int32_t GetQuality() const override { return static_cast<int32_t>(GetBodyQuality(0)); }
    virtual void SetBodyQuality(uint32_t level, uint64_t hash, bool allBodies);
    virtual uint32_t GetBodyQuality(uint64_t hash) const;
    virtual void ResetBodyQuality(uint64_t hash, bool allBodies) { SetBodyQuality(1, hash, allBodies); }
    virtual void SetBodyCollisionLayer(uint32_t layer, uint64_t hash, uint32_t mode);
    virtual uint32_t GetBodyCollisionLayer(uint64_t hash) const;
    virtual void ApplyForce(const Vec4& force, float step);
    virtual void ApplyTorque(const Vec4& torque, float step);
    virtual void ApplyImpulse(const Vec4& impulse, const Vec4* point, uint64_t hash, uint32_t mode);
    virtual void SetBodyLinearVelocity(const Vec4& velocity, uint64_t hash, uint32_t mode);
    virtual void SetBodyAngularVelocity(const Vec4& velocity, uint64_t hash, uint32_t mode);
    virtual void SetBodyTransform(const Mat44& transform, uint64_t hash, uint32_t mode);
    virtual void GetBodyTransform(Mat44& out, uint64_t hash) const;
    virtual void GetBodyTransformAt(float time, Mat44& out) const { GetBodyTransformAtTime(time, 0, out); }
    virtual void GetBodyTransformAtTime(float time, uint64_t hash, Mat44& out) const;
    virtual bool IsConstraintBroken(uint64_t hash) const;
    virtual bool AreAllConstraintsBroken() const;
    virtual void SetConstraintBroken(uint64_t hash, bool broken);
    virtual void SetAllConstraintsBroken(kit::World* world, bool broken);
    virtual void SetBodyConstraintsBroken(kit::Body* body, kit::World* world, bool broken);
    virtual void SetBodyConstraintsBrokenByHash(uint64_t hash, kit::World* world, bool broken);
    virtual void ScaleBodyBreakThresholds(uint64_t hash, float factor);
    virtual void GetConstraintBodies(uint64_t hash, kit::Body*& first, kit::Body*& second) const;
    virtual void GetConstraintBodyHashes(uint64_t hash, uint64_t& first, uint64_t& second) const;
    virtual void RefreshSecondaryGroups(bool force);
    virtual void RefreshPrimaryGroups(bool force);
    virtual uint8_t GetBodyPrimaryGroup(uint64_t hash) const;
    virtual uint8_t GetBodySecondaryGroup(uint64_t hash) const;
    virtual bool AcceptsConstraint(int32_t constraint) const {
        (void)constraint;
        return true;
    }
    virtual void SplitAtBrokenConstraints();
    virtual uint64_t GetBodyHash(const kit::WorldObject* object) const;

    // Carrying. A body mode is a motion type of the kit's (2: keyframed, the mode of a carried body) put
    // on one body (a cleared id with flag 0: every body; with flag 1: the reference body); clearing it
    // gives the body back its loaded motion type.
    virtual void SetBodyMode(uint32_t mode, uint64_t bodyId, uint32_t flag);
    virtual void ClearBodyMode(uint64_t bodyId, uint32_t flag);
    // The body's placement in the controller's physics data (a cleared id: the reference body's);
    // identity for an unknown id.
    void GetBodyMatrix(uint64_t bodyId, Mat44& out) const { GetBodyRestTransform(bodyId, out); }
    // The body's current world matrix (a cleared id: the reference body's).
    void GetBodyWorldMatrix(Mat44& out, uint64_t bodyId) const { GetBodyTransform(out, bodyId); }
    // A body of the physics data becomes the reference body (nothing for the current one or an unknown
    // id); RestoreRootBody goes back to the body the controller was attached with.
    void SetRootBody(uint64_t bodyId) { SelectRootBody(bodyId); }
    void RestoreRootBody() { SelectRootBody(attachHash); }

    bool IsAnyBodyActive() const;
    bool IsBodyActive(uint64_t hash) const;
    void SetBodiesDamping(float linear, float angular);
    void SetBodiesMaxVelocities(float linear, float angular);
    // The drive towards a target transform, run by every phase-0 Update while active.
    void SetDriveTarget(const Mat44& target, uint64_t hash, bool allBodies);
    void StopDrive() { driveActive = 0; }
    // The pure-dynamics state listeners (4 slots), told of Activate (0), Deactivate (1) and the
    // controller's destruction (2).
    bool AddStateListener(oxPhysControllerListener* listener);
    void RemoveStateListener(oxPhysControllerListener* listener);
    void NotifyListeners(uint32_t event);
    // Raised by the quality setter of a system when a body's quality changed.
    void OnQualityChanged() { stateBits |= kPhysStateQuality; }

    // The parts are the system's bodies by index (the root body alone, part 0, without a system).
    uint32_t GetPartCount() const override;
    Vec4 GetPartLinearVelocity(uint32_t part) const override;
    Vec4 GetPartAngularVelocity(uint32_t part) const override;
    // The part of the body a contact names by its hash (0: the root body); every body has one shape here,
    // so the key word does not choose among shapes.
    int32_t FindContactPart(uint64_t partId, uint32_t contactKey) const override;

    // The owner's render nodes through the link, which takes the controller's physics data first: each
    // body that resolves to a node and moves by itself (dynamic, awake) gives the node its pose and flags it;
    // any other resolved body clears the node's flag and is placed where the node now stands. Nothing
    // without physics data.
    void PlaceHierarchyNodes(CHierarchyLink& link);

    // Every body the controller drives (the root body alone without a system).
    std::vector<kit::Body*> Bodies() const;
    // The body a hash names (the root body for 0 or without a system; null when unknown).
    kit::Body* BodyOf(uint64_t hash) const;
    // The bodies a selection mode picks for a hash.
    std::vector<kit::Body*> Select(uint64_t hash, uint32_t mode);

    // The handling mode a holder gives the controller while it carries it (0 plain, 1 handled, 2 other):
    // kept for the holder, the solver treats every mode alike.
    void SetMotionMode(int32_t mode) { motionMode = mode; }
    int32_t GetMotionMode() const { return motionMode; }

    kit::Body* rootBody = nullptr;
    uint64_t rootHash = 0;
    uint64_t attachHash = 0;
    oxPhysSystemInstance* system = nullptr;
    uint32_t breakMode = 0;
    uint32_t qualityMode = 0;
    float linearThreshold = 3.4028235e38f;
    float angularThreshold = 3.4028235e38f;
    float calmTimer = 0.5f;
    uint8_t driveActive = 0;
    int32_t motionMode = 0;
    uint8_t driveAll = 0;
    uint64_t driveTargetHash = 0;
    Mat44 driveTarget = kMat44Identity;
    oxPhysActivationSink* activationSink = nullptr;
    oxPhysActivationListenerInternal* activationListener = nullptr;
    oxPhysControllerListener* stateListeners[4] = {};
    uint32_t stateBits = kPhysStatePrimaryGroups | kPhysStateSecondaryGroups;
    int32_t contactCounter = 0;
    float buoyancy = 0;
    // A carried part: set while a part of this controller's bodies is linked to a carrier (the alternate
    // byte: linked as the reference body), its id and the world matrix the carrier gives it.
    uint8_t partLinked = 0;
    uint8_t alternate = 0;
    uint64_t linkedPartId = 0;
    Mat44 linkedPartMatrix = kMat44Identity;

  private:
    int32_t BodyIndexOf(const kit::Body* body) const;
    kit::Body* PartBody(uint32_t part) const;
    void RegisterListeners(bool add);
    void ApplyDamping(const oxPhysAttachParams& params);
    void SetQualityManagement(float linear, float angular);
    void RefreshGroups(bool primary);
    void SetConstraintThreshold(int32_t constraint, float threshold);
    float DataThreshold(int32_t constraint) const;
    void Drive(float step);
    void CheckSpeed(float step);

    // The loaded motion types of bodies without physics data, kept by SetBodyMode for ClearBodyMode.
    uint32_t singleBodySavedMotion_ = ~0u;
};

// Free helpers of the body operations.
void PhysComputeVelocityToTargetB(const Vec4& pivot, const Vec4& targetPosition, const Quat& targetRotation,
                                  const Mat44& current, float time, Vec4* linear, Vec4* angular);
void PhysDriveBodiesToTransform(oxPhysControllerPureDyn& controller, const Mat44& delta, float step,
                                uint32_t mode, uint64_t hash);
void PhysPushToVelocity(oxPhysControllerPureDyn& controller, const Vec4& target);
void PhysPointVelocity(const Vec4& pivot, const Vec4& point, const Vec4& linear, const Vec4& angular,
                       Vec4& out);
// The body record of PhysImpulseResponse: centre, inverse inertia rows (world), inverse mass.
struct oxPhysImpulseBody {
    Vec4 center;
    Vec4 inverseInertia[3];
    float inverseMass = 0;
};
void PhysImpulseResponse(const oxPhysImpulseBody& body, const Vec4& impulse, const Vec4& point, Vec4* linear,
                         Vec4* angular);
