// The rope physics controller: a physics controller of kind 4 whose body is a chain of mass points taken
// from pools allocated once when the rope initialises. The chain is laid along the rope's path, bound at
// up to two links, and every physics step integrates it with Verlet steps, sweeps each point against the
// world through the rope's one shared sphere, holds the points at their rest distances by an iterative
// solve over up to four sections and lets the rope sleep once it rests.
//
// The spring solve works on a packed record of fixed layout (`CRopeSolverBlock`): the physics manager packs
// every rope it solves, hands the blocks to the "RopeSpringsSolver" jobs or solves them in turn, and
// unpacks them, so a rope gives the same positions whichever way it is solved. Everything else runs on the
// thread that steps the physics manager; a job touches only the blocks it is given.
#pragma once

#include <cstddef>
#include <cstdint>

#include "engine/physics/controllers/phys_controller.h"
#include "engine/platform/math/mathlib.h"
#include "game/physics/manager/controller_registry.h"
#include "game/ropes/rope_params.h"

class CAnimPath;
class CResourceBank;
class CRopePhysController;
namespace kit {
class Body;
class Phantom;
class Shape;
class World;
}  // namespace kit

inline constexpr float kRopeFloatMax = 3.4028235e38f;
inline constexpr float kRopePinnedMass = -1.0f;
inline constexpr uint32_t kRopeControllerKind = 4;
// The collision layer of the particles' phantoms (object kind 4's row of the layer table), and the key
// under which a phantom names its controller.
inline constexpr uint32_t kRopePhantomLayer = 7;
// The layer of a rope whose link asks to collide with the rope ("CollidingWithRope").
inline constexpr uint32_t kRopeCollidingLayer = 4;
inline constexpr uint32_t kRopePhantomPropertyKey = 0x0FFFFFFE;

// Particle flags.
enum ERopeParticleFlags : uint32_t {
    kRopeParticleConstrained = 0x01,  // a constraint pins it
    kRopeParticleBroken = 0x02,       // that constraint broke
    kRopeParticleOnChain = 0x04,      // the constraint sits on a chain particle (not an inserted one)
    kRopeParticleRemovable = 0x08,    // inserted at an obstacle: removed once straight again
    kRopeParticleStealable = 0x10,    // the pool may take it back
};

// One mass point. Its first 128 bytes are the packed entry the spring solve reads and writes.
struct alignas(16) CRopeParticle {
    int32_t contactCount = 0;  // 0x00: valid contact planes, 0..3
    float halfRestNext = 0;    // 0x04
    float halfRestPrev = 0;    // 0x08
    uint32_t unused0 = 0;
    Vec4 position = {0, 0, 0, 1};        // 0x10: rope-local, w = 1
    Vec4 placedPosition = {0, 0, 0, 1};  // 0x20
    Vec4 contactPlanes[3] = {};          // 0x30: (normal, d), d = -(normal . point)
    float massHalfPrev = 0;              // 0x60
    float massHalfNext = 0;              // 0x64
    float extraMass = 0;                 // 0x68: -1 pins the particle
    float inverseMass = 0;               // 0x6c: written by the solve
    uint32_t flags = 0;                  // 0x70
    float timer = kRopeFloatMax;         // 0x74
    uint64_t constraintName = 0;         // 0x78
    Vec4 previousPosition = {0, 0, 0, 1};
    Vec4 force = {0, 0, 0, 0};
    Vec4 contactPoints[3] = {};
    Vec4 sweepStart = {0, 0, 0, 1};
    CRopeParticle* prev = nullptr;
    CRopeParticle* next = nullptr;
    kit::Phantom* phantom = nullptr;

    bool IsPinned() const { return extraMass == kRopePinnedMass; }
    float Mass() const { return massHalfPrev + massHalfNext + extraMass; }
};
static_assert(offsetof(CRopeParticle, position) == 0x10);
static_assert(offsetof(CRopeParticle, contactPlanes) == 0x30);
static_assert(offsetof(CRopeParticle, massHalfPrev) == 0x60);
static_assert(offsetof(CRopeParticle, flags) == 0x70);
static_assert(offsetof(CRopeParticle, timer) == 0x74);

// The packed particle: the particle's first 128 bytes.
struct alignas(16) CRopePackedParticle {
    uint8_t bytes[128];
};

class CRopeLink;

// One section of the chain the solve works over.
struct CRopeSection {
    uint8_t tensionCheck = 0;
    CRopeParticle* first = nullptr;
    CRopeParticle* last = nullptr;
    CRopeLink* linkA = nullptr;
    CRopeLink* linkB = nullptr;
    CRopeParticle* startOverride = nullptr;  // a particle outside the section acting as its fixed start
    float startOverrideMass = 0;             // -1: pinned
    CRopeParticle* endOverride = nullptr;
    float endOverrideMass = 0;
};

// A section as the solver block holds it (96 bytes).
struct CRopeSolverSection {
    uint8_t tensionCheck = 0;  // 0x00
    uint8_t unused0[3] = {};
    int32_t first = 0;  // 0x04
    int32_t last = 0;   // 0x08
    int32_t unused1 = 0;
    Vec4 holdTargetA = {0, 0, 0, 1};  // 0x10: rope-local
    int32_t holdIndexA = -1;          // 0x20
    float tensionA = 0;               // 0x24
    int32_t unused2[2] = {};
    Vec4 holdTargetB = {0, 0, 0, 1};  // 0x30
    int32_t holdIndexB = -1;          // 0x40
    float tensionB = 0;               // 0x44
    int32_t unused3[2] = {};
    int32_t startOverride = -1;   // 0x50
    float startOverrideMass = 0;  // 0x54
    int32_t endOverride = -1;     // 0x58
    float endOverrideMass = 0;    // 0x5c
};
static_assert(sizeof(CRopeSolverSection) == 96);
static_assert(offsetof(CRopeSolverSection, holdTargetA) == 0x10);
static_assert(offsetof(CRopeSolverSection, holdIndexB) == 0x40);
static_assert(offsetof(CRopeSolverSection, startOverride) == 0x50);

// The record a spring-solve job reads and writes.
struct CRopeSolverBlock {
    CRopePackedParticle* packedParticles = nullptr;  // 0x000: one entry a chain particle, in chain order
    uint8_t unused0[16 - sizeof(void*)] = {};
    CRopeSolverSection sections[4];  // 0x010
    int32_t particleCount = 0;       // 0x190
    int32_t sectionCount = 0;        // 0x194
    int32_t iterationCount = 0;      // 0x198
    int32_t anchorIndex = -1;        // 0x19c
    float tensionLength = 0.001f;    // 0x1a0
    uint8_t breakEnabled = 0;        // 0x1a4
    uint8_t breakPending = 0;        // 0x1a5

    void Reset();
};
static_assert(offsetof(CRopeSolverBlock, sections) == 0x010);
static_assert(offsetof(CRopeSolverBlock, particleCount) == 0x190);
static_assert(offsetof(CRopeSolverBlock, sectionCount) == 0x194);
static_assert(offsetof(CRopeSolverBlock, iterationCount) == 0x198);
static_assert(offsetof(CRopeSolverBlock, anchorIndex) == 0x19c);
static_assert(offsetof(CRopeSolverBlock, tensionLength) == 0x1a0);
static_assert(offsetof(CRopeSolverBlock, breakEnabled) == 0x1a4);
static_assert(offsetof(CRopeSolverBlock, breakPending) == 0x1a5);

// Runs the spring solve over one packed block (what a "RopeSpringsSolver" job does for each of its blocks).
void SolveSpringsBlock(CRopeSolverBlock& block);

// Told by the linked controller about its own life: a controller going away takes its body with it, and
// the link that held that body lets go of the rope's side without touching the controller again.
class CRopeLinkListener final : public oxPhysControllerListener {
  public:
    void OnControllerEvent(oxPhysController* controller, uint32_t event) override;
    uint32_t GetEventMask() const override { return 0; }

    CRopeLink* link = nullptr;
    oxPhysController* registeredWith = nullptr;
};

// One of the rope's two links: a point of the chain, at a ratio along the rope, tied to a body of another
// controller or to a fixed world point.
class CRopeLink {
  public:
    uint32_t flags = 0;
    CRopePhysController* owner = nullptr;
    int32_t angularMode = 0;
    int32_t angularModeRequest = 5;
    oxPhysController* controller = nullptr;  // null: a world point
    uint64_t bodyHash = 0;
    Vec4 target = {0, 0, 0, 1};  // world space for a world point
    CRopeParticle* attached = nullptr;
    CRopeParticle* own = nullptr;
    float ratio = -1.0f;
    float mass = -1.0f;
    float tension = 0.0f;
    float savedExtraMass = 0.0f;
    CRopeParticle* holdAttached = nullptr;
    CRopeParticle* holdOwn = nullptr;
    Vec4 holdTarget = {0, 0, 0, 1};
    float holdRatio = -1.0f;
    float holdSavedExtraMass = 0.0f;
    // The coupling with a body: its orientation at set-up (no translation), the velocity and particle
    // position saved when the attachment changed and the blend that gives them back, and the body's mass
    // properties as they were before an angular restriction changed them.
    Mat44 bodyRotation = kMat44Identity;
    Vec4 savedBodyVelocity = {0, 0, 0, 0};
    Vec4 savedParticlePosition = {0, 0, 0, 1};
    float velocityBlend = 1.0f;
    uint8_t keepVelocity = 0;
    uint8_t inertiaRestricted = 0;
    Vec4 savedInertia = {1, 1, 1, 0};

    // True without a controller (a world point) or when the body is fixed; keyframed when it is keyframed.
    bool IsFixed() const;
    bool IsKeyframed() const;
    // The link point in world space: the target through the body's current transform, or the target.
    Vec4 GetWorldPosition() const;
    // The body of bodyHash when the controller keeps kit bodies, else null.
    kit::Body* FindLinkBody() const;
    // Gives the body back the inertia an angular restriction took (nothing when none is in force).
    void RestoreBodyInertia();
    // Stores the point when it is more than 1 mm from the stored one (flag 0x10).
    void StoreTarget(const Vec4& point);
    void Release();
    // Registers the listener with the link's controller (one that keeps kit bodies), or takes it back.
    void Listen();
    void StopListening();

    CRopeLinkListener listener;
};

// What a constraint descriptor carries into the chain.
struct CRopeConstraintDesc {
    uint8_t placed = 0;
    float positionRatio = 0.5f;    // "PositionAsRatioOnPath"
    float resistance = 999999.0f;  // "Resistance"; negative: 999999
    uint64_t name = 0;             // upper-case hash of "Name"

    void ReadProperties(const class oxXMBNode& node);
};
struct CRopeConstraintList {
    int32_t capacity = 0;
    int32_t count = 0;
    CRopeConstraintDesc* items = nullptr;
};

// Told when a constraint breaks.
class IRopeBreakObserver {
  public:
    virtual ~IRopeBreakObserver() = default;
    virtual void OnRopeConstraintBroken(CRopePhysController& rope, CRopeParticle& particle) = 0;
};

// Told before every step of a rope it is listed on, while active.
class CRopeStepListener {
  public:
    virtual ~CRopeStepListener() = default;
    virtual void OnRopeStep(CRopePhysController& rope, float dt) = 0;
    uint8_t active = 1;
    CRopeStepListener* next = nullptr;
};

class CRopePhysController final : public oxPhysController, public IPhysicsRopeStep {
  public:
    CRopePhysController();
    ~CRopePhysController() override;

    // ---- Life cycle ----
    // Stores the parameters and the constraints and allocates the pools (from the bank's arena when one is
    // given, else from the heap, given back by ReleaseResources); false (logged) when they cannot be had.
    bool Init(CRopeSimulationParams* params, CRopeConstraintList* constraints, CResourceBank* allocator);
    // Lays the start particles along the path (nothing without a path, a pool or valid parameters).
    void BuildAlongPath(const CAnimPath* path);
    // Lays the chain along its path again, moved by the transform's translation.
    void Reset(const Mat44& transform) override;
    void ReleaseResources();
    // Out of the world, every chain particle back to its pool.
    void Detach() override;

    // ---- The controller interface ----
    void Update(uint32_t phase, const oxPhysStepInfo& step, uint32_t extra) override;
    void AddToWorld(kit::World* world) override;
    void RemoveFromWorld(kit::World* world) override;
    bool IsInWorld(const kit::World* world) const override;
    void SetLinearVelocity(const Vec4&) override {}
    void GetLinearVelocity(Vec4& out) const override { out = {0, 0, 0, 0}; }
    void SetAngularVelocity(const Vec4&) override {}
    void GetAngularVelocity(Vec4& out) const override { out = {0, 0, 0, 0}; }
    void SetPosition(const Vec4&) override {}
    void GetPosition(Vec4& out) const override;
    void SetTransform(const Mat44&) override {}
    void GetTransform(Mat44& out) const override;
    uint32_t GetType() const override { return kRopeControllerKind; }
    float GetMass() const override { return params ? params->mass : 0.0f; }
    void SetCollisionLayer(uint32_t layer) override;
    uint32_t GetCollisionLayer() const override;
    void UpdateCollisionFilter() override {}
    void WakeUp() override { asleep = 0; }
    void Sleep() override;
    void Enable();
    void Disable();
    bool IsEnabled() const { return enabled != 0; }

    // ---- The phase-0 step the physics manager drives ----
    void PrepareStep(const oxPhysStepInfo& step) override { PreStep(step); }
    bool IsCulled() const override { return !IsSolved(); }
    void PrepareSolver(uint32_t& first, uint32_t& second) override;
    void Solve() override { SolveSprings(); }
    void* SolverBlock() override { return &solverBlock; }
    void TakeResults() override { UnpackSolverBlock(); }
    void FinishStep() override { PostStep(lastStep_); }
    // Awake, or asleep for no longer than the minimal time.
    bool IsSolved() const { return !asleep || !(sleepTimer > (params ? params->deactivationMinTime : 0.0f)); }

    void PreStep(const oxPhysStepInfo& step);
    void BuildSections();
    void Integrate(float dt, bool collide);
    // Packs the block, solves it and unpacks it.
    void SolveSprings();
    void PackSolverBlock();
    void UnpackSolverBlock();
    void PostStep(const oxPhysStepInfo& step);
    // The whole step of one rope, as the manager runs it for a rope solved in turn.
    void StepAlone(const oxPhysStepInfo& step);

    // ---- Particles ----
    CRopeParticle* AllocParticle();
    void ReturnParticle(CRopeParticle* particle);
    void InitParticle(CRopeParticle& particle, kit::Shape* shape);
    void PlaceFirstParticle(CRopeParticle& particle, const Vec4& point, float mass);
    static void ResetParticle(CRopeParticle& particle);
    void PlaceParticle(CRopeParticle& particle, const Vec4& point);

    // ---- Chain editing and measures ----
    void AppendParticle(CRopeParticle* particle);
    void InsertParticleBetween(CRopeParticle* p, CRopeParticle* added, float t);
    void InsertParticleAt(CRopeParticle* p, CRopeParticle* added, const Vec4& point);
    void RemoveParticle(CRopeParticle* particle, bool keep);
    static float RestLengthBetween(const CRopeParticle* a, const CRopeParticle* b);
    void UpdateAnchor();
    void AnchorByMass(CRopeParticle* a, CRopeParticle* b);
    void SyncParticlePhantom(CRopeParticle& particle);

    // ---- Taking the rope ----
    // Whether the hero may take the rope at a ratio of its actual length: not on or within 1 mm of a
    // constrained particle or the other link's particles, and not where a constraint or the other link
    // shuts the place off from the rope's free part. When it may not and `outRatio` is given, that gets the
    // nearest ratio where he may (-1: none).
    bool FindFreeRatio(float ratio, const CRopeLink* excluded, float* outRatio, float margin);
    // The ratio just past the pinned particles beyond the scans' stops (`margin` metres beyond), the one
    // nearer `ratio` when both sides give one; -1 when no candidate lies in [0, 1].
    float AlternativeRatio(const CRopeLink* excluded, const CRopeParticle* forwardStop,
                           const CRopeParticle* backwardStop, float ratio, float margin) const;
    // FindFreeRatio as if the given link's particles were not in the chain (the link the hero holds).
    bool FindFreeRatioIgnoringLink(float ratio, const CRopeLink* link, float* outRatio, float margin);

    // ---- Directions at the links: unit vectors toward chainHead's side, (0, 1, 0, 0) when degenerate ----
    Vec4 DirectionAtLink(const CRopeLink& link) const;
    Vec4 DirectionAtLinkToEnd(const CRopeLink& link) const;
    Vec4 DirectionAtLinkToContact(const CRopeLink& link) const;

    // The rest length from a to b (null a: chainHead, null b: chainTail); the whole rope's is the
    // parameters' length.
    float RestLength(const CRopeParticle* a, const CRopeParticle* b) const;
    // The segment at a ratio of the actual chain length: its two particles and the fraction between them.
    void FindSegmentAtRatio(float ratio, CRopeParticle*& p, CRopeParticle*& q, float& f) const;
    // The chain particle a link placed at a ratio takes: one already within a millimetre of it, unless
    // that one is `avoid` (then a new one goes in beside it); null when a new particle is to go in after
    // `p0` at the fraction `insertAt`.
    CRopeParticle* ParticleForLinkAt(float ratio, const CRopeParticle* avoid, CRopeParticle*& p0,
                                     float& insertAt) const;
    int32_t ChainCount() const;

    // ---- Links ----
    // Binds a link to a body of a controller (point in the body's frame) or, without one, to a world
    // point; mass not above 0 takes the body's own mass. False (logged) when no particle is left.
    bool SetupLink(CRopeLink& link, uint64_t bodyHash, oxPhysController* controller, const Vec4& point,
                   float ratio, int32_t angularMode, float mass);
    // The same from a world point, turned into the body's frame first when a controller is given.
    bool SetupLinkAtWorldPoint(CRopeLink& link, uint64_t bodyHash, oxPhysController* controller,
                               const Vec4& worldPoint, float ratio, int32_t angularMode, float mass);
    static Vec4 WorldToBodyLocal(oxPhysController* controller, uint64_t bodyHash, const Vec4& worldPoint);

    // ---- Coupling with the links' bodies ----
    // Pins the link particles of fixed and keyframed bodies and frees them again once the body moves.
    void PinLinksToStaticBodies();
    // Turns an attachment change into the saved velocity and the blend of the next step.
    void CouplingPreFlags(CRopeLink& link);
    // Carries the link particle with its body (not for fixed or resting bodies).
    void FollowBody(CRopeLink& link, float dt, float invDt);
    // Pulls the body onto its link particle and turns it by its angular mode (not fixed or keyframed).
    void DriveBody(CRopeLink& link, float dt);
    // Sets the angular velocity that turns the body from `current` to `target` within dt.
    static void AlignBodyRotation(CRopeLink& link, const Mat44& current, const Mat44& target, float dt);
    // The impulse that brings the body's point W onto Pw within dt (limited to maxImpulse when above 0),
    // applied when it is a valid number; returns the impulse applied (zero when none).
    static Vec4 ApplyLinkImpulse(CRopeLink& link, const Vec4& W, const Vec4& Pw, float dt, float maxImpulse);
    // Serves a pending angular mode request.
    void ApplyAngularMode(CRopeLink& link);
    // False when both links hold the same body of the same controller.
    bool CanRestrictBody() const;
    // ---- Hold points: a second point of the rope pinned at a target in the link body's frame ----
    // Takes a particle for the link's hold point and sets it (nothing without a held particle, with a hold
    // particle already, or when the pool has none: false then).
    bool AddHoldPoint(CRopeLink& link, const Vec4& target, float ratio);
    // Moves the hold to another ratio (lets go of the old one first) and to another target.
    void SetHoldPoint(CRopeLink& link, const Vec4& target, float ratio);
    // Lets go of the hold: the pinned chain particle gets its own mass back, the hold particle returns.
    void ReleaseHoldPoint(CRopeLink& link);
    // Puts the held particle at the hold target.
    void PinHoldParticle(CRopeLink& link);
    // The hold target through the body's current transform (a world point without a controller), minus
    // the rope's origin.
    Vec4 HoldTargetRopeLocal(const CRopeLink& link) const;
    // Before the rope moves, the held particle is carried to where the body's motion takes its target
    // within dt, as the link particle is: the solve holds it there.
    void FollowHoldPoint(CRopeLink& link, float dt);
    // The physics step's phase 2: each held particle is carried to where its body has taken its target.
    void TeleportHoldPoints();

    // Binds a link to a world point (no controller: the link pins the rope there) at a ratio.
    bool SetupLinkAtWorldPoint(CRopeLink& link, const Vec4& point, float ratio);
    void UpdateLinkState(CRopeLink& link, float ratio);
    // Releases each link bound to a controller whose owner entity has that name and whose body has that
    // hash (a link on a world point has none).
    void ReleaseLinksByBodyName(const char* entityName, uint64_t bodyHash);
    CRopeLink& LowerRatioLink() { return links[0].ratio <= links[1].ratio ? links[0] : links[1]; }
    CRopeLink& HigherRatioLink() { return links[0].ratio <= links[1].ratio ? links[1] : links[0]; }
    void PlaceConstraints(int32_t n, const Vec4& offset);
    void ProcessBrokenConstraints();
    // Marks the placed constraints of this name hash broken; false when none carries it.
    bool BreakConstraintsNamed(uint64_t nameHash);

    // ---- Step helpers ----
    void TessellateAtObstacles();
    void RemoveStraightParticles(float now);
    void ApplyContactFriction(float factor);
    void SmoothContactNormals();
    void UpdateSleep(float dt, float motionScale);
    void UpdateStealTimers(float dt);
    void ProjectParticleMove(CRopeParticle& particle, const Vec4& delta);
    // Calls every active listener in list order (nothing when dt is 0).
    void NotifyStepListeners(float dt);
    // How far, relatively, the stretch from a to b is longer than its rest length plus k times the rope's
    // length (0 when it is not, or has no length).
    float StretchExcess(const CRopeParticle* a, const CRopeParticle* b, float k) const;
    // The same measure with an absolute tolerance, then the stretch scaled back to it about the pivot.
    float ShrinkToTolerance(CRopeParticle* a, CRopeParticle* b, float tol, CRopeParticle* pivot);
    // Moves the particles from first to last toward the pivot by q along the current polyline (nothing when
    // q >= 1); R and L are computed when not above 0.
    void ScaleStretch(float q, CRopeParticle* first, CRopeParticle* pivot, CRopeParticle* last, float R,
                      float L);
    // A jolt at the rope's electric end when its time has come (`now` the game's running time), then the
    // time of the next; the hit of an electric rope is not sent yet.
    void ApplyElectricEffect(float dt, float now);
    void SweepSingle(CRopeParticle& particle);

    // The world position of a particle.
    Vec4 WorldPosition(const CRopeParticle& particle) const { return Vec4AddXYZ(origin, particle.position); }

    CRopeSimulationParams* params = nullptr;
    CRopeConstraintList* constraintDescs = nullptr;
    const CAnimPath* path = nullptr;
    kit::World* world = nullptr;
    kit::Shape* particleShape = nullptr;
    CRopeSolverBlock solverBlock;
    CRopeSolverBlock* solverBlockRef = &solverBlock;
    CRopeParticle* particles = nullptr;
    int32_t particleCapacity = 0;
    CRopeParticle* freeHead = nullptr;
    CRopeParticle* freeTail = nullptr;
    CRopeParticle* constraintParticles = nullptr;
    int32_t constraintCapacity = 0;
    CRopeParticle* spareHead = nullptr;
    CRopeParticle* spareTail = nullptr;
    CRopePackedParticle* packed = nullptr;
    int32_t packedCapacity = 0;
    CRopeParticle* chainHead = nullptr;
    CRopeParticle* chainTail = nullptr;
    CRopeParticle* anchorParticle = nullptr;
    float anchorLengthBefore = 0;
    float anchorLengthAfter = 0;
    Vec4 origin = {0, 0, 0, 0};
    CRopeSection sections[4];
    int32_t sectionCount = 0;
    CRopeLink links[2];
    int32_t stealableCount = 0;
    int32_t tessellationBudget = 0;
    uint8_t enabled = 0;
    uint8_t asleep = 0;
    float sleepTimer = 0;
    int32_t placedConstraintCount = 0;
    uint8_t breakPending = 0;
    uint8_t breakEnabled = 1;
    float electricTimer = -1.0f;
    IRopeBreakObserver* breakObservers[4] = {};
    CRopeStepListener* stepListeners = nullptr;
    // The step's derived values, kept from the pre-step for the solve and the post-step.
    CRopeStepValues stepValues;
    // The filter word of the rope's sweeps: its phantoms' layer.
    uint32_t QueryFilterInfo() const {
        return GetCollisionLayer() == 28 ? kRopePhantomLayer : GetCollisionLayer();
    }
    // Whether the last pre-step's sweeps ran.
    bool collided = false;

  private:
    void ClearPools();
    bool InChain(const CRopeParticle* particle) const;
    Vec4 PathPoint(float time) const;
    float RotationDuration() const;
    void AddPhantom(CRopeParticle& particle);
    void RemovePhantom(CRopeParticle& particle);
    void SweepParticle(CRopeParticle& particle);

    const CRopeLink* OtherLink(const CRopeLink* excluded) const;
    enum class ELinkDirection { kNeighbour, kEnd, kContact };
    Vec4 DirectionAt(const CRopeLink& link, ELinkDirection how) const;

    oxPhysStepInfo lastStep_;
    bool ownsPools_ = false;
    int32_t packedIndexOf(const CRopeParticle* particle) const;
};

// Where tessellation inserts a particle into a segment of length L that a cast along it hit at `hit` (the
// cast's fraction): the middle of a short segment, else the hit point kept a tessellation length T from
// both ends. A hit counts only when its normal is not nearly across the segment (|n . d| above 0.05).
float TessellationFraction(float L, float T, float r, float hit);
bool TessellationHitCounts(float normalDotDirection);

// The share of a jolt the k-th particle from the electric end takes (k = 1, 2, 3).
float ElectricWeight(int32_t k);

// The chain length between two particles (their order in the chain taken as found).
float RopeChainLength(const CRopeParticle* a, const CRopeParticle* b);
// The segment of the chain from first to last at a ratio of the given length (its own length when 0 or
// less): p, q and the fraction from p to q.
void RopeChainFindSegment(const CRopeParticle* first, const CRopeParticle* last, float ratio, float length,
                          const CRopeParticle*& p, const CRopeParticle*& q, float& f);

// ---- Curve queries: the polyline through the particles ----
// The rope-local point at a ratio of the stretch from first to last (of the given length, its own when 0
// or less); the ratio is clamped to [0, 1]; w = 1.
Vec4 RopeChainPointAtRatio(const CRopeParticle* first, const CRopeParticle* last, float ratio, float length);
// The rope's frame at a ratio: `reference` turned by the smallest rotation that brings its Y axis onto the
// rope's direction there (unchanged when the two are parallel), at the world point of the ratio.
void RopeFrameAtRatio(const Mat44& reference, const CRopePhysController& rope, Mat44& out, float ratio);
// The point of the polyline nearest `point` (world space): the point, the segment's unit direction, the
// ratio and the distance; each out value may be null. Nothing is written for an empty chain.
void RopeClosestPoint(const CRopePhysController& rope, const Vec4& point, Vec4* outPoint, Vec4* outDirection,
                      float* outRatio, float* outDistance);
