// The physics library's record: its start-up and shutdown, the lock factory its queues and controllers
// take locks from, the library's three event listeners, and where the kit takes its memory.
#pragma once

#include <cstdint>
#include <vector>

#include "compat/physics/kit.h"
#include "engine/platform/oxlib.h"
#include "engine/platform/sync/acquire_release.h"

class oxPhysCollisionListener;
class oxPhysCollisionListenerSynchronizer;
class oxPhysConstraintListener;
class oxPhysBreakagePools;
class oxPhysBreakSolver;

// A piece-grouping workspace of the breakable controller: a hash of nodes in buckets with a flag per
// bucket, and a lock when the physics runs additional threads.
struct oxPhysPieceGrouping {
    uint32_t kind = 2;
    CAcquireRelease* lock = nullptr;
    std::vector<uint8_t> nodes;    // 12 bytes each, zeroed
    std::vector<uint8_t> buckets;  // 8 bytes each, zeroed
    std::vector<uint8_t> flags;    // one per bucket
    bool HasArrays() const { return !nodes.empty() || !buckets.empty() || !flags.empty(); }
};

class oxPhys : public oxLib {
  public:
    oxPhys() : oxLib("oxPhys", 1, 2, 0) {}
    // Makes whatever is still absent: the kit's memory hook, the collision and constraint listeners
    // (queues of queueCapacity events when the physics runs additional threads, else none), the
    // synchronizer, the two piece-grouping workspaces, the breakage pools and force solver, and the shared
    // unit sphere. 0 when everything is there; non-zero (logged) when a listener, a workspace array, a
    // breakage pool or a lock the queues and workspaces need is missing, or when queueCapacity exceeds
    // kMaxQueueCapacity (nothing is made then). A second Init changes nothing.
    uint32_t Init() override;
    static constexpr uint32_t kMaxQueueCapacity = 1u << 20;
    // Destroys what Init made, in order: grouping workspace A, grouping workspace B, the breakage pools and
    // force solver, the synchronizer, the collision listener, the constraint listener; logs the kit memory
    // still held. A second Term does nothing.
    void Term() override;

    // The lock factory: a lock object from the pool, or null when there is no pool (or it is empty).
    bool HasLockFactory() const { return lockPool != nullptr; }
    CAcquireRelease* AcquireLock();
    void ReleaseLock(CAcquireRelease* lock);
    uint32_t LocksTaken() const { return locksTaken_; }

    // Set by the game before Init.
    uint8_t reservedFlag = 0;
    bool multiThreaded = false;           // [Physics] "NbAdditionalThreadsPC" is not 0
    CAcquireRelease* lockPool = nullptr;  // the pool of "MaxMutex" locks when multiThreaded
    uint32_t queueCapacity = 1024;        // [Physics] "MaxQueuedEvents" when multiThreaded
    uint32_t groupingABuckets = 256, groupingANodes = 256;
    uint32_t groupingBBuckets = 256, groupingBNodes = 256;
    uint32_t spareSize = 256;
    uint32_t builderBodies = 256, builderChildren = 256;
    uint32_t solverBodies = 256, solverConstraints = 512;
    kit::AllocFunction kitAlloc = nullptr;
    kit::FreeFunction kitFree = nullptr;

    bool initialised = false;
    oxPhysPieceGrouping* groupingA = nullptr;
    oxPhysPieceGrouping* groupingB = nullptr;
    void* bodyBuilder = nullptr;  // comes with the breakable controller
    // The breakage's child, fragment and piece pools (builderChildren, builderBodies, builderChildren) and
    // its force solver (solverBodies bodies, solverConstraints connections, three rows per connection).
    oxPhysBreakagePools* breakagePools = nullptr;
    oxPhysBreakSolver* breakSolver = nullptr;
    void* sparePointer = nullptr;
    void* materialProvider = nullptr;  // the contact material table the physics manager publishes
    oxPhysCollisionListenerSynchronizer* synchronizer = nullptr;
    oxPhysCollisionListener* collisionListener = nullptr;
    oxPhysConstraintListener* constraintListener = nullptr;
    kit::Shape* unitSphere = nullptr;  // radius 1, shared by the physics layer

  private:
    oxPhysPieceGrouping* MakeGrouping(uint32_t buckets, uint32_t nodes);
    void FreeGrouping(oxPhysPieceGrouping*& grouping);

    uint32_t locksTaken_ = 0;
};

extern oxPhys g_oxPhys;
