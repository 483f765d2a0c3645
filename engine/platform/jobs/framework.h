// The framework library: the worker threads that every engine library uses for parallel work, the
// job ring that feeds them and the two tables of job records.
//
// The start-up allocates the library, chooses the processors (SetProcessorFilter with
// FrameworkProcessorFilter), sets the worker stack size and calls Init, which starts one worker per
// processor of the worker mask. Term stops and joins the workers once every library that posts jobs
// has ended.
#pragma once

#include <cstddef>
#include <cstdint>

#include "compat/sys/thread.h"
#include "engine/platform/jobs/jobring.h"
#include "engine/platform/jobs/task.h"
#include "engine/platform/oxlib.h"

class oxFwGenericFrameworkLib : public oxLib {
  public:
    oxFwGenericFrameworkLib();

    // The library object lives in a block of the memory library: start-up news it and deletes it.
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* block) noexcept;

    uint32_t Init() override { return 0; }
    void Term() override {}

    oxTaskModule* TaskModuleTable() { return tables.modules; }
    oxFwJob* JobTable() { return tables.jobs; }

    oxFwJobTables tables;
};

class oxFwPCXenonFrameworkLib : public oxFwGenericFrameworkLib {
  public:
    // One worker per bit of the 32-bit worker mask, at most.
    static constexpr int kMaxWorkers = 32;

    // Reads the process affinity mask and becomes the process's framework library.
    oxFwPCXenonFrameworkLib();
    ~oxFwPCXenonFrameworkLib() override;

    // Starts a worker for every processor of the worker mask, named "oxFramework Thread %d" with the
    // processor's bit number, allowed on the whole mask, above normal priority. Always 0.
    uint32_t Init() override;
    // Stops and joins the workers (jobs already queued are run first).
    void Term() override;

    // Keeps the processors of a filter: worker mask = affinity AND filter, the rest left out.
    void SetProcessorFilter(uint32_t filter);
    void SetWorkerStackSize(uint32_t bytes) { workerStackSize = bytes; }
    // The library's own post entry.
    bool PostJob(oxFwJob* job) { return ThreadPoolPostJob(&queue, job); }
    const compat::Thread& Worker(int slot) const { return workers[slot]; }

    uint32_t workerCount = 0;
    uint32_t processAffinityMask;
    uint32_t processorFilterMask = 0xFFFFFFFFu;
    uint32_t workerMask;
    uint32_t leftOutMask = 0;
    uint32_t workerStackSize = 32768;
    compat::Thread workers[kMaxWorkers];
    int workersRunning = 0;
    oxJobQueue queue{&tables, this};
};

// The processors the workers may use, given the process's: all of them on one or two processors,
// processors 1 and 2 on three, all but processors 0 and 1 otherwise (those stay with the game and
// render threads).
uint32_t FrameworkProcessorFilter(uint32_t affinityMask);

// The process's framework library (null when none exists); posters read it.
extern oxFwPCXenonFrameworkLib* g_oxFramework;
