// Job ring against a plain std::mutex + std::condition_variable queue: throughput of 64-job batches
// posted and waited for, and the round trip of a single job (post, run, wait), with 2 to 6 workers, on a
// quiet machine and on an oversubscribed one. Both queues' workers are bound to the same processors.
#include <benchmark/benchmark.h>

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "bench/settings.h"
#include "compat/sys/clock.h"
#include "compat/sys/thread.h"
#include "engine/platform/jobs/framework.h"

namespace {

constexpr int kBatch = 64;

// A little work per job, so that the figures are about hand-over rather than an empty call.
inline void Work(uint64_t* sink) {
    uint64_t x = *sink;
    for (int i = 0; i < 64; ++i)
        x = x * 6364136223846793005ull + 1442695040888963407ull;
    *sink = x;
}

// The first count processors this process may run on (all of them when it may run on fewer): the workers
// run where the standard queue's threads and the poster run, so that both sides meet the same machine.
uint32_t FirstProcessors(int count) {
    const uint64_t allowed = compat::ProcessAffinityMask();
    uint32_t mask = 0;
    for (int bit = 0; bit < 32 && count > 0; ++bit)
        if (allowed & (uint64_t{1} << bit)) {
            mask |= 1u << bit;
            --count;
        }
    return mask ? mask : 1u;
}

class RingTask : public oxFwTask {
  public:
    void Prepare() override { ran = compat::TickCount(); }
    void Execute() override { Work(&sink); }
    void Finish() override {}
    uint64_t sink = 1;
    uint64_t ran = 0;
};

struct Ring {
    explicit Ring(int workers) : lib(std::make_unique<oxFwPCXenonFrameworkLib>()) {
        lib->processAffinityMask = FirstProcessors(workers);
        lib->SetProcessorFilter(0xFFFFFFFFu);
        lib->Init();
        for (int i = 0; i < kBatch; ++i) {
            jobs[i] = FindFreeRecordSlot(lib->JobTable());
            JobBindTask(jobs[i], &tasks[i]);
        }
    }
    std::unique_ptr<oxFwPCXenonFrameworkLib> lib;
    RingTask tasks[kBatch];
    oxFwJob* jobs[kBatch];
};

// The nearest standard alternative: one mutex and condition variable around a fixed circular queue,
// completion counted under a second mutex.
class MutexQueue {
  public:
    struct Job {
        RingTask task;
        MutexQueue* owner;
    };

    // The workers are bound to the processors the job ring's workers are bound to.
    explicit MutexQueue(int workers) {
        cpu_set_t set;
        CPU_ZERO(&set);
        const uint32_t mask = FirstProcessors(workers);
        for (int bit = 0; bit < 32; ++bit)
            if (mask & (1u << bit)) CPU_SET(bit, &set);
        for (int i = 0; i < workers; ++i) {
            threads_.emplace_back([this] { Serve(); });
            pthread_setaffinity_np(threads_.back().native_handle(), sizeof(set), &set);
        }
    }
    ~MutexQueue() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        for (std::thread& t : threads_)
            t.join();
    }

    void Post(Job* job) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            ring_[tail_++ % kSlots] = job;
        }
        wake_.notify_one();
    }

    void Expect(int count) {
        std::lock_guard<std::mutex> lock(doneMutex_);
        remaining_ = count;
    }

    void WaitAll() {
        std::unique_lock<std::mutex> lock(doneMutex_);
        while (!done_.wait_for(lock, kRecheck, [this] { return remaining_ == 0; })) {
        }
    }

  private:
    static constexpr unsigned kSlots = 256;
    static constexpr std::chrono::milliseconds kRecheck{5};

    void Serve() {
        for (;;) {
            Job* job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                // Timed, so that a wake-up the C library's condition variable loses (seen with notify_one
                // under load) costs a few milliseconds instead of hanging the run.
                while (!wake_.wait_for(lock, kRecheck, [this] { return stop_ || head_ != tail_; })) {
                }
                if (stop_) return;
                job = ring_[head_++ % kSlots];
            }
            job->task.Prepare();
            job->task.Execute();
            job->task.Finish();
            bool last;
            {
                std::lock_guard<std::mutex> lock(doneMutex_);
                last = --remaining_ == 0;
            }
            if (last) done_.notify_one();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;
    Job* ring_[kSlots] = {};
    unsigned head_ = 0;
    unsigned tail_ = 0;
    bool stop_ = false;
    std::mutex doneMutex_;
    std::condition_variable done_;
    int remaining_ = 0;
    std::vector<std::thread> threads_;
};

void BM_JobRingBatch(benchmark::State& state) {
    Ring ring(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        for (oxFwJob* job : ring.jobs)
            if (!ring.lib->PostJob(job)) state.SkipWithError("a job was refused");
        ThreadPoolWaitAll(kBatch, ring.jobs);
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

void BM_MutexQueueBatch(benchmark::State& state) {
    MutexQueue queue(static_cast<int>(state.range(0)));
    std::vector<MutexQueue::Job> jobs(kBatch);
    for (auto _ : state) {
        queue.Expect(kBatch);
        for (MutexQueue::Job& job : jobs)
            queue.Post(&job);
        queue.WaitAll();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// One job at a time: the iteration time is the round trip; "post_to_run_us" is the part from the post
// to the start of the task on a worker.
void BM_JobRingLatency(benchmark::State& state) {
    Ring ring(static_cast<int>(state.range(0)));
    oxFwJob* job = ring.jobs[0];
    double postToRun = 0;
    for (auto _ : state) {
        uint64_t posted = compat::TickCount();
        if (!ring.lib->PostJob(job)) state.SkipWithError("the job was refused");
        ThreadPoolWaitAll(1, &job);
        postToRun += static_cast<double>(ring.tasks[0].ran - posted);
    }
    state.counters["post_to_run_us"] = postToRun * 1e6 / static_cast<double>(compat::TickFrequency()) /
                                       static_cast<double>(state.iterations());
}

void BM_MutexQueueLatency(benchmark::State& state) {
    MutexQueue queue(static_cast<int>(state.range(0)));
    MutexQueue::Job job;
    double postToRun = 0;
    for (auto _ : state) {
        queue.Expect(1);
        uint64_t posted = compat::TickCount();
        queue.Post(&job);
        queue.WaitAll();
        postToRun += static_cast<double>(job.task.ran - posted);
    }
    state.counters["post_to_run_us"] = postToRun * 1e6 / static_cast<double>(compat::TickFrequency()) /
                                       static_cast<double>(state.iterations());
}

BENCHMARK(BM_JobRingBatch)->DenseRange(2, 6)->UseRealTime();
BENCHMARK(BM_MutexQueueBatch)->DenseRange(2, 6)->UseRealTime();
BENCHMARK(BM_JobRingLatency)->DenseRange(2, 6)->UseRealTime();
BENCHMARK(BM_MutexQueueLatency)->DenseRange(2, 6)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    bench::RunBothSettings(
        {{"BM_JobRingBatch", "BM_MutexQueueBatch"}, {"BM_JobRingLatency", "BM_MutexQueueLatency"}},
        {"post_to_run_us"});
    benchmark::Shutdown();
    return 0;
}
