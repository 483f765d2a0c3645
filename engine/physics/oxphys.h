// The physics library's record: its start-up and shutdown, the lock factory its queues and controllers
// take locks from, the library's three event listeners, and where the kit takes its memory.
#pragma once

#include <cstdint>

#include "compat/physics/kit.h"
#include "engine/platform/oxlib.h"
#include "engine/platform/sync/acquire_release.h"

class oxPhysCollisionListener;
class oxPhysCollisionListenerSynchronizer;
class oxPhysConstraintListener;

class oxPhys : public oxLib {
  public:
    oxPhys() : oxLib("oxPhys", 1, 2, 0) {}
    // Points the kit's memory at the engine's, creates the event listeners (queues of queueCapacity
    // events when the physics runs additional threads, else none) and the shared unit sphere.
    uint32_t Init() override;
    // Destroys what Init made; logs the kit memory still held.
    void Term() override;

    // The lock factory: a lock object from the pool, or null when there is no pool (or it is empty).
    bool HasLockFactory() const { return lockPool != nullptr; }
    CAcquireRelease* AcquireLock();
    void ReleaseLock(CAcquireRelease* lock);
    uint32_t LocksTaken() const { return locksTaken_; }

    // Set by the game before Init.
    bool multiThreaded = false;           // [Physics] "NbAdditionalThreadsPC" is not 0
    CAcquireRelease* lockPool = nullptr;  // the pool of "MaxMutex" locks when multiThreaded
    uint32_t queueCapacity = 4000;        // [Physics] "MaxQueuedEvents"
    kit::AllocFunction kitAlloc = nullptr;
    kit::FreeFunction kitFree = nullptr;

    bool initialised = false;
    oxPhysCollisionListener* collisionListener = nullptr;
    oxPhysCollisionListenerSynchronizer* synchronizer = nullptr;
    oxPhysConstraintListener* constraintListener = nullptr;
    kit::Shape* unitSphere = nullptr;  // radius 1, shared by the physics layer

  private:
    uint32_t locksTaken_ = 0;
};

extern oxPhys g_oxPhys;
