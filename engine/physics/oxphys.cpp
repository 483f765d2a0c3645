/*
 * Starts and stops the physics library around one global record. Init claims the kit's memory
 * hook, builds whatever listeners, workspaces, pools and solver are absent from the sizes set
 * beforehand, then checks that locks and arrays are there. Term takes the same objects apart and
 * lets a later Init build them again. The lock pool has to outlive Term, which hands the workspace
 * locks back to it.
 */
#include "engine/physics/oxphys.h"

#include "engine/physics/breakables/phys_break_solver.h"
#include "engine/physics/breakables/phys_breakage.h"
#include "engine/physics/kit/phys_events.h"

oxPhys g_oxPhys;

// Only a lock really handed out is counted, so Init's error message can tell how many the pool
// gave.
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

// An empty pool leaves the lock null without complaint here; Init checks for it afterwards.
// Widening to size_t keeps the byte counts from wrapping at 32 bits.
oxPhysPieceGrouping* oxPhys::MakeGrouping(uint32_t buckets, uint32_t nodes) {
    auto* grouping = new oxPhysPieceGrouping;
    if (!grouping->HasArrays()) {
        grouping->lock = multiThreaded ? AcquireLock() : nullptr;
        grouping->nodes.assign(size_t{nodes} * 12, 0);
        grouping->buckets.assign(size_t{buckets} * 8, 0);
        grouping->flags.assign(buckets, 0);
    }
    return grouping;
}

// The lock goes back to the pool before the object holding it is deleted. The caller's pointer is
// cleared, so a later Init makes a new workspace.
void oxPhys::FreeGrouping(oxPhysPieceGrouping*& grouping) {
    if (!grouping) return;
    if (grouping->lock) ReleaseLock(grouping->lock);
    delete grouping;
    grouping = nullptr;
}

uint32_t oxPhys::Init() {
    if (initialised) return 0;
    // The queues are made whole at once: a capacity of billions would end the program on a failed
    // allocation instead of failing the start.
    if (multiThreaded && queueCapacity > kMaxQueueCapacity) {
        Error("Physics event queues of %u events refused: at most %u\n", queueCapacity, kMaxQueueCapacity);
        return 1;
    }
    // Has to come before the unit sphere or other kit objects are made, so that their memory is
    // taken from and returned to the same pair of functions.
    if (!kit::SetMemoryHook(kitAlloc, kitFree)) {
        Error("Physics kit memory cannot move: the kit still holds %zu bytes\n", kit::MemoryInUse());
        return 1;
    }
    // Without additional threads the capacity is 0, and the checks further down then ask for
    // neither queue records nor listener locks.
    const int32_t capacity = multiThreaded ? static_cast<int32_t>(queueCapacity) : 0;
    if (!collisionListener) {
        collisionListener = new oxPhysCollisionListener;
        collisionListener->Init(capacity);
    }
    if (!constraintListener) {
        constraintListener = new oxPhysConstraintListener;
        constraintListener->Init(capacity);
    }
    if (!synchronizer) synchronizer = new oxPhysCollisionListenerSynchronizer(collisionListener);
    if (!groupingA) groupingA = MakeGrouping(groupingABuckets, groupingANodes);
    if (!groupingB) groupingB = MakeGrouping(groupingBBuckets, groupingBNodes);
    if (!breakagePools) {
        breakagePools = new oxPhysBreakagePools;
        breakagePools->Create(builderChildren, builderBodies, builderChildren);
    }
    if (!breakSolver) {
        breakSolver = new oxPhysBreakSolver;
        oxPhysBreakSolverConfig config;
        config.bodyCapacity = solverBodies;
        config.connectionCapacity = solverConstraints;
        config.rowCapacity = 3 * solverConstraints;
        oxPhysBreakSolver::Create(*breakSolver, config);
    }
    if (!unitSphere) unitSphere = kit::CreateSphere(1.0f);
    // Set ahead of the checks because Term returns at once while this is false: a start that fails
    // below can still be torn down.
    initialised = true;
    Message("Physics events: collision queue %d, constraint queue %d, %u locks taken\n",
            collisionListener->capacity, constraintListener->capacity, locksTaken_);
    Message(
        "Physics breakage: %u children, %u fragments, %u pieces; solver of %u bodies, %u links, %u rows\n",
        builderChildren, builderBodies, builderChildren, solverBodies, solverConstraints,
        3 * solverConstraints);
    // Without their locks the queues and workspaces would be filled by several threads unguarded.
    const bool locked =
        !multiThreaded || ((capacity == 0 || (collisionListener->lock && constraintListener->lock)) &&
                           groupingA->lock && groupingB->lock);
    if (!locked) {
        Error(
            "Physics event queues or grouping workspaces without a lock: the lock pool gave %u of the 4 they "
            "need\n",
            locksTaken_);
        return 1;
    }
    const bool arrays = (capacity == 0 || (collisionListener->records && constraintListener->records)) &&
                        groupingA->HasArrays() && groupingB->HasArrays() && breakagePools->IsCreated() &&
                        breakSolver->IsCreated();
    if (!arrays) {
        Error("Physics library arrays missing after Init\n");
        return 1;
    }
    return 0;
}

void oxPhys::Term() {
    if (!initialised) return;
    FreeGrouping(groupingA);
    FreeGrouping(groupingB);
    if (breakagePools) {
        breakagePools->Free();
        delete breakagePools;
        breakagePools = nullptr;
    }
    if (breakSolver) {
        oxPhysBreakSolver::Destroy(*breakSolver);
        delete breakSolver;
        breakSolver = nullptr;
    }
    // The synchronizer points at the collision listener, so it is detached and deleted while that
    // listener still exists.
    if (synchronizer) {
        synchronizer->listener = nullptr;
        delete synchronizer;
        synchronizer = nullptr;
    }
    if (collisionListener) {
        collisionListener->Term();
        delete collisionListener;
        collisionListener = nullptr;
    }
    if (constraintListener) {
        constraintListener->Term();
        delete constraintListener;
        constraintListener = nullptr;
    }
    // Gives up this record's reference before the memory is counted, so a sphere nobody else holds
    // does not show up as a leftover.
    if (unitSphere) unitSphere->RemoveReference();
    unitSphere = nullptr;
    Message("Physics kit memory at exit: %zu bytes in %zu blocks\n", kit::MemoryInUse(), kit::BlocksInUse());
    // The kit leaves the engine's memory once it holds none of it.
    if (kit::BlocksInUse() == 0) kit::SetMemoryHook(nullptr, nullptr);
    initialised = false;
}
