#include "engine/platform/jobs/framework.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "compat/sys/thread.h"

namespace {

// Records the order of its steps in a per-job log; the job's first argument picks the log entry.
class StepTask : public oxFwTask {
  public:
    explicit StepTask(std::vector<std::string>* logs) : logs_(logs) {}
    void Prepare() override { Log('P'); }
    void Execute() override { Log('E'); }
    void Finish() override { Log('F'); }

  private:
    void Log(char step) { (*logs_)[owner->args[0]] += step; }
    std::vector<std::string>* logs_;
};

std::unique_ptr<oxFwPCXenonFrameworkLib> MakeLibrary(uint32_t affinity) {
    auto lib = std::make_unique<oxFwPCXenonFrameworkLib>();
    lib->processAffinityMask = affinity;
    lib->SetProcessorFilter(FrameworkProcessorFilter(affinity));
    return lib;
}

TEST(Framework, RecordAndCurrentLibrary) {
    auto lib = std::make_unique<oxFwPCXenonFrameworkLib>();
    EXPECT_EQ(g_oxFramework, lib.get());
    EXPECT_STREQ(lib->name, "OxFramework");
    EXPECT_EQ(lib->versionMajor, 1u);
    EXPECT_EQ(lib->versionMinor, 3u);
    EXPECT_EQ(lib->versionRevision, 0u);
    EXPECT_STREQ(lib->buildDate, "May  5 2008");
    EXPECT_STREQ(lib->buildTime, "12:28:32");
    EXPECT_EQ(lib->workerStackSize, 32768u);
    EXPECT_EQ(lib->processorFilterMask, 0xFFFFFFFFu);
    EXPECT_EQ(lib->processAffinityMask, static_cast<uint32_t>(compat::ProcessAffinityMask()));
    lib.reset();
    EXPECT_EQ(g_oxFramework, nullptr);
}

TEST(Framework, ProcessorFilterByProcessorCount) {
    struct Case {
        uint32_t affinity;
        uint32_t workers;
    } cases[] = {
        {0x1, 0x1},
        {0x3, 0x3},
        {0x5, 0x5},  // one or two processors: all of them
        {0x7, 0x6},
        {0x15, 0x4},  // three: processors 1 and 2
        {0xF, 0xC},
        {0xFF, 0xFC},
        {0x0, 0x0},  // otherwise all but 0 and 1
        // A filter that would keep none of them leaves the workers the whole mask, not none at all.
        {0x70, 0x70},
        {0x31, 0x31},
    };
    for (const Case& c : cases) {
        auto lib = MakeLibrary(c.affinity);
        EXPECT_EQ(lib->workerMask, c.workers) << std::hex << c.affinity;
        EXPECT_EQ(lib->leftOutMask, c.affinity & ~c.workers);
        EXPECT_EQ(lib->workerCount, static_cast<uint32_t>(__builtin_popcount(c.workers)));
    }
}

TEST(Framework, WorkersNamedByProcessorBitOnTheWholeMask) {
    auto lib = MakeLibrary(0xFF);
    lib->SetWorkerStackSize(524288);
    EXPECT_EQ(lib->Init(), 0u);
    ASSERT_EQ(lib->workersRunning, 6);
    const uint32_t usable = lib->workerMask & static_cast<uint32_t>(compat::ProcessAffinityMask());
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(std::string(lib->Worker(i).Name()), "oxFramework Thread " + std::to_string(i + 2));
        if (!usable) continue;  // a machine without processors 2..7 keeps its own affinity
        cpu_set_t set;
        ASSERT_EQ(sched_getaffinity(static_cast<pid_t>(lib->Worker(i).NativeId()), sizeof(set), &set), 0);
        uint32_t allowed = 0;
        for (int cpu = 0; cpu < 32; ++cpu)
            if (CPU_ISSET(cpu, &set)) allowed |= 1u << cpu;
        // Within the worker mask, and on each of its processors the process may use. A cpuset limits the
        // thread to those; an affinity set by hand (taskset) does not, and a thread may then be given
        // the worker mask's other processors too.
        EXPECT_EQ(allowed & ~lib->workerMask, 0u) << i;
        EXPECT_EQ(allowed & usable, usable) << i;
    }
}

TEST(Framework, WorkerTableHoldsEveryProcessorOfTheMask) {
    auto lib = MakeLibrary(0xFFFFFFFF);
    lib->Init();
    EXPECT_EQ(lib->workersRunning, 30);
    EXPECT_STREQ(lib->Worker(29).Name(), "oxFramework Thread 31");
    // Every worker serves the ring: a batch wider than the worker count completes.
    std::vector<std::string> logs(64);
    std::vector<std::unique_ptr<StepTask>> tasks;
    std::vector<oxFwJob*> jobs;
    for (int i = 0; i < 64; ++i) {
        tasks.push_back(std::make_unique<StepTask>(&logs));
        jobs.push_back(FindFreeRecordSlot(lib->JobTable()));
        JobBindTask(jobs.back(), tasks.back().get());
        EXPECT_TRUE(JobPushArg(jobs.back(), static_cast<uint64_t>(i)));
        EXPECT_TRUE(lib->PostJob(jobs.back()));
    }
    ThreadPoolWaitAll(64, jobs.data());
    for (const std::string& log : logs)
        EXPECT_EQ(log, "PEF");
}

TEST(JobRing, ThousandJobsInBatchesRunEachStepOnceInOrder) {
    auto lib = MakeLibrary(0x3);
    lib->Init();
    ASSERT_EQ(lib->workersRunning, 2);
    constexpr int kJobs = 1000;
    constexpr int kBatch = 64;
    std::vector<std::string> logs(kJobs);
    std::vector<std::unique_ptr<StepTask>> tasks;
    oxFwJob* jobs[kBatch];
    for (int i = 0; i < kBatch; ++i) {
        jobs[i] = FindFreeRecordSlot(lib->JobTable());
        ASSERT_NE(jobs[i], nullptr);
        EXPECT_EQ(jobs[i]->done.load(), 1u);
        tasks.push_back(std::make_unique<StepTask>(&logs));
        JobBindTask(jobs[i], tasks.back().get());
        EXPECT_EQ(tasks.back()->owner, jobs[i]);
    }
    for (int first = 0; first < kJobs; first += kBatch) {
        int count = std::min(kBatch, kJobs - first);
        for (int i = 0; i < count; ++i) {
            JobClearArgs(jobs[i]);
            EXPECT_TRUE(JobPushArg(jobs[i], static_cast<uint64_t>(first + i)));
            EXPECT_TRUE(ThreadPoolPostJob(&lib->queue, jobs[i]));
        }
        ThreadPoolWaitAll(static_cast<uint32_t>(count), jobs);
        for (int i = 0; i < count; ++i)
            ASSERT_EQ(jobs[i]->done.load(), 1u) << "job " << first + i << " waited for but not marked done";
    }
    for (int i = 0; i < kJobs; ++i)
        ASSERT_EQ(logs[i], "PEF") << "job " << i;

    // Waiting again on a batch already waited for returns at once.
    ThreadPoolWaitAll(kBatch, jobs);
}

TEST(JobRing, PostBlocksWhen256ArePendingAndIndicesWrap) {
    auto lib = std::make_unique<oxFwPCXenonFrameworkLib>();  // no workers: nothing takes jobs
    oxFwJob* job = FindFreeRecordSlot(lib->JobTable());
    for (int i = 0; i < 256; ++i)
        EXPECT_TRUE(ThreadPoolPostJob(&lib->queue, job));
    EXPECT_EQ(lib->queue.writeIndex, 0u);  // 255 wrapped to 0
    EXPECT_EQ(job->done.load(), 0u);

    std::atomic<bool> posted{false};
    std::thread poster([&] {
        EXPECT_TRUE(ThreadPoolPostJob(&lib->queue, job));
        posted = true;
    });
    compat::SleepMs(50);
    EXPECT_FALSE(posted.load()) << "the 257th post did not wait for a free slot";
    EXPECT_EQ(JobQueueTake(&lib->queue), job);
    poster.join();
    EXPECT_TRUE(posted.load());
    EXPECT_EQ(lib->queue.writeIndex, 1u);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(JobQueueTake(&lib->queue), job);
    EXPECT_EQ(lib->queue.readIndex, 1u);
}

TEST(JobRing, RecordTablesClaimReleaseAndResolve) {
    auto lib = std::make_unique<oxFwPCXenonFrameworkLib>();
    for (uint32_t i = 0; i < 256; ++i) {
        oxFwJob* job = FindFreeRecordSlot(lib->JobTable());
        ASSERT_EQ(job, &lib->JobTable()[i]);
        EXPECT_EQ(job->id.load(), i | 0x80000000u);
    }
    EXPECT_EQ(FindFreeRecordSlot(lib->JobTable()), nullptr);
    JobRelease(&lib->JobTable()[5]);
    oxFwJob* again = FindFreeRecordSlot(lib->JobTable());
    EXPECT_EQ(again, &lib->JobTable()[5]);
    EXPECT_EQ(again->id.load(), 0x80000005u);

    oxTaskModule* module = FindFreeTaskModuleSlot(lib->TaskModuleTable());
    ASSERT_EQ(module, &lib->TaskModuleTable()[0]);
    EXPECT_EQ(module->id.load(), 0u);

    EXPECT_EQ(JobFromId(0x80000005u, &lib->tables), &lib->JobTable()[5]);
    EXPECT_EQ(JobFromId(5u, &lib->tables), &lib->TaskModuleTable()[5]);
    EXPECT_EQ(JobFromId(0x80000100u, &lib->tables), nullptr);
    EXPECT_EQ(JobFromId(kJobIdFree, &lib->tables), nullptr);
}

struct RecordingSink : oxLogSink {
    uint32_t Output(int, const char*, const char*, int, const char* text) override {
        std::lock_guard<std::mutex> hold(lock);
        lines.push_back(text);
        return 0;
    }
    std::mutex lock;
    std::vector<std::string> lines;
};

// A record whose id names no claimed job (never claimed, released, or stamped with an id of another
// record) is refused and reported; the workers keep serving the ring, so the jobs posted after it run.
TEST(JobRing, PostOfARecordThatIsNotAClaimedJobIsRefusedAndLaterJobsRun) {
    auto lib = MakeLibrary(0x3);
    RecordingSink sink;
    lib->SetSink(&sink);
    lib->Init();
    ASSERT_EQ(lib->workersRunning, 2);

    std::vector<std::string> logs(4);
    StepTask task(&logs);
    oxFwJob unclaimed;  // id -1
    JobBindTask(&unclaimed, &task);
    oxFwJob* released = FindFreeRecordSlot(lib->JobTable());
    JobRelease(released);
    oxFwJob* stamped = FindFreeRecordSlot(lib->JobTable());
    JobSetId(stamped, 0x80000000u | 200);  // names record 200, not this one
    oxFwJob* bogus[] = {&unclaimed, released, stamped};
    for (oxFwJob* job : bogus) {
        uint32_t doneBefore = job->done.load();
        EXPECT_FALSE(ThreadPoolPostJob(&lib->queue, job));
        EXPECT_EQ(job->done.load(), doneBefore);
    }
    EXPECT_FALSE(ThreadPoolPostJob(&lib->queue, nullptr));
    EXPECT_EQ(lib->queue.writeIndex, 0u);
    ASSERT_EQ(sink.lines.size(), 4u);
    EXPECT_NE(sink.lines[0].find("0xFFFFFFFF, not a claimed job"), std::string::npos) << sink.lines[0];
    EXPECT_NE(sink.lines[2].find("0x800000C8"), std::string::npos) << sink.lines[2];

    // The workers are all still there: more jobs than workers run, one after the other.
    std::vector<std::unique_ptr<StepTask>> tasks;
    for (int round = 0; round < 4; ++round) {
        oxFwJob* job = FindFreeRecordSlot(lib->JobTable());
        ASSERT_NE(job, nullptr);
        tasks.push_back(std::make_unique<StepTask>(&logs));
        JobBindTask(job, tasks.back().get());
        EXPECT_TRUE(JobPushArg(job, static_cast<uint64_t>(round)));
        EXPECT_TRUE(lib->PostJob(job));
        ThreadPoolWaitAll(1, &job);
    }
    for (const std::string& log : logs)
        EXPECT_EQ(log, "PEF");
    lib->Term();
    lib->SetSink(nullptr);
}

// A worker that meets an id which resolves to no record skips it instead of taking it for the stop.
TEST(JobRing, WorkerSkipsAnUnresolvableIdAndEndsOnlyOnTheStop) {
    auto lib = std::make_unique<oxFwPCXenonFrameworkLib>();
    RecordingSink sink;
    lib->SetSink(&sink);
    oxJobQueue& queue = lib->queue;
    oxFwJob* job = FindFreeRecordSlot(lib->JobTable());
    // Written into the ring by hand, as a stray write would.
    queue.freeSlots.Wait();
    queue.ring[queue.writeIndex++] = 0x80000100u;
    queue.pendingJobs.Release();
    ASSERT_TRUE(ThreadPoolPostJob(&queue, job));
    EXPECT_EQ(JobQueueTake(&queue), job);
    JobQueuePostStop(&queue);
    EXPECT_EQ(JobQueueTake(&queue), nullptr);
    ASSERT_EQ(sink.lines.size(), 1u);
    EXPECT_NE(sink.lines[0].find("0x80000100 names no job"), std::string::npos) << sink.lines[0];
    lib->SetSink(nullptr);
}

TEST(JobRing, ArgumentBlockHoldsEightOfEach) {
    oxFwJob job;
    EXPECT_EQ(job.flag, 1u);
    EXPECT_EQ(job.ownerSizes[0], 0u);
    EXPECT_EQ(job.ownerSizes[1], 2048u);
    EXPECT_EQ(job.id.load(), kJobIdFree);
    for (uint64_t i = 0; i < 8; ++i)
        EXPECT_TRUE(JobPushArg(&job, i * 3));
    EXPECT_FALSE(JobPushArg(&job, 99));
    EXPECT_EQ(job.argCount, 8u);
    EXPECT_EQ(job.args[7], 21u);
    for (uint32_t i = 0; i < 8; ++i) {
        oxFwBuffer* stored = JobPushBuffer(&job, {0x1000u + i, 0, 3});
        ASSERT_EQ(stored, &job.buffers[i]);
        EXPECT_EQ(stored->address, 0x1000u + i);
        EXPECT_EQ(stored->word2, 3u);
    }
    EXPECT_EQ(JobPushBuffer(&job, {1, 2, 3}), nullptr);
    job.done = 0;
    JobReset(&job);
    EXPECT_EQ(job.done.load(), 1u);
    EXPECT_EQ(job.argCount, 0u);
    EXPECT_EQ(job.bufferCount, 0u);
    JobSetFirstSize(&job, 32768);
    JobSetSecondSize(&job, 1024);
    EXPECT_EQ(job.ownerSizes[0], 32768u);
    EXPECT_EQ(job.ownerSizes[1], 1024u);
}

// Several posters share the ring with their own records while four workers run them; the tasks'
// plain counters are only safe when every post, take and wait orders memory as it must.
class CountTask : public oxFwTask {
  public:
    void Prepare() override { ++prepared; }
    void Execute() override { runs += static_cast<int>(owner->args[0]); }
    void Finish() override { ++finished; }
    int prepared = 0;
    int runs = 0;
    int finished = 0;
};

TEST(JobRing, StressManyPostersFourWorkers) {
    auto lib = MakeLibrary(0xF);
    lib->SetProcessorFilter(0xF);
    lib->Init();
    ASSERT_EQ(lib->workersRunning, 4);
    constexpr int kPosters = 4;
    constexpr int kPerPoster = 16;
    constexpr int kRounds = 150;
    std::vector<CountTask> tasks(kPosters * kPerPoster);
    std::vector<oxFwJob*> jobs(kPosters * kPerPoster);
    for (size_t i = 0; i < jobs.size(); ++i) {
        jobs[i] = FindFreeRecordSlot(lib->JobTable());
        JobBindTask(jobs[i], &tasks[i]);
    }
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([&, p] {
            oxFwJob** mine = &jobs[static_cast<size_t>(p * kPerPoster)];
            for (int round = 0; round < kRounds; ++round) {
                for (int i = 0; i < kPerPoster; ++i) {
                    JobClearArgs(mine[i]);
                    EXPECT_TRUE(JobPushArg(mine[i], 2));
                    EXPECT_TRUE(g_oxFramework->PostJob(mine[i]));
                }
                ThreadPoolWaitAll(kPerPoster, mine);
            }
        });
    }
    for (std::thread& t : posters)
        t.join();
    for (const CountTask& t : tasks) {
        EXPECT_EQ(t.prepared, kRounds);
        EXPECT_EQ(t.runs, 2 * kRounds);
        EXPECT_EQ(t.finished, kRounds);
    }
    lib->Term();
    EXPECT_EQ(lib->workersRunning, 0);
}

// Records which thread ran each step, in the order the steps ran.
class ThreadLogTask : public oxFwTask {
  public:
    ThreadLogTask(std::vector<std::pair<int, std::thread::id>>* log, std::mutex* lock, int tag)
        : log_(log), lock_(lock), tag_(tag) {}
    void Prepare() override {}
    void Execute() override {
        std::lock_guard<std::mutex> hold(*lock_);
        log_->emplace_back(tag_, std::this_thread::get_id());
    }
    void Finish() override {}

  private:
    std::vector<std::pair<int, std::thread::id>>* log_;
    std::mutex* lock_;
    int tag_;
};

// With no worker to take them, a waiter runs its own jobs itself, once each and in the ring's order,
// and leaves the ring and its counts as the workers would.
TEST(JobRing, AWaiterRunsItsOwnJobsInRingOrderWhenNoWorkerTakesThem) {
    auto lib = std::make_unique<oxFwPCXenonFrameworkLib>();  // no workers
    std::vector<std::pair<int, std::thread::id>> log;
    std::mutex lock;
    constexpr int kJobs = 8;
    std::vector<std::unique_ptr<ThreadLogTask>> tasks;
    oxFwJob* jobs[kJobs];
    for (int i = 0; i < kJobs; ++i) {
        jobs[i] = FindFreeRecordSlot(lib->JobTable());
        tasks.push_back(std::make_unique<ThreadLogTask>(&log, &lock, i));
        JobBindTask(jobs[i], tasks.back().get());
    }
    for (int round = 0; round < 2; ++round) {
        log.clear();
        for (oxFwJob* job : jobs)
            ASSERT_TRUE(lib->PostJob(job));
        ThreadPoolWaitAll(kJobs, jobs);
        ASSERT_EQ(log.size(), static_cast<size_t>(kJobs)) << "round " << round;
        for (int i = 0; i < kJobs; ++i) {
            EXPECT_EQ(log[i].first, i);
            EXPECT_EQ(log[i].second, std::this_thread::get_id());
            EXPECT_EQ(jobs[i]->done.load(), 1u);
            EXPECT_TRUE(jobs[i]->taken.IsSet());
            EXPECT_TRUE(jobs[i]->finished.IsSet());
        }
        EXPECT_EQ(lib->queue.readIndex, lib->queue.writeIndex);
        EXPECT_EQ(lib->queue.pendingJobs.Count(), 0);
        EXPECT_EQ(lib->queue.freeSlots.Count(), static_cast<int32_t>(oxJobQueue::kSize));
    }
}

// A waiter takes a job only when it is its own and next in the ring: another poster's job ahead of it
// is left to the workers, and so, behind it, is the waiter's own.
TEST(JobRing, AWaiterLeavesAnotherPostersJobAndWhatFollowsItToTheWorkers) {
    auto lib = std::make_unique<oxFwPCXenonFrameworkLib>();  // no workers: the test takes as one
    std::vector<std::pair<int, std::thread::id>> log;
    std::mutex lock;
    ThreadLogTask otherTask(&log, &lock, 0);
    ThreadLogTask ownTask(&log, &lock, 1);
    oxFwJob* other = FindFreeRecordSlot(lib->JobTable());
    oxFwJob* own = FindFreeRecordSlot(lib->JobTable());
    JobBindTask(other, &otherTask);
    JobBindTask(own, &ownTask);
    ASSERT_TRUE(lib->PostJob(other));
    ASSERT_TRUE(lib->PostJob(own));
    std::atomic<bool> returned{false};
    std::thread waiter([&] {
        ThreadPoolWaitAll(1, &own);
        returned = true;
    });
    compat::SleepMs(50);
    {
        std::lock_guard<std::mutex> hold(lock);
        EXPECT_TRUE(log.empty()) << "the waiter ran a job it could not take";
    }
    EXPECT_FALSE(returned.load());
    EXPECT_EQ(lib->queue.pendingJobs.Count(), 2);
    for (oxFwJob* expected : {other, own}) {
        oxFwJob* job = JobQueueTake(&lib->queue);
        ASSERT_EQ(job, expected);
        JobRun(job);
    }
    waiter.join();
    EXPECT_TRUE(returned.load());
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[0], std::make_pair(0, std::this_thread::get_id()));
    EXPECT_EQ(log[1], std::make_pair(1, std::this_thread::get_id()));
}

// A poster and the only worker on one processor: the worker, finding the ring empty there, yields to
// the poster instead of spinning. Every batch still runs whole, each job once.
TEST(JobRing, PosterAndWorkerOnOneProcessorGetThroughEveryBatch) {
    const int processor = compat::CurrentProcessor();
    ASSERT_GE(processor, 0);
    ASSERT_LT(processor, 32);
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(processor, &one);
    cpu_set_t before;
    ASSERT_EQ(pthread_getaffinity_np(pthread_self(), sizeof(before), &before), 0);
    ASSERT_EQ(pthread_setaffinity_np(pthread_self(), sizeof(one), &one), 0);
    {
        auto lib = MakeLibrary(1u << processor);
        lib->Init();
        ASSERT_EQ(lib->workersRunning, 1);
        constexpr int kBatch = 64;
        constexpr int kRounds = 200;
        std::vector<CountTask> tasks(kBatch);
        oxFwJob* jobs[kBatch];
        for (int i = 0; i < kBatch; ++i) {
            jobs[i] = FindFreeRecordSlot(lib->JobTable());
            JobBindTask(jobs[i], &tasks[static_cast<size_t>(i)]);
        }
        for (int round = 0; round < kRounds; ++round) {
            for (oxFwJob* job : jobs) {
                JobClearArgs(job);
                EXPECT_TRUE(JobPushArg(job, 1));
                EXPECT_TRUE(lib->PostJob(job));
            }
            ThreadPoolWaitAll(kBatch, jobs);
        }
        for (const CountTask& t : tasks) {
            EXPECT_EQ(t.prepared, kRounds);
            EXPECT_EQ(t.runs, kRounds);
            EXPECT_EQ(t.finished, kRounds);
        }
        lib->Term();
    }
    pthread_setaffinity_np(pthread_self(), sizeof(before), &before);
}

}  // namespace

namespace {

// Counts its runs; the poster checks the count right after each wait.
class RoundTask : public oxFwTask {
  public:
    void Prepare() override { started.fetch_add(1, std::memory_order_relaxed); }
    void Execute() override {}
    void Finish() override { finished.fetch_add(1, std::memory_order_relaxed); }
    std::atomic<uint32_t> started{0};
    std::atomic<uint32_t> finished{0};
};

// A wait must not return before the run it waits for has finished, even when the worker that finished
// the run before is pre-empted in the middle of signalling it. Busy threads, one per processor, make
// that pre-emption common; several posters each post one job and wait for it, round after round.
TEST(JobRing, WaitNeverReturnsBeforeItsRunFinishesOnABusyMachine) {
    auto lib = MakeLibrary(0x3);
    lib->Init();
    ASSERT_EQ(lib->workersRunning, 2);
    std::atomic<bool> stop{false};
    std::vector<std::thread> busy;
    for (unsigned i = 0; i < std::max(2u, std::thread::hardware_concurrency()); ++i)
        busy.emplace_back([&] {
            while (!stop.load(std::memory_order_relaxed)) {
            }
        });
    constexpr int kPosters = 3;
    RoundTask tasks[kPosters];
    std::atomic<int> early{0};
    std::vector<std::thread> posters;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(1500);
    oxFwJob* jobs[kPosters];
    for (int p = 0; p < kPosters; ++p) {
        jobs[p] = FindFreeRecordSlot(lib->JobTable());
        JobBindTask(jobs[p], &tasks[p]);
    }
    // A thread asleep on each job's done event makes every worker that sets it wake a thread, which
    // often takes the worker's processor (they share it) right after the event is set.
    std::vector<std::thread> watchers;
    for (oxFwJob* job : jobs)
        watchers.emplace_back([&, job] {
            cpu_set_t workerProcessors;  // the processors of the workers (mask 0x3)
            CPU_ZERO(&workerProcessors);
            CPU_SET(0, &workerProcessors);
            CPU_SET(1, &workerProcessors);
            pthread_setaffinity_np(pthread_self(), sizeof(workerProcessors), &workerProcessors);
            while (!stop.load(std::memory_order_relaxed)) {
                job->finished.Wait(10);
                while (job->finished.IsSet() && !stop.load(std::memory_order_relaxed))
                    std::this_thread::yield();
            }
        });
    for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([&, p] {
            oxFwJob* job = jobs[p];
            // At least a few hundred rounds each, however late a poster starts on a loaded machine.
            for (uint32_t round = 1; round <= 300 || std::chrono::steady_clock::now() < end; ++round) {
                ASSERT_TRUE(lib->PostJob(job));
                ThreadPoolWaitAll(1, &job);
                if (tasks[p].finished.load(std::memory_order_relaxed) != round ||
                    tasks[p].started.load(std::memory_order_relaxed) != round) {
                    early.fetch_add(1);
                    // Let the run finish so that the next round starts clean.
                    while (tasks[p].finished.load() != round)
                        std::this_thread::yield();
                }
            }
        });
    }
    for (std::thread& t : posters)
        t.join();
    stop = true;
    for (std::thread& t : busy)
        t.join();
    for (std::thread& t : watchers)
        t.join();
    EXPECT_EQ(early.load(), 0) << "waits returned before the run they waited for had finished";
    for (const RoundTask& t : tasks)
        EXPECT_GT(t.finished.load(), 0u);
    lib->Term();
}

}  // namespace
