// Jobs and the job ring through which they reach the framework's worker threads.
//
// A job is a preallocated record from one of the framework library's two tables: it carries a small
// argument block and runs the three steps of the task bound to it. Posters claim their records once,
// then for every batch fill the arguments, post each job and wait for all of them together:
//
//     JobClearArgs(job); JobPushArg(job, ...);
//     ThreadPoolPostJob(&queue, job);        // for every job of the batch
//     ThreadPoolWaitAll(count, jobs);
//
// Posting and taking allocate nothing: only the job's 32-bit id travels through the 256-entry ring.
#pragma once

#include <atomic>
#include <cstdint>

#include "compat/sys/sync.h"

class oxFwJob;
class oxLogChannel;
struct oxJobQueue;

// The work a job runs, on any worker, beside the other jobs of its batch.
class oxFwTask {
  public:
    virtual ~oxFwTask() = default;
    virtual void Prepare() = 0;
    virtual void Execute() = 0;
    virtual void Finish() = 0;

    // The job that runs this task, filled by JobBindTask (or by the task-module loader); the worker
    // marks that job done after Finish.
    oxFwJob* owner = nullptr;
};

// A buffer handed to a task: an address and two words whose meaning poster and task agree on.
struct oxFwBuffer {
    uintptr_t address;
    uint32_t word1;
    uint32_t word2;
};

constexpr int kJobMaxArgs = 8;
constexpr int kJobMaxBuffers = 8;
constexpr uint32_t kJobIdFree = 0xFFFFFFFFu;
constexpr uint32_t kJobIdJobTable = 0x80000000u;  // set: job table; clear: task-module table

// A poster waiting for a batch: the count of jobs it still waits for (bit 31 while it sleeps).
struct oxFwJobWaiter {
    std::atomic<uint32_t> remaining{0};
};

class oxFwJob {
  public:
    oxFwJob() = default;
    oxFwJob(const oxFwJob&) = delete;
    oxFwJob& operator=(const oxFwJob&) = delete;

    // Argument words are wide enough for an address.
    uint64_t args[kJobMaxArgs] = {};
    uint32_t argCount = 0;
    oxFwBuffer buffers[kJobMaxBuffers] = {};
    uint32_t bufferCount = 0;
    std::atomic<uint32_t> done{1};  // 1 when new or finished, 0 from the moment it is posted
    uint8_t flag = 1;
    compat::CriticalSection lock;  // guards loading and unloading of a task module
    uint32_t ownerSizes[2] = {0, 2048};
    compat::Event taken{true, false};     // set by the worker that takes the job
    compat::Event finished{true, false};  // reset when taken, set after the task's steps
    std::atomic<uint32_t> id{kJobIdFree};
    oxFwTask* task = nullptr;
    // The poster waiting for this run (null while none waits), told by the worker right after the done
    // event is set; the worker then leaves a done mark here, which the next post clears.
    std::atomic<oxFwJobWaiter*> waiter{nullptr};
    // The ring the job was last posted to, where its waiter looks for it to run it itself.
    std::atomic<oxJobQueue*> postedTo{nullptr};
};

class oxTaskModule;

constexpr uint32_t kJobTableSize = 256;

// The framework library's two record tables, addressed from one base: a job id with bit 31 set names
// a record of the job table, one without it a record of the task-module table.
struct oxFwJobTables;

// The job ring. The two locks guard a few instructions each: they spin briefly before they sleep, and
// the semaphores put posters and workers to sleep when the ring is full or empty.
//
// Each index shares a cache line with the lock that guards it, so that taking the lock brings the index
// along; the two of them, the ring and each semaphore lie in cache lines of their own, so that a poster
// filling the ring and the workers emptying it do not pull one line to and fro for words only one side
// uses. (The framework library's allocator aligns to 16 bytes only, so the distance
// is kept with padding rather than alignment.)
struct oxJobQueue {
    static constexpr uint32_t kSize = 256;

    explicit oxJobQueue(oxFwJobTables* base, oxLogChannel* channel = nullptr) : tables(base), log(channel) {}

    oxFwJobTables* tables;
    oxLogChannel* log;  // where refused posts are reported (the framework library's channel)
    uint32_t ring[kSize] = {};
    [[maybe_unused]] char apart0_[64] = {};
    uint32_t readIndex = 0;
    compat::LightLock takeLock;
    [[maybe_unused]] char apart1_[64] = {};
    uint32_t writeIndex = 0;
    compat::LightLock postLock;
    [[maybe_unused]] char apart2_[64] = {};
    // The processor the latest post came from (-1 before the first): a worker that finds the ring empty
    // on that very processor gives it up to the poster rather than spin waiting for its next job. Written
    // only when it changes, so that workers reading it do not take the line from the poster every post.
    std::atomic<int> posterProcessor{-1};
    [[maybe_unused]] char apart5_[64] = {};
    compat::Semaphore freeSlots{kSize, 10000};
    [[maybe_unused]] char apart3_[64] = {};
    compat::Semaphore pendingJobs{0, 10000};
    [[maybe_unused]] char apart4_[64] = {};
};

// Claims the first free record of the job table (id index | 0x80000000); null when all 256 are claimed.
oxFwJob* FindFreeRecordSlot(oxFwJob* jobTable);
void JobRelease(oxFwJob* job);
// Binds a task to a job and, for a task, the job to the task's owner field.
void JobBindTask(oxFwJob* job, oxFwTask* task);
// The record an id names; null for an id outside both tables.
oxFwJob* JobFromId(uint32_t id, oxFwJobTables* tables);

// Argument block. At most eight words and eight buffers fit: a push beyond that is refused.
bool JobPushArg(oxFwJob* job, uint64_t word);
oxFwBuffer* JobPushBuffer(oxFwJob* job, const oxFwBuffer& buffer);
void JobClearArgs(oxFwJob* job);
void JobReset(oxFwJob* job);
void JobSetFirstSize(oxFwJob* job, uint32_t bytes);
void JobSetSecondSize(oxFwJob* job, uint32_t bytes);
void JobSetId(oxFwJob* job, uint32_t id);
void JobSignalDone(oxFwJob* job);
void JobMarkTaken(oxFwJob* job);

// Queues a job; blocks while 256 jobs are pending. Any number of threads may post at once. A record
// whose id does not name it in the queue's tables (a record never claimed, or released) is refused with
// a logged error: false, and the record is left as it was.
bool ThreadPoolPostJob(oxJobQueue* queue, oxFwJob* job);
// Waits until every listed job has been taken, then until every one is done. A job must have been
// posted since its record was created, or the wait never ends. While a job it waits for is next in the
// ring, the caller takes and runs it itself, as a worker would; then it spins briefly, then sleeps until
// the worker that finishes the last job wakes it.
void ThreadPoolWaitAll(uint32_t count, oxFwJob* const* jobs);
// Next job for a worker; null only when the worker is told to stop.
oxFwJob* JobQueueTake(oxJobQueue* queue);
// A taken job's steps, as a worker runs them: taken, the task's three steps, done, its waiter told.
void JobRun(oxFwJob* job);
// Tells one worker to stop once the jobs queued before have been taken.
void JobQueuePostStop(oxJobQueue* queue);

// The loop every framework worker runs on its library's ring, until told to stop.
uint32_t FrameworkWorkerMain(void* queue);
