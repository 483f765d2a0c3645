// Contact and constraint-break events on their way from the physics kit to the controllers: the two
// event records, the bounded queues that hold them while the world steps, and the library's three
// listeners (the collision listener, its synchronizer and the constraint listener).
#pragma once

#include <cstdint>
#include <memory>

#include "compat/physics/kit.h"
#include "engine/physics/controllers/phys_controller.h"

// One contact event as a controller receives it; normal and projected velocity as seen from the
// receiving object.
struct oxPhysCollisionInfo {
    Vec4 position{0, 0, 0, 1};
    Vec4 normal{0, 0, 0, 0};
    float projectedVelocity = 0;  // overwritten with the relative speed by IsImpact and IsSlide
    float distance = 0;
    kit::WorldObject* object = nullptr;  // the receiving kit object
    kit::WorldObject* other = nullptr;
    uint32_t contactId = 0;  // the kit's 16-bit point id; 0xFFFFFFFF for a time-of-impact contact
    float surfaceValue = 0;
    float friction = 0;     // the contact's friction, 8.8 / 256
    float restitution = 0;  // the contact's restitution / 128
    // The contact's material pair: the receiving object's material id in the low 16 bits, the other's in
    // the high 16 bits.
    uint32_t materialIds = 0;
    uint32_t unused = 0;
    uint32_t flags = 0;  // EPhysCollisionFlags
    float timeOfImpact = -1;
    uint64_t part = 0;  // the hit part of the receiving object (0 when none)
    uint64_t otherPart = 0;
};

enum EPhysCollisionFlags : uint32_t {
    kPhysCollisionToi = 0x1,  // added: a time-of-impact contact; removed: no point id
    kPhysCollisionParts = 0x2,
    kPhysCollisionTrigger = 0x4,
    kPhysCollisionOtherTrigger = 0x8,
};

// One broken constraint.
struct oxPhysConstraintBreakInfo {
    oxPhysController* controller = nullptr;  // the receiver
    kit::Constraint* constraint = nullptr;
    float impulse = 0;
    uint32_t systemIndex = 0;
};

// A lock held for a scope; no lock, no locking.
class oxPhysLockScope {
  public:
    explicit oxPhysLockScope(CAcquireRelease* lock) : lock_(lock) {
        if (lock_) lock_->Acquire();
    }
    ~oxPhysLockScope() {
        if (lock_) lock_->Release();
    }
    oxPhysLockScope(const oxPhysLockScope&) = delete;
    oxPhysLockScope& operator=(const oxPhysLockScope&) = delete;

  private:
    CAcquireRelease* lock_;
};

// A bounded queue of event records. Capacity 0 means it was never initialised: producers then dispatch
// at once. A full queue drops the new record and counts it; the count is logged once per step.
template <typename Record>
class oxPhysEventQueue {
  public:
    virtual ~oxPhysEventQueue() = default;

    virtual void Init(int32_t newCapacity);
    virtual void Term();
    virtual void Flush() = 0;
    virtual void Clear();
    virtual void BeginDeferring() { deferring = 1; }
    virtual void EndDeferring();

    bool IsDeferring() const { return capacity != 0 && deferring != 0; }
    // Under the lock: false (and the record dropped and counted) when the queue is full.
    bool Append(uint32_t kind, const Record& record);
    void Enter() {
        if (lock) lock->Acquire();
    }
    void Leave() {
        if (lock) lock->Release();
    }
    int32_t Dropped() const { return dropped_; }

    uint8_t deferring = 0;
    int32_t capacity = 0;
    CAcquireRelease* lock = nullptr;
    std::unique_ptr<uint32_t[]> kinds;
    std::unique_ptr<Record[]> records;
    int32_t count = 0;

  protected:
    const char* name_ = "events";

  private:
    int32_t dropped_ = 0;
};

class oxPhysCollisionListener : public oxPhysEventQueue<oxPhysCollisionInfo>, public kit::CollisionListener {
  public:
    oxPhysCollisionListener() { name_ = "collision"; }
    void Flush() override;

    void ContactPointAdded(kit::ContactPointEvent& event) override;
    void ContactPointConfirmed(kit::ContactPointEvent& event) override;
    void ContactPointRemoved(kit::ContactRemovedEvent& event) override;
    void ContactProcess(kit::ContactProcessEvent& event) override;

    // The added-contact sequence: how many body callbacks are still expected for the current point, and
    // what the first one built.
    int32_t pendingCallbacks = 0;
    oxPhysController* pendingController = nullptr;
    kit::Body* pendingBody = nullptr;
    oxPhysCollisionInfo pendingRecord;

  private:
    // Queued while deferring (false when the queue is full), else dispatched at once.
    bool Deliver(oxPhysController* controller, uint32_t kind, oxPhysCollisionInfo& record);
};

// Registered world-wide: opens the added-contact sequence for the collision listener.
class oxPhysCollisionListenerSynchronizer : public kit::CollisionListener {
  public:
    explicit oxPhysCollisionListenerSynchronizer(oxPhysCollisionListener* target) : listener(target) {}
    void ContactPointAdded(kit::ContactPointEvent& event) override;
    void ContactPointConfirmed(kit::ContactPointEvent&) override {}
    void ContactPointRemoved(kit::ContactRemovedEvent&) override {}
    void ContactProcess(kit::ContactProcessEvent&) override {}

    oxPhysCollisionListener* listener;
};

class oxPhysConstraintListener : public oxPhysEventQueue<oxPhysConstraintBreakInfo>,
                                 public kit::BreakListener {
  public:
    oxPhysConstraintListener() { name_ = "constraint"; }
    void Flush() override;
    void ConstraintBroken(const kit::BreakEvent& event) override;
    // A constraint game code repaired: nothing to do here (listeners derived from this one may act).
    virtual void Restore(kit::Constraint* constraint) { (void)constraint; }
};

// Told by the external-constraint controller's listener of its events.
class oxPhysControllerEventListener {
  public:
    virtual ~oxPhysControllerEventListener() = default;
    virtual void OnEvent(uint32_t code, void* data) = 0;
};

// The pure-dynamics controller of a kit object (a controller that answers for type 0), or null.
oxPhysController* PhysPureDynControllerOf(const kit::WorldObject* object);

// The pair of a controller: for a pure-dynamics controller itself twice with its root body's part ids;
// false for other controllers.
bool ResolveControllerPair(oxPhysController& controller, oxPhysController*& first, uint64_t& firstPart,
                           oxPhysController*& second, uint64_t& secondPart);
bool GetControllerPairMidPoint(oxPhysController& controller, Vec4& point);

// Around each world step: both listeners defer, the world steps, both stop deferring, then the queues are
// delivered (constraints first).
void BeginPhysicsStep();
void EndPhysicsStep();
void FlushPhysicsEvents();
void ClearPhysicsEvents();
