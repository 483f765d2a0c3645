#include "engine/platform/jobring.h"

#include <mutex>

#include "engine/platform/oxlib.h"
#include "engine/platform/task.h"

namespace {

// The ring never carries this id for a job: it tells the worker that takes it to stop.
constexpr uint32_t kJobIdStop = 0x7FFFFFFFu;

void PostId(oxJobQueue* queue, uint32_t id) {
    queue->freeSlots.Wait();
    {
        std::lock_guard<compat::LightLock> lock(queue->postLock);
        queue->ring[queue->writeIndex] = id;
        queue->writeIndex = (queue->writeIndex + 1) & (oxJobQueue::kSize - 1);
    }
    queue->pendingJobs.Release();
}

}  // namespace

// Claiming is a compare-and-swap on the id, so two libraries starting at once cannot take one record.
template <class Record>
Record* ClaimFirstFree(Record* table, uint32_t idBits) {
    for (uint32_t i = 0; i < kJobTableSize; ++i) {
        uint32_t expected = kJobIdFree;
        if (table[i].id.compare_exchange_strong(expected, i | idBits, std::memory_order_acq_rel))
            return &table[i];
    }
    return nullptr;
}

oxFwJob* FindFreeRecordSlot(oxFwJob* jobTable) {
    return ClaimFirstFree(jobTable, kJobIdJobTable);
}

oxTaskModule* FindFreeTaskModuleSlot(oxTaskModule* moduleTable) {
    return ClaimFirstFree(moduleTable, 0);
}

void JobRelease(oxFwJob* job) {
    job->id.store(kJobIdFree, std::memory_order_release);
}

void JobBindTask(oxFwJob* job, oxFwTask* task) {
    job->task = task;
    if (task) task->owner = job;
}

oxFwJob* JobFromId(uint32_t id, oxFwJobTables* tables) {
    uint32_t index = id & ~kJobIdJobTable;
    if (index >= kJobTableSize) return nullptr;
    if (id & kJobIdJobTable) return &tables->jobs[index];
    return &tables->modules[index];
}

bool JobPushArg(oxFwJob* job, uint64_t word) {
    if (job->argCount >= kJobMaxArgs) return false;
    job->args[job->argCount++] = word;
    return true;
}

oxFwBuffer* JobPushBuffer(oxFwJob* job, const oxFwBuffer& buffer) {
    if (job->bufferCount >= kJobMaxBuffers) return nullptr;
    oxFwBuffer* stored = &job->buffers[job->bufferCount++];
    *stored = buffer;
    return stored;
}

void JobClearArgs(oxFwJob* job) {
    job->argCount = 0;
    job->bufferCount = 0;
}

void JobReset(oxFwJob* job) {
    job->done.exchange(1);
    JobClearArgs(job);
}

void JobSetFirstSize(oxFwJob* job, uint32_t bytes) {
    job->ownerSizes[0] = bytes;
}

void JobSetSecondSize(oxFwJob* job, uint32_t bytes) {
    job->ownerSizes[1] = bytes;
}

void JobSetId(oxFwJob* job, uint32_t id) {
    job->id.store(id, std::memory_order_release);
}

namespace {

constexpr uint32_t kWaiterAsleep = 0x80000000u;

// One job fewer to wait for; the last one wakes the poster when it sleeps. Nothing of the waiter is
// touched after the count reaches 0: the poster may return at once.
void Arrive(oxFwJobWaiter* waiter) {
    uint32_t before = waiter->remaining.fetch_sub(1, std::memory_order_acq_rel);
    if (before == (kWaiterAsleep | 1)) compat::FutexWake(waiter->remaining, 1);
}

// Taken in this run (the post resets the taken event) and finished since (taking resets the done event
// before it sets the taken event).
bool Completed(oxFwJob* job) {
    return job->taken.IsSet() && job->finished.IsSet();
}

}  // namespace

void JobSignalDone(oxFwJob* job) {
    job->finished.Set();
    if (oxFwJobWaiter* waiter = job->waiter.exchange(nullptr, std::memory_order_seq_cst)) Arrive(waiter);
}

void JobMarkTaken(oxFwJob* job) {
    job->finished.Reset();
    job->taken.Set();
}

bool ThreadPoolPostJob(oxJobQueue* queue, oxFwJob* job) {
    // Only the id travels: one that does not name this very record would run another job, or none (a
    // worker that cannot resolve it would have nothing to run).
    const uint32_t id = job ? job->id.load(std::memory_order_acquire) : kJobIdFree;
    if (!job || JobFromId(id, queue->tables) != job) {
        if (queue->log)
            queue->log->Error(
                "ThreadPoolPostJob() - refused: the record %p has the id 0x%08X, not a claimed job",
                static_cast<void*>(job), id);
        return false;
    }
    job->done.exchange(0);
    // Reset before the id can reach a worker, so that a wait after this post cannot see the taken
    // event of the previous run.
    job->taken.Reset();
    PostId(queue, id);
    return true;
}

void ThreadPoolWaitAll(uint32_t count, oxFwJob* const* jobs) {
    // One count for the whole batch, so that the poster sleeps (and is woken) once rather than once per
    // job. It starts at 1 until every job is entered, so that early arrivals cannot bring it to 0.
    oxFwJobWaiter waiter;
    waiter.remaining.store(1, std::memory_order_relaxed);
    oxFwJob* others[64];  // jobs that another poster waits for as well
    uint32_t otherCount = 0;
    for (uint32_t i = 0; i < count; ++i) {
        oxFwJob* job = jobs[i];
        if (Completed(job)) continue;
        waiter.remaining.fetch_add(1, std::memory_order_relaxed);
        oxFwJobWaiter* expected = nullptr;
        if (!job->waiter.compare_exchange_strong(expected, &waiter, std::memory_order_seq_cst)) {
            waiter.remaining.fetch_sub(1, std::memory_order_relaxed);
            if (expected != &waiter) {  // not a job listed twice
                if (otherCount < 64) {
                    others[otherCount++] = job;
                } else {
                    job->taken.Wait();
                    job->finished.Wait();
                }
            }
            continue;
        }
        // A worker that finished before it could see this waiter leaves it in place: take it back.
        if (Completed(job)) {
            oxFwJobWaiter* mine = &waiter;
            if (job->waiter.compare_exchange_strong(mine, nullptr, std::memory_order_seq_cst))
                waiter.remaining.fetch_sub(1, std::memory_order_relaxed);
        }
    }
    if (waiter.remaining.fetch_sub(1, std::memory_order_acq_rel) != 1) {
        for (uint32_t i = 0; i < compat::kSpinPauses; ++i) {
            if (waiter.remaining.load(std::memory_order_acquire) == 0) break;
            compat::CpuPause();
        }
        for (;;) {
            uint32_t value = waiter.remaining.load(std::memory_order_acquire);
            if ((value & ~kWaiterAsleep) == 0) break;
            if (!(value & kWaiterAsleep)) {
                if (!waiter.remaining.compare_exchange_weak(value, value | kWaiterAsleep,
                                                            std::memory_order_acq_rel))
                    continue;
                value |= kWaiterAsleep;
            }
            compat::FutexWait(waiter.remaining, value);
        }
    }
    // The taken events first: a done event stays set from the previous run until a worker takes the
    // job again, so waiting on the done events alone could return at once.
    for (uint32_t i = 0; i < otherCount; ++i)
        others[i]->taken.Wait();
    for (uint32_t i = 0; i < otherCount; ++i)
        others[i]->finished.Wait();
}

oxFwJob* JobQueueTake(oxJobQueue* queue) {
    for (;;) {
        queue->pendingJobs.Wait();
        uint32_t id;
        {
            std::lock_guard<compat::LightLock> lock(queue->takeLock);
            id = queue->ring[queue->readIndex];
            queue->readIndex = (queue->readIndex + 1) & (oxJobQueue::kSize - 1);
        }
        queue->freeSlots.Release();
        if (id == kJobIdStop) return nullptr;
        if (oxFwJob* job = JobFromId(id, queue->tables)) return job;
        // Posts are checked, so this takes a write into the ring from elsewhere; the worker goes on.
        if (queue->log) queue->log->Error("JobQueueTake() - the id 0x%08X names no job: skipped", id);
    }
}

void JobQueuePostStop(oxJobQueue* queue) {
    PostId(queue, kJobIdStop);
}

uint32_t FrameworkWorkerMain(void* arg) {
    auto* queue = static_cast<oxJobQueue*>(arg);
    while (oxFwJob* job = JobQueueTake(queue)) {
        JobMarkTaken(job);
        if (oxFwTask* task = job->task) {
            task->Prepare();
            task->Execute();
            task->Finish();
            // The done word before the done event: once a waiter is released the poster may post the
            // record again, and a late write of 1 would then mark the new run finished.
            if (task->owner) task->owner->done.exchange(1);
        } else {
            job->done.exchange(1);
        }
        JobSignalDone(job);
        // No yield here: on a busy machine it would hand the processor to another program's thread for a
        // whole time slice while jobs wait. A worker with nothing to do sleeps in JobQueueTake.
    }
    return 0;
}
