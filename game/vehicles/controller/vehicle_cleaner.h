// A vehicle's cleaner zone: a capsule phantom fixed to one of its bodies that pushes characters' bodies
// and the vehicle's own named loose pieces out of its way, and times out bodies that stay in it, which the
// wheel casts then ignore. Main thread only (the controller's phase 2 and its listeners).
#pragma once

#include <cstdint>

#include "compat/physics/kit.h"
#include "engine/physics/controllers/phys_controller.h"

class CVehiclePhysController;
struct oxPhysPrimitive;

// Bodies seen in the zone, each with a time: touching ones until the time-out, then timed out (for the
// safe restore) for a short while. The pool is fixed; a body beyond it is ignored.
struct CVehicleCleanerList {
    enum State : uint32_t { kNotSeen = 0, kTouching = 1, kTimedOut = 2, kJustTimedOut = 3 };
    static constexpr int kMaxEntries = 32;
    struct Entry {
        uint64_t key = 0;
        float time = 0;
        uint32_t state = kNotSeen;
        bool used = false;
        bool timedOut = false;  // in the timed-out list, else in the touching list
    };

    void Init(int32_t poolSize, float timeOutSeconds);
    void Clear();
    // Timed-out entries age by dt and go back to the pool once their time reaches the restore time.
    void Advance(float dt);
    void MarkNotSeen();
    // A body seen in the zone this step: its entry's time grows, or it times out, or it is new (null when
    // the pool is full).
    Entry* Touch(uint64_t key, float dt);
    // Touching entries not seen this step go back to the pool.
    void DropUnseen();
    bool IsTimedOut(uint64_t key) const;
    // A timed-out entry's time back to 0 (the body touches the carrier); false when none.
    bool RestartTimeOut(uint64_t key);
    int32_t Count() const;
    const Entry* Find(uint64_t key) const;

    float timeOut = 1;
    float restoreTime = 0.1f;
    int32_t pool = 0;
    Entry entries[kMaxEntries];
};

// The contact listener: a timed-out body touching the carrier's piece waits for its safe restore.
class CVehicleCleanerListener : public oxPhysControllerListener {
  public:
    uint32_t GetEventMask() const override { return kPhysEventContactConfirmed; }
    void OnContactPointConfirmed(oxPhysCollisionInfo& info) override;
    CVehiclePhysController* controller = nullptr;
};

struct CVehicleCleanerZone {
    kit::Phantom* phantom = nullptr;
    CVehicleCleanerListener listener;
    uint8_t useOnlyUpperHalf = 1;
    float cleaningImpulse = 30;
    uint64_t selfBodies[4] = {};
    int32_t selfBodyCount = 0;
    uint64_t carrier = 0;
    kit::Transform relative;  // the zone in the carrier's frame (rows: x, y along the capsule, z, origin)
    CVehicleCleanerList ownBodies;
    CVehicleCleanerList otherObjects;
    float length = 0;
    float radius = 0;
};

// The zone's frame in its carrier's frame from a capsule primitive (end points in the carrier's frame):
// the origin at the middle, Y along the capsule, Z towards the carrier's origin (or the carrier's -Z
// when the capsule runs through it). False when the record is no capsule of some radius and length.
bool CleanerZoneFrame(const oxPhysPrimitive& record, kit::Transform& out, float& length, float& radius);
