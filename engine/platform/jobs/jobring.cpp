#include "engine/platform/jobs/jobring.h"

#include <mutex>

#include "compat/sys/thread.h"
#include "engine/platform/contract.h"
#include "engine/platform/jobs/task.h"
#include "engine/platform/oxlib.h"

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
    if (const int processor = compat::CurrentProcessor();
        queue->posterProcessor.load(std::memory_order_relaxed) != processor)
        queue->posterProcessor.store(processor, std::memory_order_relaxed);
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
    ZORVA_ASSERT(job != nullptr, "JobPushArg() needs a job record");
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

// How many usual spins a worker waits awake for a job before it settles down to sleep.
constexpr uint32_t kIdleSpins = 12;

// One job fewer to wait for; the last one wakes the poster when it sleeps. Nothing of the waiter is
// touched after the count reaches 0: the poster may return at once.
void Arrive(oxFwJobWaiter* waiter) {
    uint32_t before = waiter->remaining.fetch_sub(1, std::memory_order_acq_rel);
    if (before == (kWaiterAsleep | 1)) compat::FutexWake(waiter->remaining, 1);
}

// What a job's waiter word holds once the worker has finished the run and told its waiter, if any.
// Only this exchange ends a run for a waiter: the done event is set a moment earlier, and a poster that
// took the event for the end could post the record again while the worker that ran it has yet to
// reach the waiter word, which would then hand the new run's waiter an arrival of the old run.
oxFwJobWaiter* DoneMark() {
    static oxFwJobWaiter mark;
    return &mark;
}

// A job that another poster waits for: its taken event, then its done event, then the moment the
// worker has told that poster (a post before then would be ended by the old run's signal).
void WaitSharedJob(oxFwJob* job) {
    job->taken.Wait();
    job->finished.Wait();
    for (compat::YieldThenSleep pause;;) {
        oxFwJobWaiter* word = job->waiter.load(std::memory_order_acquire);
        if (!word || word == DoneMark()) break;
        pause.Pause();
    }
}

}  // namespace

void JobSignalDone(oxFwJob* job) {
    job->finished.Set();
    oxFwJobWaiter* waiter = job->waiter.exchange(DoneMark(), std::memory_order_acq_rel);
    if (waiter && waiter != DoneMark()) Arrive(waiter);
}

void JobMarkTaken(oxFwJob* job) {
    job->finished.Reset();
    job->taken.Set();
}

bool ThreadPoolPostJob(oxJobQueue* queue, oxFwJob* job) {
    ZORVA_ASSERT(queue != nullptr, "ThreadPoolPostJob() needs a queue (job %p)", static_cast<void*>(job));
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
    // A new run, not yet waited for; the worker that finishes it puts the done mark back.
    job->waiter.store(nullptr, std::memory_order_release);
    job->postedTo.store(queue, std::memory_order_relaxed);
    PostId(queue, id);
    return true;
}

namespace {

// Takes the job next in the ring when it is one that this waiter waits for, and runs it on this thread.
// A waiter does not take another poster's job: it would not know how long that runs, nor whether its
// task may run here. The ring's order is kept: only the job at the head is taken.
bool RunOwnJob(oxJobQueue* queue, const oxFwJobWaiter* waiter) {
    if (!queue || !queue->pendingJobs.Wait(0)) return false;
    oxFwJob* job;
    {
        std::lock_guard<compat::LightLock> lock(queue->takeLock);
        const uint32_t id = queue->ring[queue->readIndex];
        job = id == kJobIdStop ? nullptr : JobFromId(id, queue->tables);
        if (job && job->waiter.load(std::memory_order_acquire) == waiter)
            queue->readIndex = (queue->readIndex + 1) & (oxJobQueue::kSize - 1);
        else
            job = nullptr;
    }
    if (!job) {
        // The unit goes back for the worker that takes the head.
        queue->pendingJobs.Release();
        return false;
    }
    queue->freeSlots.Release();
    JobRun(job);
    return true;
}

}  // namespace

void ThreadPoolWaitAll(uint32_t count, oxFwJob* const* jobs) {
    // One count for the whole batch, so that the poster sleeps (and is woken) once rather than once per
    // job. It starts at 1 until every job is entered, so that early arrivals cannot bring it to 0.
    oxFwJobWaiter waiter;
    waiter.remaining.store(1, std::memory_order_relaxed);
    oxFwJob* others[64];  // jobs that another poster waits for as well
    uint32_t otherCount = 0;
    ZORVA_ASSERT(count == 0 || jobs != nullptr, "ThreadPoolWaitAll() needs the list of its %u jobs", count);
    for (uint32_t i = 0; i < count; ++i) {
        oxFwJob* job = jobs[i];
        ZORVA_ASSERT(job != nullptr, "ThreadPoolWaitAll() job %u of %u is null", i, count);
        waiter.remaining.fetch_add(1, std::memory_order_relaxed);
        oxFwJobWaiter* expected = nullptr;
        if (job->waiter.compare_exchange_strong(expected, &waiter, std::memory_order_acq_rel)) continue;
        // Finished and told, listed twice, or waited for by another poster.
        waiter.remaining.fetch_sub(1, std::memory_order_relaxed);
        if (expected == DoneMark() || expected == &waiter) continue;
        if (otherCount < 64) {
            others[otherCount++] = job;
        } else {
            WaitSharedJob(job);
        }
    }
    if (uint32_t left = waiter.remaining.fetch_sub(1, std::memory_order_acq_rel) - 1; left != 0) {
        // Rather than wait for workers that may be busy, asleep or pre-empted (the machine may have fewer
        // free processors than there are threads), this thread runs its own jobs still in the ring: on a
        // busy machine that is often the whole batch, run without a hand-over or a wake-up.
        for (oxJobQueue* queue = jobs[0]->postedTo.load(std::memory_order_relaxed);
             left != 0 && RunOwnJob(queue, &waiter);)
            left = waiter.remaining.load(std::memory_order_acquire);
        // The spin starts again whenever a job of the batch has ended: while the workers are getting
        // through the batch the end is near, and sleeping would cost this thread a system call for the
        // last worker's wake and a wake-up delay before it can post the next batch (by which time the
        // workers would be asleep too). A spin that sees no job end for its whole time sleeps; each job
        // ends once, so the spins of one wait add up to at most count + 1 spin times.
        for (compat::SpinWait spin; spin.Pause();) {
            const uint32_t now = waiter.remaining.load(std::memory_order_acquire);
            if (now == 0) break;
            if (now != left) {
                left = now;
                spin = compat::SpinWait();
            }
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
        WaitSharedJob(others[i]);
}

oxFwJob* JobQueueTake(oxJobQueue* queue) {
    ZORVA_ASSERT(queue != nullptr, "JobQueueTake() needs a queue");
    for (;;) {
        // A worker that finds the ring empty waits a little longer awake than other waiters do before
        // it sleeps: the jobs of a poster come in batches, and the next one follows as soon as the
        // poster has seen the last one end. A worker still awake then takes it at once, where a sleeping
        // one costs the poster a system call and the batch a wake-up delay (and once the workers sleep
        // between batches the poster, too, sleeps in every wait for want of progress to watch).
        //
        // Unless the latest poster runs on this worker's own processor: it cannot post while this worker
        // spins there (at above-normal priority the worker would even keep the processor from it), so the
        // worker yields it once instead, and the poster goes on posting, or runs its jobs itself.
        if (queue->pendingJobs.Count() == 0 &&
            queue->posterProcessor.load(std::memory_order_relaxed) == compat::CurrentProcessor()) {
            compat::YieldThread();
        } else {
            for (compat::SpinWait spin(kIdleSpins); spin.Pause();)
                if (queue->pendingJobs.Count() > 0) break;
        }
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

void JobRun(oxFwJob* job) {
    JobMarkTaken(job);
    if (oxFwTask* task = job->task) {
        task->Prepare();
        task->Execute();
        task->Finish();
        // The done word before the done event: once a waiter is released the poster may post the record
        // again, and a late write of 1 would then mark the new run finished.
        if (task->owner) task->owner->done.exchange(1);
    } else {
        job->done.exchange(1);
    }
    JobSignalDone(job);
}

uint32_t FrameworkWorkerMain(void* arg) {
    auto* queue = static_cast<oxJobQueue*>(arg);
    // No yield after a job: on a busy machine it would hand the processor to another program's thread
    // for a whole time slice while jobs wait. A worker with nothing to do sleeps in JobQueueTake.
    while (oxFwJob* job = JobQueueTake(queue))
        JobRun(job);
    return 0;
}
