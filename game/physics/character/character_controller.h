// The physics controller of every walking character. It moves the character through the kit's character
// proxy in velocities: game code sets the velocity it wants; inside the proxy's integration the
// controller sorts the contacts into ground, walls and ceilings, follows a gravity curve while airborne,
// keeps speed on slopes by the uphill and downhill ratios, smooths stairs, steps onto edges, snaps down
// to the ground, pushes light bodies and other characters, rides moving bodies and passes through the
// bodies of its ignore list. A ground probe (a slightly larger copy of its shape swept along the coming
// move) feeds those rules.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/physics/controllers/phys_character.h"
#include "engine/physics/data/phys_desc.h"
#include "engine/physics/kit/phys_primitive.h"
#include "engine/physics/queries/phys_query.h"
#include "game/objects/weak_ref.h"

class CCharacterPhysController;

// The world's up axis.
inline constexpr Vec4 kCharacterUp{0, 1, 0, 0};
class CMovingCurve;
class CVelocityLedMoving;
class CFixedPool;

// Walkable contacts, walls or ceilings of one integration: a count and the running average normal.
struct CContactSummary {
    void Clear() {
        count = 0;
        normal = {0, 0, 0, 0};
    }
    // average = (average x count + n) / (count + 1), normalised (a zero average stays zero).
    void Add(const Vec4& n);
    bool Empty() const { return count == 0; }

    int32_t count = 0;
    Vec4 normal{0, 0, 0, 0};
};

// A copy of a contact point of the proxy's integration, kept in the listener's list.
struct CCharacterContactNode {
    Vec4 position;
    Vec4 normal;  // w: signed distance
    kit::WorldObject* object = nullptr;
    uint32_t shapeKey = 0;
    CCharacterContactNode* prev = nullptr;
    CCharacterContactNode* next = nullptr;
};

// A body the character rides or is attached to.
struct CCharacterAttachNode {
    static constexpr uint32_t kPersistent = 1;
    CWeakRef entity;
    oxPhysController* controller = nullptr;
    uint64_t bodyName = 0;
    Mat44 relative = kMat44Identity;  // relative x body transform = character transform
    CCharacterAttachNode* prev = nullptr;
    CCharacterAttachNode* next = nullptr;
    uint32_t flags = 0;
};

// The fixed node pools every character shares ("MaxCharacterContacts", "MaxCharacterCarriers"). They take
// the engine's pools by default; tests may hand others. A pool whose elements are smaller than the node
// lends nothing (logged once).
void SetCharacterNodePools(CFixedPool* contacts, CFixedPool* carriers);
CFixedPool& CharacterCarrierPool();
// A node of the pool, or null when it is exhausted or its elements cannot hold the node.
void* TakeCharacterNode(CFixedPool& pool, size_t size);

// The listener of a character's proxy: the owning controller, the slope limit and the contact list.
class CCharacterPhysListener : public oxPhysCharacterListener {
  public:
    CCharacterPhysListener(CCharacterPhysController* controller, float slopeLimit);
    ~CCharacterPhysListener() override { ClearContacts(); }

    // The constraint callback: surface velocities of pushable bodies, summaries, movement solver,
    // gravity, damping.
    void ProcessConstraints(kit::CharacterProxy& proxy, kit::SurfaceSolverInput& input,
                            std::vector<kit::SurfaceConstraint>& constraints) override;

    // A copy of the point at the tail; false when the pool is exhausted.
    bool AddContact(const kit::CdPoint& point);
    void ClearContacts();
    CCharacterContactNode* Contacts() const { return head_; }
    int32_t ContactCount() const { return count_; }

    CCharacterPhysController* controller = nullptr;
    float slopeLimit = 0;  // cos of the steepest walkable slope
    // Set by the controller before each integration: the callback's work runs once per integration, the
    // proxy's later solves within it keep the velocity it gave.
    bool solvedThisIntegration = false;

  private:
    int32_t count_ = 0;
    CCharacterContactNode* head_ = nullptr;
    CCharacterContactNode* tail_ = nullptr;
};

// The proxy of a character: it drops points of bodies characters pass through, lists the others in its
// listener and pushes light bodies and ragdolls it meets.
class CCharacterPhysProxy : public oxPhysCharacterProxy {
  public:
    CCharacterPhysProxy(const kit::CharacterProxyInfo& info, oxPhysControllerCharacter* owner,
                        CCharacterPhysListener* listener);
    bool AcceptContact(const kit::CdPoint& point) const override;

    CCharacterPhysListener* listener = nullptr;
    mutable uint8_t stepping = 0;
};

// Construction record of a character controller: the base's record and what the descriptor adds.
struct CCharacterCreateInfo : oxPhysCharacterCreateInfo {
    CCharacterCreateInfo() {
        dynamicFriction = 1.0f;
        staticFriction = 0.0f;
        characterMass = 80.0f;
    }
    float maxClimbSlope = 50.0f;  // degrees
    float uphillRatio = 0.7f;
    float downhillRatio = 1.3f;
    float gravityDistance = 5.0f;
    float gravityDuration = 0.0f;
    float gravityStartVelocity = 0.0f;
    float gravityEndVelocity = 15.0f;
    uint8_t pushFromProbe = 0;
    uint8_t wantIgnoreList = 0;
};

// The construction record of a character descriptor's values (the transform is left to the caller).
CCharacterCreateInfo CharacterCreateInfoFromDesc(const CPhysCharacterDesc& desc);

// The probe's filter: a flag filter that knows the character it probes for.
class CCharacterProbeFilter : public CPhysicsFlagFilter {
  public:
    CCharacterProbeFilter() : CPhysicsFlagFilter(3, 0, 0) {}
    bool Accept(const CPhysicsHitOwner& owner) const override;
    CCharacterPhysController* controller = nullptr;
};

class CCharacterPhysController : public oxPhysControllerCharacter {
  public:
    // Movement flags.
    enum : uint32_t {
        kGravityCurve = 0x001,
        kGravityFrozen = 0x002,
        kGravityNotAdded = 0x004,
        kGroundOneSided = 0x008,
        kGroundTwoSided = 0x010,
        kWallOneSided = 0x020,
        kWallTwoSided = 0x040,
        kCeilingOneSided = 0x080,
        kCeilingTwoSided = 0x100,
        kKeepSpeed = 0x200,
        kAirDamping = 0x400,
        kGroundDamping = 0x800,
        kNoAirProbeGround = 0x1000,
        kDefaultFlags = 0x2B1,
    };
    // Controller flags of other controllers (their `flags` word).
    enum : uint32_t {
        kCtrlNotPushable = 0x10000,
        kCtrlReceivesWeight = 0x20000,
        kCtrlCarries = 0x800000,
        kCtrlHalfPush = 0x1000000,
    };
    // Surface flags (the surface word shifted down by 8).
    enum : uint32_t {
        kSurfacePassThrough = 0x20000,
        kSurfaceStairs = 0x100000,
        kSurfaceSpecial = 0x200000,
    };
    static constexpr float kGravityClamp = 15.0f;
    static constexpr float kWallStandTime = 0.2f;
    static constexpr float kPushMassLimit = 100.0f;
    static constexpr int kStairHits = 10;
    static constexpr int kStairRecords = 9;

    CCharacterPhysController();
    ~CCharacterPhysController() override;

    using oxPhysControllerCharacter::Create;
    // Creates the controller over the phantoms (slot index active); false when the base refuses, or when
    // the active phantom's shape is neither a sphere nor a capsule (logged).
    bool Create(kit::Phantom* const phantoms[kShapeSlots], int32_t index, const CCharacterCreateInfo& info);
    bool CreateFromDescriptor(kit::Phantom* phantom, const CCharacterCreateInfo& info);

    // ---- Replaced operations of the base ----
    void Detach() override;                                                            // Release
    void Reset(const Mat44& transform) override;                                       // Teleport
    void Update(uint32_t phase, const oxPhysStepInfo& step, uint32_t extra) override;  // Step
    void AddToWorld(kit::World* world) override;
    void RemoveFromWorld(kit::World* world) override;
    void GetLinearVelocity(Vec4& out) const override;
    void GetAngularVelocity(Vec4& out) const override;
    void SetMotionType(uint32_t kind) override;
    void FillProxyCinfo(kit::CharacterProxyInfo& out, kit::Phantom* phantom,
                        const oxPhysCharacterCreateInfo& info) const override;

    // ---- Added operations ----
    void BuildProbe();
    void ResetProbe();
    void RunProbe(float dt);
    int32_t GetProbeHitCount() const;
    const CQueryResult* GetProbeHit(int32_t i) const;
    // World centre and radius of the lowest sphere of the proxy shape; false for other shapes.
    bool GetFootSphere(Vec4& centre, float& radius) const;
    // World ends (lower first) and radius of the proxy's capsule; a sphere gives one point twice; false for
    // other shapes.
    bool GetCapsule(Vec4& low, Vec4& high, float& radius) const;
    CCharacterProbeFilter& GetProbeFilter(bool withCharacters);
    bool CanBePushed(const oxPhysController* other) const;
    // The character's own say in the world's collision filter on a pair with another controller (the
    // layers' and the registry's tests come first): true here; the hero's class refuses some.
    virtual bool ShouldCollideWith(const oxPhysController* other) const {
        (void)other;
        return true;
    }

    // The constraint callback's body (the listener calls it): v is the solver's velocity.
    void ProcessSolverVelocity(Vec4& v, float dt);
    void ClassifyContacts();
    void MovementSolver(Vec4& v, float dt);
    // The gravity step: updates the gravity velocity and adds it to v unless flag 0x004.
    void GravityStep(Vec4& v, float dt);
    void ApplyDamping(Vec4& v, float dt) const;

    // ---- Pushing ----
    // True when the body of the other controller is not to be pushed along the normal.
    bool BodyResistsPush(oxPhysController* other, kit::Body* body, const Vec4& normal, uint64_t bodyName,
                         float massLimit, bool checkSlope) const;
    void PushBodiesFromProbe(const oxPhysStepInfo& step);

    // ---- Riding ----
    bool AttachBody(oxPhysController* other, uint64_t bodyName, bool persistent);
    bool DetachBody(oxPhysController* other, uint64_t bodyName);
    CCharacterAttachNode* FindAttachedBody(oxPhysController* other, uint64_t bodyName) const;
    bool IsAttachedToEntity(const void* entity) const;
    void PurgeDeadAttachments();
    void DetachAll(bool persistentToo);
    void RefreshPersistentOffsets();
    void AverageAttachedVelocity(Vec4& linear, Vec4& angular, float dt, bool standing, bool persistent) const;
    void StandingPass(float dt);
    void CarryPass(const oxPhysStepInfo& step);

    // ---- Ignore list ----
    void IgnoreBody(oxPhysController* other, uint64_t bodyName);
    void PurgeIgnoreList();
    bool IgnoreListHolds(const CPhysicsHitOwner& owner, bool markTouched);

    // ---- State ----
    float SlopeLimit() const;
    // Whether a surface of this normal is ground the character stands on (walkable by its slope limit); the
    // contacts of an integration and the placement query's ground test both take it.
    bool AcceptsAsGround(const Vec4& normal) const;
    bool OnGround() const { return !ground.Empty(); }
    kit::Shape* ProxyShape() const;

    // The name the physics report gives the character (null: not reported) and whether its first landing
    // was reported.
    const char* reportName = nullptr;
    bool landingReported = false;
    // Logs "Character NAME: at (x, y, z) at game end".
    void ReportGameEnd() const;

    uint8_t platformPassGuard = 0;
    uint32_t movementFlags = kDefaultFlags;
    Vec4 pushVelocity{0, 0, 0, 0};
    Vec4 platformVelocity{0, 0, 0, 0};
    Vec4 platformAngularVelocity{0, 0, 0, 0};
    float platformDamping = 1.0f;
    uint8_t onUnattachedBody = 0;
    Vec4 gravityVelocity{0, 0, 0, 0};
    float airDamping = 1.0f;
    float groundDamping = 1.0f;
    CContactSummary ground;
    CContactSummary wall;
    CContactSummary ceiling;
    int32_t attachedCount = 0;
    int32_t persistentCount = 0;
    CCharacterAttachNode* attachedHead = nullptr;
    CCharacterAttachNode* attachedTail = nullptr;
    Vec4 lastPosition{0, 0, 0, 1};
    float uphillRatio = 0.7f;
    float downhillRatio = 1.3f;
    CVelocityLedMoving* gravityCurve = nullptr;
    oxPhysPrimitive probePrimitive;
    CPhysicsQuery probe;
    uint32_t probeLayer = 0;
    CCharacterProbeFilter probeFilter;
    uint8_t probePushDefault = 0;
    uint8_t probePush = 0;
    // The ignore list: hit owners with their keep-alive (0 = not touched since the last purge).
    struct IgnoreEntry {
        CPhysicsHitOwner owner;
        float keepAlive = 0;
    };
    static constexpr int kIgnoreCapacity = 32;
    IgnoreEntry* ignoreList = nullptr;
    int32_t ignoreCount = 0;
    uint8_t keepAttachedCollisions = 0;
    CCharacterPhysListener* ownedListener = nullptr;
    CCharacterPhysProxy* ownedProxy = nullptr;
    CPhysicsCastQuery stepQuery;
    oxPhysPrimitive stepPrimitive;
    Vec4 stairNormal{0, 0, 0, 0};
    float wallTime = 0;
    // The step info of the current sub-step (what the callbacks read of it).
    oxPhysStepInfo currentStep;
    // The velocity game code gives and the one read back (the base keeps them too).
    Vec4 requestedVelocity{0, 0, 0, 0};
    Vec4 requestedAngularVelocity{0, 0, 0, 0};

    void SetLinearVelocity(const Vec4& velocity) override;
    void SetAngularVelocity(const Vec4& velocity) override;

  private:
    CCharacterPhysListener* Listener() const;
    CCharacterPhysProxy* GameProxy() const;
    float WorldRate() const;
};

// Adds to the velocity the controller gives its proxy.
void AddLinearVelocity(CCharacterPhysController& controller, const Vec4& v);
void AddAngularVelocity(CCharacterPhysController& controller, const Vec4& v);

// Whether a probe hit carries surface flag 0x200000; whether the character stands on stairs only.
bool HasProbeHitWithFlag(const CCharacterPhysController& controller);
bool IsOnStairsOnly(const CCharacterPhysController& controller);
bool HasSurfaceFlags(const CQueryResult& hit, uint32_t mask);
// The point put on the ground under it with the foot sphere of the controller (unchanged when nothing is
// hit below).
Vec4 SnapPointToGround(CCharacterPhysController& controller, const Vec4& point);

// Drives any controller toward a point (horizontally) or a heading; true when arrived or aligned. A
// negative dt takes the frame time.
bool PhysControllerMoveTowards(oxPhysController& controller, const Vec4& target, float maxSpeed, float dt,
                               float tolerance);
bool PhysControllerTurnTowards(oxPhysController& controller, const Vec4& direction, float maxAngularSpeed,
                               float dt, float tolerance);
// The impulse that changes the body's point velocity along n by a (j = a / effective inverse mass at the
// point), applied at the point; not direct: through the body's controller when it has one.
void PushBody(kit::Body* body, float a, const Vec4& point, const Vec4& normal, bool direct);
// The push-velocity sweep of a keyframed character's own shape.
class CCharacterSweepCollector : public kit::CdPointCollector {
  public:
    explicit CCharacterSweepCollector(CCharacterPhysController& c) : controller(c) {}
    void AddPoint(const kit::CdPoint& point) override;
    CCharacterPhysController& controller;
};
// The mass factor of pushing a body of mass m (1 up to 15 kg, 0 from 100 kg; half-push: 0.5 from 100).
float PushMassFactor(float mass, bool halfPush);
// The surface word of a hit point's body (0 without one).
uint32_t CharacterSurfaceFlags(const kit::WorldObject* object, uint32_t shapeKey);
