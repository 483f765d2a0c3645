// The two listeners on the held object's physics controller. The contact listener spends a budget on every
// new body the held object touches: while budget is left the controller keeps its handling mode, once it is
// spent the controller falls back to its plain mode until the budget refills. The impact listener, switched
// on through a blow or a throw, records every new body the held object strikes, refuses the contact point
// (so the solver pushes nothing between them) and applies the owner's logical impulses at the contact
// points between the physics steps, playing the impact effects.
//
// Threads: contact-added events arrive inside the world step, which runs on the main thread, under the
// controller's listener lock; the records they append are consumed by the step phase after the collision
// detection of the same step, on the same thread. Both listeners are single objects of the subsystem: one
// handled-object behaviour uses them at a time.
#pragma once

#include <cstdint>

#include "compat/physics/kit.h"
#include "engine/physics/controllers/phys_controller.h"
#include "engine/platform/math/mathlib.h"
#include "game/physics/manager/physics_manager.h"

class oxPhysControllerPureDyn;
struct oxPhysCollisionInfo;

// The bodies a listener remembers, each with a lifetime; a lifetime of kNever never runs out.
class CHeldBodyMemory {
  public:
    static constexpr int32_t kCapacity = 32;
    static constexpr float kNever = 3.4028235e38f;

    // The entry of the body, or -1.
    int32_t Find(const kit::WorldObject* body) const;
    // Adds the body (when the table is full the entry closest to expiring makes room).
    void Add(const kit::WorldObject* body, float lifetime);
    void Renew(int32_t entry, float lifetime);
    bool TouchedSinceAged(int32_t entry) const { return entries_[entry].touched; }
    // Lifetimes count down; the expired entries are forgotten and no entry counts as touched.
    void Age(float dt);
    void Clear() { count_ = 0; }
    int32_t Count() const { return count_; }

  private:
    struct Entry {
        const kit::WorldObject* body = nullptr;
        float lifetime = 0.0f;
        bool touched = false;
    };
    Entry entries_[kCapacity];
    int32_t count_ = 0;
};

class CHeldObjectContactListener final : public oxPhysControllerListener {
  public:
    // Sets the budget values, forgets the bodies, fills the budget and applies it.
    void Configure(float target, float refillTime, float refillDelay, float memoryLifetime, float cost);
    // A remembered body only renews its memory; a new one costs its price.
    void RememberBody(const kit::WorldObject* body);
    // The held controller's handling mode: 1 while the budget lasts, 0 once it is spent.
    void ApplyBudget();
    // One frame: memories age, the budget refills after the delay, then it is applied.
    void Update(float frameTime);
    bool OnContactPointAdded(oxPhysCollisionInfo& info) override;
    uint32_t GetEventMask() const override { return 1; }

    // The controller the budget drives (null: none held) and whether events are taken.
    oxPhysControllerPureDyn* held = nullptr;
    bool active = false;
    bool armed = false;
    float budgetTarget = 4.0f;
    float refillTime = 1.0f;
    float refillDelay = 1.0f;
    float memoryLifetime = 0.1f;
    float costPerBody = 0.75f;
    float budget = 4.0f;
    float sinceLastNewBody = -1.0f;
    CHeldBodyMemory remembered;
};

// One body struck, waiting for the next phase that applies the impulses.
struct CHeldImpactRecord {
    Vec4 point = {0, 0, 0, 1};
    Vec4 normal = kVec4Zero;
    Vec4 struckImpulse = kVec4Zero;
    Vec4 heldImpulse = kVec4Zero;
    kit::Body* struck = nullptr;  // null for a struck object that is not a body
    const kit::WorldObject* struckObject = nullptr;
    kit::Body* heldBody = nullptr;
    oxPhysController* struckController = nullptr;
    float struckMass = 0.0f;
    float heldMass = 0.0f;
    uint32_t materialIds = 0;
};

// What the impact listener asks of the behaviour that holds the object.
class IHeldImpactOwner {
  public:
    virtual ~IHeldImpactOwner() = default;
    // Whether the contact counts as a strike (contact time -1 without a time of impact).
    virtual bool TestAttachment(const oxPhysCollisionInfo& info, float contactTime) = 0;
    // The logical impulses of a strike against that body (its controller, when it has one).
    virtual float ImpulseForHitObjects(const kit::WorldObject* struck, oxPhysController* controller) = 0;
    virtual float ImpulseForHandled(const kit::WorldObject* struck, oxPhysController* controller) = 0;
    virtual bool IsRelationKind1(const kit::WorldObject* struck, oxPhysController* controller) = 0;
    virtual bool AllowsRelationKind2(const kit::WorldObject* struck, oxPhysController* controller) = 0;
    // The effect of one applied impact (with effects only; never for a struck character).
    virtual void PlayImpactEffect(const CHeldImpactRecord& record) = 0;
    // The impulses of one record were applied.
    virtual void OnBodyStruck(const CHeldImpactRecord& record) = 0;
    // After the impulses of a phase: how many records were applied.
    virtual void OnImpactsApplied(int32_t records) = 0;
};

class CHeldObjectImpactListener final : public oxPhysControllerListener, public CPhysicsStepListener {
  public:
    static constexpr int32_t kMaxRecords = 256;

    // Bits of `flags`.
    static constexpr uint32_t kActive = 0x1;
    static constexpr uint32_t kEffects = 0x2;
    static constexpr uint32_t kImpactRecorded = 0x4;
    static constexpr uint32_t kFirstImpact = 0x8;
    static constexpr uint32_t kRelationKind1 = 0x10;
    static constexpr uint32_t kRelationKind2 = 0x20;
    static constexpr uint32_t kNotified = 0x40;
    static constexpr uint32_t kBestContact = 0x80;

    // Forgets the bodies and the records and joins the manager's step listeners (none: the caller's
    // phases drive it).
    void Activate(bool effects, CPhysicsManager* manager);
    void Deactivate();
    bool IsActive() const { return (flags & kActive) != 0; }

    // The frame begins: the best contact of the last frame is forgotten.
    void BeginFrame();
    // Kind 0: a sub-step begins (times move on, memories age). Kind 2: the collision detection of the
    // sub-step is over: the impulses are applied.
    void OnStep(int32_t kind, const oxPhysStepInfo& step);

    bool OnContactPointAdded(oxPhysCollisionInfo& info) override;
    void OnControllerEvent(oxPhysController* controller, uint32_t event) override;
    uint32_t GetEventMask() const override { return 0x21; }

    // ---- CPhysicsStepListener
    void PreStep(float frameTime, float subStepTime, int32_t subStepCount) override;
    void PostStep() override {}
    void PhaseBegin(int32_t phase, const oxPhysStepInfo& step, int32_t remaining) override;
    void PhaseEnd(int32_t phase, const oxPhysStepInfo& step, int32_t remaining) override;

    IHeldImpactOwner* owner = nullptr;
    // The held object's controller and the body it strikes with (the root body when none is named).
    oxPhysController* heldController = nullptr;
    kit::Body* heldBody = nullptr;
    bool armed = false;
    uint32_t flags = 0;
    // A struck body without a controller, or a fixed one, was met since activation.
    bool staticImpact = false;
    const kit::WorldObject* firstImpact = nullptr;
    CHeldImpactRecord records[kMaxRecords];
    int32_t count = 0;
    int32_t droppedThisStep = 0;
    float stepTime = 0.0f;
    float accumulatedTime = 0.0f;
    float bestValue = CHeldBodyMemory::kNever;
    Mat44 bestPose = kMat44Identity;
    CHeldBodyMemory remembered;

  private:
    CPhysicsManager* manager_ = nullptr;
};

// The subsystem's two listeners.
CHeldObjectContactListener& HeldContactListener();
CHeldObjectImpactListener& HeldImpactListener();
