#include "engine/physics/oxphys.h"

#include "engine/physics/phys_events.h"

oxPhys g_oxPhys;

CAcquireRelease* oxPhys::AcquireLock() {
    if (!lockPool) return nullptr;
    auto* lock = static_cast<CAcquireRelease*>(lockPool->Acquire());
    if (lock) ++locksTaken_;
    return lock;
}

void oxPhys::ReleaseLock(CAcquireRelease* lock) {
    if (!lock || !lockPool) return;
    lockPool->Release(lock);
    --locksTaken_;
}

uint32_t oxPhys::Init() {
    if (initialised) return 0;
    if (!kit::SetMemoryHook(kitAlloc, kitFree)) {
        Error("Physics kit memory cannot move: the kit still holds %zu bytes\n", kit::MemoryInUse());
        return 1;
    }
    const int32_t capacity = multiThreaded ? static_cast<int32_t>(queueCapacity) : 0;
    collisionListener = new oxPhysCollisionListener;
    collisionListener->Init(capacity);
    constraintListener = new oxPhysConstraintListener;
    constraintListener->Init(capacity);
    if (capacity > 0 && (!collisionListener->lock || !constraintListener->lock)) {
        // The queues still work, but the threads that fill them are no longer kept apart.
        Error("Physics event queues without a lock: the lock pool has %u of the 2 they need\n", locksTaken_);
    }
    synchronizer = new oxPhysCollisionListenerSynchronizer(collisionListener);
    unitSphere = kit::CreateSphere(1.0f);
    Message("Physics events: collision queue %d, constraint queue %d, %u locks taken\n",
            collisionListener->capacity, constraintListener->capacity, locksTaken_);
    initialised = true;
    return 0;
}

void oxPhys::Term() {
    if (!initialised) return;
    synchronizer->listener = nullptr;
    delete synchronizer;
    synchronizer = nullptr;
    collisionListener->Term();
    delete collisionListener;
    collisionListener = nullptr;
    constraintListener->Term();
    delete constraintListener;
    constraintListener = nullptr;
    if (unitSphere) unitSphere->RemoveReference();
    unitSphere = nullptr;
    Message("Physics kit memory at exit: %zu bytes in %zu blocks\n", kit::MemoryInUse(), kit::BlocksInUse());
    // The kit leaves the engine's memory once it holds none of it.
    if (kit::BlocksInUse() == 0) kit::SetMemoryHook(nullptr, nullptr);
    initialised = false;
}
